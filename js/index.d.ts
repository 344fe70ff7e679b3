/** The answer codes, the same as the C library's. */
export declare const YES: 0;
export declare const NO: 1;
export declare const DIFFERENCE_OVERFLOW: 2;
export declare const NOT_FINITE: 3;
export type Answer = 0 | 1 | 2 | 3;

export interface ParallelLines {
    readonly YES: 0;
    readonly NO: 1;
    readonly DIFFERENCE_OVERFLOW: 2;
    readonly NOT_FINITE: 3;
    /** The kernel that decides: "simd128" (WebAssembly SIMD, two questions a step) or "portable". */
    readonly kernel: string;
    /** Decides every eight numbers (x1 y1 x2 y2 x3 y3 x4 y4); one answer code a question. */
    decide(values: Float64Array | ArrayLike<number>): Uint8Array;
    /** The eight numbers of a question read as the program reads them; throws an Error with its message. */
    read(text: string): number[];
    /**
     * Every question read as --batch reads them, eight numbers each; with `separator`, records
     * (--separator), with `header`, a first line checked and skipped (--header); `jobs` is taken
     * and reads the same.  Throws an Error with the program's message, and `question`, `line`
     * and `questions` (those read before it).
     */
    readBatch(text: string, options?: { separator?: "," | ";" | "|" | "\t"; header?: boolean; jobs?: number; keepGoing?: false }): Float64Array;
    /** With keepGoing (--keep-going): every question, a refused one with NaN, and the reader's refusals in order. */
    readBatch(text: string, options: { separator?: "," | ";" | "|" | "\t"; header?: boolean; jobs?: number; keepGoing: true }): {
        questions: Float64Array;
        refusals: { message: string; question: number; line: number | null }[];
    };
    /** The lines the program writes with --explain for one question, its message line for a refusal, without the last line feed. */
    explain(values: Float64Array | ArrayLike<number>): string;
    /** a - b as the rules form a difference; NaN where a or b is not finite. */
    difference(a: number, b: number): number;
}

/** True when this engine runs WebAssembly SIMD, and load() takes the module built for it. */
export declare function hasSimd(): boolean;

/** Loads the WebAssembly module (by default from beside this module: the SIMD one where the engine has SIMD). */
export declare function load(source?: string | URL | BufferSource | WebAssembly.Module): Promise<ParallelLines>;
