// The JavaScript package against the test vectors and the program itself:
// node --test test/  (from js/, after node build.mjs and the release build;
// PARALLEL_LINES_PROGRAM may name another build of the program).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

import { DIFFERENCE_OVERFLOW, hasSimd, load, NO, NOT_FINITE, YES } from "../index.js";

const root = fileURLToPath(new URL("../..", import.meta.url));
const program = process.env.PARALLEL_LINES_PROGRAM ?? `${root}build/release/parallel-lines`;

// An empty question list as the very first call of a module: nothing was
// allocated in it yet.
test("empty input as the first call gives no answers", async () => {
    for (const empty of [[], new Float64Array(0)]) {
        const fresh = await load();
        const got = fresh.decide(empty);
        assert.ok(got instanceof Uint8Array);
        assert.equal(got.length, 0);
    }
});

const pl = await load();
// Both modules, whichever this engine would load: the one with WebAssembly
// SIMD and the one without.
const modules = [["parallel-lines.wasm", "portable"], ["parallel-lines-simd.wasm", "simd128"]];

function vectors() {
    const patterns = [];
    const answers = [];
    const codes = { YES, NO, OVERFLOW: DIFFERENCE_OVERFLOW };
    for (const line of readFileSync(`${root}tests/vectors.txt`, "ascii").split("\n")) {
        if (line === "" || line.startsWith("#")) continue;
        const fields = line.split(" ");
        for (const field of fields.slice(0, 8)) patterns.push(BigInt(`0x${field}`));
        answers.push(codes[fields[8]]);
    }
    return { questions: new Float64Array(BigUint64Array.from(patterns).buffer), answers: Uint8Array.from(answers) };
}

function run(args, input = "") {
    assert.ok(existsSync(program), `no program at ${program}: build the release preset first`);
    const result = spawnSync(program, args, { input, encoding: "latin1" });
    return { out: result.stdout, err: result.stderr, status: result.status };
}

test("every vector in one call of decide, by each module's kernel", async () => {
    const { questions, answers } = vectors();
    assert.equal(pl.kernel, hasSimd() ? "simd128" : "portable");
    for (const [file, kernel] of modules) {
        const module = await load(new URL(`../${file}`, import.meta.url));
        assert.equal(module.kernel, kernel);
        const got = module.decide(questions);
        assert.equal(got.length, answers.length);
        const wrong = got.findIndex((answer, i) => answer !== answers[i]);
        assert.equal(wrong, -1, `${file}: question ${wrong + 1}: ${got[wrong]}, recorded ${answers[wrong]}`);
    }
    // As an array of numbers too: decide goes through the module a block of
    // questions at a time, and these fill many blocks and part of one.
    assert.ok(answers.length > 4096 && answers.length % 4096 !== 0);
    assert.deepEqual(pl.decide(Array.from(questions)), answers);
});

// (text as written, as standard input gives it): every form the reader
// takes, and every way it refuses; each read by the package and by the
// program, which must agree on every bit or on the message.
const forms = [
    "0 0 3 1 0 0 6 2",
    " 1\t2\n3\r\n4\v5\f6 7 8 and whatever follows",
    "\uFEFF0 0 3 1 0 0 6 2",
    "-0 +0 .5 3. 1e-3 2E+10 -2.5 0x1.8p1",
    "0x1p-1074 -0X1P-1074 2e-324 3e-324 1e308 -1.7976931348623157e308 4.9406564584124654e-324 0x.8p-1",
    "1-2+3-4 5 6 7 8",
    "9007199254740993 9007199254740995 1.00000000000000011102230246251565404236316680908203125 0 0 0 0 0",
    `0.${"3".repeat(900)} 1e-${"0".repeat(30)}5 ${"9".repeat(400)}e-400 0 0 0 0 0`,
    "0x1.fffffffffffffp1023 0x1.fffffffffffff7ffp1023 0 0 0 0 0 0",
];
const refusals = [
    "", "1 2 3", "0 0 abc 1 0 0 6 2", "0 0 1e400 1 0 0 6 2", "inf 0 0 0 0 0 0 0", "0 -nan 0 0 0 0 0 0",
    "1,5 2 3 4 5 6 7 8", "1.5.3 2 3 4 5 6 7 8", "0x1p 2 3 4 5 6 7 8", "2x 0 0 0 0 0 0 0", "1e+ 0 0 0 0 0 0 0",
    "0 0 0 \uFEFF1 0 0 0 0", "0x1.fffffffffffff8p1023 0 0 0 0 0 0 0", `"quoted\\" ${"x".repeat(60)} 0 0 0 0 0 0 0`,
];

