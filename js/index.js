// parallel-lines for JavaScript: is the line through A and B parallel to the
// line through C and D, decided exactly by the rules of the parallel-lines
// program, whose own C++ code this runs as WebAssembly (beside this module:
// parallel-lines-simd.wasm where the engine has WebAssembly SIMD, which
// decides two questions a step, and parallel-lines.wasm elsewhere).
// JavaScript numbers are binary64 only, so the rules' 64-bit roundings
// cannot be had in JavaScript itself.
//
//   import { load } from "parallel-lines";
//   const pl = await load();
//   pl.decide(new Float64Array([0, 0, 3, 1, 0, 0, 6, 2]));  // Uint8Array [0]: pl.YES
//
// Works in node (18 and later) and in browsers; no dependencies.

/** The answer codes, the same as the C library's. */
export const YES = 0;
export const NO = 1;
export const DIFFERENCE_OVERFLOW = 2;
export const NOT_FINITE = 3;

const MESSAGE_ROOM = 512;
const EXPLANATION_ROOM = 8192;
// Questions decided a call into the module: 4,096 take 260 KiB of scratch,
// which the second-level caches of current processors hold.
const DECIDE_BLOCK = 4096;

// The smallest module that uses a SIMD instruction (i8x16.splat, then
// i8x16.popcnt): an engine that validates it runs WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
    65, 0, 253, 15, 253, 98, 11]);

/** True when this engine runs WebAssembly SIMD, and load() takes the module built for it. */
export function hasSimd() {
    try {
        return WebAssembly.validate(SIMD_PROBE);
    } catch {
        return false;
    }
}

async function fetchModule(source) {
    if (source instanceof WebAssembly.Module) return source;
    if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
    const url = source === undefined
        ? new URL(hasSimd() ? "./parallel-lines-simd.wasm" : "./parallel-lines.wasm", import.meta.url)
        : new URL(source, import.meta.url);
    if (url.protocol === "file:") {
        const { readFile } = await import("node:fs/promises");
        return WebAssembly.compile(await readFile(url));
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`parallel-lines: cannot load ${url}: ${response.status} ${response.statusText}`);
    return WebAssembly.compile(await response.arrayBuffer());
}

/**
 * Loads the WebAssembly module and returns the decision's functions.
 * `source`: the module's URL or path (default: parallel-lines-simd.wasm
 * beside this file where the engine has WebAssembly SIMD, parallel-lines.wasm
 * elsewhere), its bytes, or a compiled WebAssembly.Module.
 */
