// Builds the package's two WebAssembly modules beside this file from the
// program's own C++ sources (../src), for the WebAssembly target of clang
// with Debian's wasi-libc and libc++ for wasm32:
//   apt-get install clang lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32
//   parallel-lines.wasm        for every engine: the portable kernel
//   parallel-lines-simd.wasm   with WebAssembly SIMD (-msimd128): the simd128
//                              kernel, two questions a step
// index.js loads the second where the engine validates SIMD.  Each module is
// a WASI "reactor": a library with no main, exporting the functions of
// src/module.cpp, optimized as the release build is (-O3).  CXX names the
// compiler (clang++); PARALLEL_LINES_WARNINGS_AS_ERRORS=ON makes its warnings
// errors, as the project's own test run does.  It also copies the project's
// LICENSE here, for the tarball.
import { execFileSync } from "node:child_process";
import { copyFileSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const root = fileURLToPath(new URL("..", import.meta.url));
const version = /project\(parallel-lines VERSION (\d+\.\d+\.\d+)/.exec(readFileSync(`${root}CMakeLists.txt`, "utf8"))[1];
const sources = [
    "decision/extended", "decision/decision", "kernels/decide", "kernels/kernel_integer", "kernels/kernel_portable",
    "kernels/kernel_simd128", "decision/explanation", "reader/full_scanner", "reader/conversion/decimal_conversion",
    "reader/loops/reading_words", "reader/text_reading", "reader/structure/text_structure",
    "reader/structure/text_structure_portable", "common/processor_features", "reader/record_reader",
    "pipeline/batch_pipeline",
].map((name) => `${root}src/${name}.cpp`);
for (const [name, flags] of [["parallel-lines.wasm", []], ["parallel-lines-simd.wasm", ["-msimd128"]]]) {
    execFileSync(process.env.CXX ?? "clang++", [
        "--target=wasm32-wasi", "--sysroot=/usr", "-nostdinc++", "-isystem", "/usr/include/wasm32-wasi/c++/v1",
        "-std=c++20", "-O3", ...flags, "-ffp-contract=off", "-fno-exceptions", "-mexec-model=reactor", "-Wall", "-Wextra",
        ...(process.env.PARALLEL_LINES_WARNINGS_AS_ERRORS === "ON" ? ["-Werror"] : []), `-I${root}src`, `-I${root}include`, `-DPARALLEL_LINES_VERSION="${version}"`,
        `${here}src/module.cpp`, ...sources, "-Wl,--strip-all", "-o", `${here}${name}`,
    ], { stdio: "inherit" });
    console.error(`build.mjs: wrote ${here}${name} (parallel-lines ${version})`);
}
// The license travels in the tarball: npm packs the LICENSE beside
// package.json, and the one text of it is the project's.
copyFileSync(`${root}LICENSE`, `${here}LICENSE`);