test("read takes every form as the program does", () => {
    for (const text of forms) {
        const values = pl.read(text);
        const coordinates = pl.explain(values).split("\n").slice(0, 8).join("\n");
        const native = run(["--explain"], Buffer.from(text, "utf8").toString("latin1"));
        assert.equal(native.status, 0, `${JSON.stringify(text)}: ${native.err}`);
        assert.equal(coordinates, native.out.split("\n").slice(0, 8).join("\n"), JSON.stringify(text));
    }
});

test("read refuses as the program does, with its message", () => {
    for (const text of refusals) {
        const native = run([], Buffer.from(text, "utf8").toString("latin1"));
        assert.equal(native.status, 1, JSON.stringify(text));
        assert.throws(() => pl.read(text), { message: native.err.trimEnd() }, JSON.stringify(text));
    }
});

test("readBatch reads as --batch does, and refuses where it refuses", () => {
    const texts = ["0 0 3 1\n0 0 6 2 1 2 1 7 0\n0 4 0\n", "", " \n", "\uFEFF0x1p0 0 2 1 0 0 1 1",
                   "0 0 3 1 0 0 6 2\n0 1_0 3 1 0 0 6 2\n", "0 0 3 1 0 0 6 2\n1 2 3"];
    for (const text of texts) {
        const native = run(["--batch"], Buffer.from(text, "utf8").toString("latin1"));
        let questions;
        let message = "";
        try {
            questions = pl.readBatch(text);
        } catch (error) {
            questions = error.questions;
            message = `${error.message}\n`;
        }
        const answers = Array.from(pl.decide(questions), (code) => (code === YES ? "YES\n" : "NO\n")).join("");
        assert.deepEqual([answers, message], [native.out, native.err], JSON.stringify(text));
    }
});

test("readBatch takes separator and header, with the program's messages", () => {
    // (text, options, the program's options)
    const rows = [
        ["x1,y1,x2,y2,x3,y3,x4,y4\r\n0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n", { separator: ",", header: true },
         ["--separator=,", "--header"]],
        ["0;0;3;1;0;0;6;2\n\n1;2;1;7;0;0;4;0\n", { separator: ";" }, ["--separator=;"]],
        ["0|0|3|1|0|0|6|2\n1|2|x|7|0|0|4|0\n", { separator: "|", jobs: 2 }, ["--separator=|"]],
        ["0\t0\t3\t1\t0\t0\t6\t2\n1\t2\n", { separator: "\t" }, ["--separator=tab"]],
        ["0,0,3,1,0,0,6,2\n", { separator: ",", header: true }, ["--separator=,", "--header"]],
        ["x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n", { separator: "," }, ["--separator=,"]],
        ["x1 y1 x2 y2 x3 y3 x4 y4\n0 0 3 1 0 0 6 2\n", {}, []],
        ["0.0,0.0,3.0,1.0,0.0,0.0,6.0,2.0\n", {}, []],
        ["\uFEFF\n0,0,3,1,0,0,6,2\n", { separator: "," }, ["--separator=,"]],
    ];
    for (const [text, options, flags] of rows) {
        const native = run(["--batch", ...flags], Buffer.from(text, "utf8").toString("latin1"));
        let questions;
        let message = "";
        try {
            questions = pl.readBatch(text, options);
        } catch (error) {
            questions = error.questions;
            message = `${error.message}\n`;
            assert.equal(error.line, Number(/line (\d+)/.exec(error.message)?.[1] ?? 0), JSON.stringify(text));
        }
        const answers = Array.from(pl.decide(questions), (code) => (code === YES ? "YES\n" : "NO\n")).join("");
        // The same message, its hints in each one's spelling.
        const spelled = message.replace("({header: true} skips", "(--header skips")
            .replace(/read with \{separator: "(.)"\}/, "read with --separator=$1");
        assert.deepEqual([answers, spelled], [native.out, native.err], JSON.stringify(text));
    }
    assert.throws(() => pl.readBatch("0,0", { separator: ":" }), RangeError);
    assert.throws(() => pl.readBatch("0,0", { separator: "toString" }), RangeError);
    assert.throws(() => pl.readBatch("0,0", { jobs: 0 }), RangeError);
});

