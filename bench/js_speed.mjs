// js_speed.mjs: the JavaScript package's decide against the naive
// JavaScript expression ux * vy === uy * vx, on 1,000,000 questions in a
// Float64Array, taking turns in one process, 7 rounds; and the naive
// expression's wrong answers on the test vectors.  Prints one JSON object.
// Run by bench/run after js/build.mjs.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

import { load, NO, YES } from "../js/index.js";

const root = fileURLToPath(new URL("..", import.meta.url));
const COUNT = 1_000_000;
const ROUNDS = 7;
const pl = await load();

function naive(q) {
    const answers = new Uint8Array(q.length / 8);
    for (let i = 0; i < answers.length; ++i) {
        const o = 8 * i;
        const ux = q[o + 2] - q[o], uy = q[o + 3] - q[o + 1], vx = q[o + 6] - q[o + 4], vy = q[o + 7] - q[o + 5];
        answers[i] = ux * vy === uy * vx ? YES : NO;
    }
    return answers;
}

// A small generator of its own, so that every run measures the same numbers.
let state = 20261214n;
function random() {
    state = (state * 6364136223846793005n + 1442695040888963407n) & 0xffffffffffffffffn;
    return Number(state >> 11n) / 2 ** 53;
}

const result = {};
for (const kind of ["integers", "reals"]) {
    const q = new Float64Array(8 * COUNT);
    for (let i = 0; i < q.length; ++i) {
        q[i] = kind === "integers" ? Math.floor(random() * 1_999_999) - 999_999 : random() * 2000 - 1000;
    }
    const rounds = { decide: [], naive: [] };
    for (let round = 0; round < ROUNDS; ++round) {
        let start = performance.now();
        pl.decide(q);
        rounds.decide.push((performance.now() - start) / 1000);
        start = performance.now();
        naive(q);
        rounds.naive.push((performance.now() - start) / 1000);
    }
    result[kind] = rounds;
}

const patterns = [];
const expected = [];
for (const line of readFileSync(`${root}tests/vectors.txt`, "ascii").split("\n")) {
    if (line === "" || line.startsWith("#")) continue;
    const fields = line.split(" ");
    if (fields[8] === "OVERFLOW") continue;
    for (const field of fields.slice(0, 8)) patterns.push(BigInt(`0x${field}`));
    expected.push(fields[8] === "YES" ? YES : NO);
}
const vectors = new Float64Array(BigUint64Array.from(patterns).buffer);
const truth = pl.decide(vectors);
const guess = naive(vectors);
let wrong = 0;
for (let i = 0; i < truth.length; ++i) {
    if (truth[i] !== expected[i]) throw new Error(`js_speed: decide answers vector ${i + 1} wrongly`);
    if (guess[i] !== truth[i]) ++wrong;
}
result.vectors = { questions: truth.length, naive_wrong: wrong };
console.log(JSON.stringify(result));
