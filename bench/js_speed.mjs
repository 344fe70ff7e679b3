// js_speed.mjs [--count N] [--rounds N] [FILE.f64 ...]: the JavaScript
// package's decide, with each of its modules (WebAssembly SIMD and without),
// against the naive JavaScript expression ux * vy === uy * vx, on N
// questions in a Float64Array (1,000,000 by default) of integers, of reals
// and of near-parallel questions, taking turns in one process, 7 rounds;
// and on each FILE (questions as raw float64, from
// bench/naive_agreement.py), how often the naive expression answers
// otherwise than the rules.  Prints one JSON object.  Run by bench/run after
// js/build.mjs.
import { readFileSync } from "node:fs";

import { load, NO, YES } from "../js/index.js";

const args = process.argv.slice(2);
const option = (name, fallback) => {
    const at = args.indexOf(name);
    return at < 0 ? fallback : Number(args.splice(at, 2)[1]);
};
const COUNT = option("--count", 1_000_000);
const ROUNDS = option("--rounds", 7);
const modules = {
    simd: await load(new URL("../js/parallel-lines-simd.wasm", import.meta.url)),
    scalar: await load(new URL("../js/parallel-lines.wasm", import.meta.url)),
};
const pl = modules.scalar;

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

// Near-parallel questions, as bench/decide_speed.cpp makes them: directions
// (a, a + 2) and (b, b + 2), a near 2^40 and b a step of up to 2^20 beyond,
// from points near 2^40, so that only the 64-bit slopes tell.
function nearParallel(q) {
    const point = () => 2 ** 40 + Math.floor(random() * 2 ** 40);
    for (let o = 0; o < q.length; o += 8) {
        const a = point(), b = a + 1 + Math.floor(random() * 2 ** 20);
        const x1 = point(), y1 = point(), x3 = point(), y3 = point();
        q.set([x1, y1, x1 + a, y1 + a + 2, x3, y3, x3 + b, y3 + b + 2], o);
    }
}

// Each module's code is first compiled by the engine's baseline compiler
// and only later by its optimizing one: a round of each, not counted,
// before any is measured, so that the first kind measured is not the
// baseline code's.
{
    const warm = new Float64Array(8 * Math.min(COUNT, 100_000)).map((_, i) => (i * 7919) % 2001 - 1000);
    for (let i = 0; i < 20; ++i) for (const name of ["simd", "scalar"]) modules[name].decide(warm);
}

const result = { kernels: { simd: modules.simd.kernel, scalar: modules.scalar.kernel } };
for (const kind of ["integers", "reals", "near"]) {
    const q = new Float64Array(8 * COUNT);
    if (kind === "near") {
        nearParallel(q);
    } else {
        for (let i = 0; i < q.length; ++i) {
            q[i] = kind === "integers" ? Math.floor(random() * 1_999_999) - 999_999 : random() * 2000 - 1000;
        }
    }
    const rounds = { simd: [], scalar: [], naive: [] };
    for (let round = 0; round < ROUNDS; ++round) {
        // The modules take turns at going first.
        for (const name of round % 2 === 0 ? ["simd", "scalar"] : ["scalar", "simd"]) {
            const start = performance.now();
            modules[name].decide(q);
            rounds[name].push((performance.now() - start) / 1000);
        }
        const start = performance.now();
        naive(q);
        rounds.naive.push((performance.now() - start) / 1000);
    }
    result[kind] = rounds;
}

result.agreement = {};
for (const file of args) {
    const bytes = readFileSync(file);
    const q = new Float64Array(bytes.buffer, bytes.byteOffset, bytes.length / 8);
    const rules = pl.decide(q);
    const naively = naive(q);
    result.agreement[file.split("/").pop()] = rules.reduce((n, answer, i) => n + (answer !== naively[i] ? 1 : 0), 0);
}
console.log(JSON.stringify(result));