test("readBatch keeps going as --keep-going does", () => {
    const rows = [
        ["x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n,0,3,1,0,0,6,2\nnan,0,3,1,0,0,6,2\n0,0,3,1,0,0,6\n1,2,1,7,0,0,4,0\r\n" +
         "\"1\",0,3,1,0,0,6,2\n0,0,3,1,0,0,6,2\n", { separator: ",", header: true }, ["--separator=,", "--header"]],
        ["0 0 3 1 0 0 6 2\n0 0 3 x 0 0 6 2\n1 2 1 7 0 0 4 0\n0 0 1e999 1 0 0 6 2\n0 0 3", {}, []],
    ];
    for (const [text, options, flags] of rows) {
        const native = run(["--batch", "--keep-going", ...flags], text);
        const { questions, refusals } = pl.readBatch(text, { ...options, keepGoing: true });
        // The answers: REFUSED where the decision refuses (NaN among them).
        const answers = Array.from(pl.decide(questions), (code) => (code === YES ? "YES\n" : code === NO ? "NO\n" : "REFUSED\n"))
            .join("");
        assert.equal(answers, native.out, JSON.stringify(text));
        assert.equal(refusals.map((r) => `${r.message}\n`).join("").replace("({header: true} skips", "(--header skips"),
            native.err, JSON.stringify(text));
        for (const r of refusals) {
            const named = /^parallel-lines: question (\d+)(?:, line (\d+))?:/.exec(r.message);
            assert.deepEqual([r.question, r.line], [Number(named[1]), named[2] ? Number(named[2]) : null]);
        }
    }
});

test("explain writes the program's text", () => {
    const { questions } = vectors();
    const sample = [[0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831], [-1e308, 0, 1e308, 0, 0, 0, 1, 1],
                    [0, 0, 5e-324, 0, 0, 0, 0, 1]];
    for (let i = 0; i < questions.length / 8; i += 9973) sample.push(Array.from(questions.subarray(8 * i, 8 * i + 8)));
    for (const question of sample) {
        const args = question.map((x) => (Object.is(x, -0) ? "-0" : String(x)));
        const native = run(["--explain", "--", ...args]);
        // The program's lines, standard error's after standard output's,
        // without the last line feed.
        assert.equal(pl.explain(question), (native.out + native.err).slice(0, -1), args.join(" "));
    }
    assert.match(pl.explain([0, 0, Infinity, 1, 0, 0, 1, 1]), /^parallel-lines: number 3 \(x2\) is not a finite/);
});

test("decide answers what is not finite, and takes arrays", () => {
    assert.deepEqual(Array.from(pl.decide([0, 0, NaN, 1, 0, 0, 1, 1, 0, 0, 3, 1, 0, 0, 6, 2])), [NOT_FINITE, YES]);
    assert.equal(pl.decide(new Float64Array(0)).length, 0);
    assert.throws(() => pl.decide([1, 2, 3]), RangeError);
    assert.throws(() => pl.decide("0 0 3 1 0 0 6 2"), TypeError);
    assert.throws(() => pl.explain([1, 2]), RangeError);
});

test("difference rounds twice, as the rules do", () => {
    // 1 + 2^-53 + 2^-80 rounds to 64 bits on the binary64 midpoint, which
    // ties to the even 1; a plain subtraction rounds up.
    const b = -(2 ** -53 + 2 ** -80);
    assert.equal(pl.difference(1, b), 1);
    assert.ok(1 - b > 1);
    assert.ok(Number.isNaN(pl.difference(Infinity, 1)));
    assert.equal(pl.difference(-1.7e308, 1.7e308), -Infinity);
});