export async function load(source) {
    const module = await fetchModule(source);
    const { exports: core } = await WebAssembly.instantiate(module, {});
    core._initialize?.();
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();

    // One scratch buffer in the module's memory; views are taken anew after
    // every call that may grow the memory.
    function scratch(bytes) {
        const at = core.buffer(bytes);
        if (at === 0) throw new RangeError("parallel-lines: out of memory");
        return at;
    }

    function questionsOf(values, what) {
        if (!(values instanceof Float64Array) && !Array.isArray(values) && !ArrayBuffer.isView(values)) {
            throw new TypeError(`parallel-lines: ${what} takes a Float64Array or an array of numbers`);
        }
        return values;
    }

    /** Decides every eight numbers of `values` (x1 y1 x2 y2 x3 y3 x4 y4 each); one answer code a question. */
    function decide(values) {
        questionsOf(values, "decide");
        if (values.length % 8 !== 0) {
            throw new RangeError(`parallel-lines: decide takes 8 numbers a question, got ${values.length}`);
        }
        const count = values.length / 8;
        const answers = new Uint8Array(count);
        if (count === 0) return answers;
        // A block at a time through one scratch buffer that stays in the
        // caches: the questions are read from memory once, as a loop over
        // them in JavaScript reads them, not copied whole and read again.
        const block = Math.min(count, DECIDE_BLOCK);
        const at = scratch(block * 65);
        const questions = new Float64Array(core.memory.buffer, at, block * 8);
        const coded = new Uint8Array(core.memory.buffer, at + block * 64, block);
        const part = ArrayBuffer.isView(values) ? (from, to) => values.subarray(from, to)
            : (from, to) => values.slice(from, to);
        for (let done = 0; done < count; done += block) {
            const n = Math.min(block, count - done);
            questions.set(part(8 * done, 8 * (done + n)));
            core.decide(at, n, at + block * 64);
            answers.set(n === block ? coded : coded.subarray(0, n), done);
        }
        return answers;
    }

    /** The eight numbers of a question read from text as the program reads them, or an Error with its message. */
    function read(text) {
        const bytes = encoder.encode(String(text));
        const valuesAt = (bytes.length + 7) & ~7;
        const at = scratch(valuesAt + 64 + MESSAGE_ROOM);
        new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
        const failed = core.read(at, bytes.length, at + valuesAt, at + valuesAt + 64, MESSAGE_ROOM);
        if (failed !== 0) {
            throw new Error(decoder.decode(new Uint8Array(core.memory.buffer, at + valuesAt + 64, failed)));
        }
        return Array.from(new Float64Array(core.memory.buffer, at + valuesAt, 8));
    }

    /**
     * Every question of a text, read as the program's --batch reads its
     * standard input: a Float64Array of eight numbers a question.  Options:
     * `separator` (",", ";", "|" or "\t") reads records, as --separator;
     * `header: true` checks and skips a first line, as --header; `jobs` is
     * taken, and reads the same; `keepGoing: true` reads past refusals, as
     * --keep-going, and returns {questions, refusals}: every question, a
     * refused one with NaN in place of what was refused, and for each the
     * reader refused {message, question, line} (line null where the message
     * names none).  Otherwise, where --batch would refuse a question,
     * throws an Error with the program's message (its hints spelled for
     * JavaScript: {header: true}); its `question` is the refused question's
     * number, its `line` the line at fault, and its `questions` the numbers
     * read before it.
     */
    function readBatch(text, options = {}) {
        const { separator = undefined, header = false, jobs = undefined, keepGoing = false } = options ?? {};
        const separators = { ",": 44, ";": 59, "|": 124, "\t": 9 };
        if (separator !== undefined && separator !== null && !Object.hasOwn(separators, separator)) {
            throw new RangeError(`parallel-lines: separator is one of ",", ";", "|" and "\\t", got ${JSON.stringify(separator)}`);
        }
        if (jobs !== undefined && jobs !== null && !(Number.isInteger(jobs) && jobs >= 1 && jobs <= 65536)) {
            throw new RangeError(`parallel-lines: jobs is a whole number from 1 to 65536, got ${JSON.stringify(jobs)}`);
        }
        // jobs is taken for the program's sake: a WebAssembly module reads
        // in one thread, with the same result for every count.
        const bytes = encoder.encode(String(text));
        const capacity = Math.floor(bytes.length / 15) + 1;
        const valuesAt = (bytes.length + 7) & ~7;
        const failureAt = valuesAt + capacity * 64;
        const messageAt = failureAt + 8;
        const at = scratch(messageAt + MESSAGE_ROOM);
        new Uint8Array(core.memory.buffer, at, bytes.length).set(bytes);
        const count = core.read_batch(at, bytes.length, at + valuesAt, capacity, at + messageAt, MESSAGE_ROOM,
            at + failureAt, separator == null ? 0 : separators[separator], header ? 1 : 0, keepGoing ? 1 : 0);
        const questions = new Float64Array(core.memory.buffer, at + valuesAt, count * 8).slice();
        if (keepGoing) {
            const refusals = [];
            for (let i = 0; i < core.refusal_count(); ++i) {
                const length = core.refusal_at(i, at + messageAt, MESSAGE_ROOM, at + failureAt);
                const [question, line] = new Uint32Array(core.memory.buffer, at + failureAt, 2);
                const message = decoder.decode(new Uint8Array(core.memory.buffer, at + messageAt, length));
                refusals.push({ message, question, line: line === 0 ? null : line });
            }
            return { questions, refusals };
        }
        const [failed, line] = new Uint32Array(core.memory.buffer, at + failureAt, 2);
        if (failed !== 0) {
            const error = new Error(decoder.decode(new Uint8Array(core.memory.buffer, at + messageAt, failed)));
            error.question = count + 1;
            error.line = line;
            error.questions = questions;
            throw error;
        }
        return questions;
    }

    /**
     * The lines the program writes with --explain for one question, without
     * the last line feed: the reasoning and the answer line; for a refused
     * question, the reasoning up to the refusal and then the program's
     * message line ("parallel-lines: ..."), which it writes on standard
     * error.  The Python package's str(explain(q)) gives the same text.
     */
    function explain(values) {
        questionsOf(values, "explain");
        if (values.length !== 8) throw new RangeError(`parallel-lines: explain takes 8 numbers, got ${values.length}`);
        const at = scratch(64 + EXPLANATION_ROOM);
        new Float64Array(core.memory.buffer, at, 8).set(values);
        const length = core.explain(at, at + 64, EXPLANATION_ROOM);
        const text = decoder.decode(new Uint8Array(core.memory.buffer, at + 64, length));
        const [reasoning, message] = text.split("\0");
        return message === undefined ? reasoning.slice(0, -1) : `${reasoning}${message}`;
    }

    /** a - b as the rules form a difference; NaN where a or b is not finite. */
    function difference(a, b) {
        return core.difference(Number(a), Number(b));
    }

    // The kernel that decides in this module: "simd128" or "portable".
    const kernelAt = core.kernel();
    const kernelBytes = new Uint8Array(core.memory.buffer, kernelAt, 16);
    const kernel = decoder.decode(kernelBytes.subarray(0, kernelBytes.indexOf(0)));

    return Object.freeze({ YES, NO, DIFFERENCE_OVERFLOW, NOT_FINITE, kernel, decide, read, readBatch, explain,
        difference });
}
