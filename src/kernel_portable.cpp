// The portable kernel: the shared steps of binary64_steps.inc in the
// processor's baseline vectors, two questions a step (x86-64's SSE2,
// aarch64's NEON), on every processor whose binary64 arithmetic is IEEE's
// and whose environment the library can set; one question alone in
// scalars.  Products' errors come from the fused multiply-add where the
// instruction set always has one (aarch64, or an x86-64 build for
// processors with FMA), from Dekker's product elsewhere.  In WebAssembly,
// one question at a time (the simd128 kernel pairs them where the module
// has SIMD).
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernel.hpp"

#ifdef PARALLEL_LINES_BINARY64_KERNELS

namespace parallel_lines::portable {

#include "binary64_steps.inc"

namespace {

#if defined(__FMA__) || defined(__aarch64__)
constexpr bool fused = true;
#else
constexpr bool fused = false;
#endif
using lanes = scalar_lanes<fused>;

bool always() { return true; }

void decide_many(const double (*questions)[8], std::size_t count, pl_answer* answers) {
#if defined(__wasm__)
    // In WebAssembly, pairs are the simd128 kernel's, where there is SIMD.
    for (std::size_t i = 0; i < count; ++i) answers[i] = decide_question<lanes>(questions[i]);
#else
    decide_in_pairs<pair_lanes<fused>, lanes>(questions, count, answers);
#endif
}

}  // namespace
}  // namespace parallel_lines::portable

namespace parallel_lines {
const decision_kernel portable_kernel = {"portable", true, portable::always, portable::decide_question<portable::lanes>,
                                         portable::decide_many};
}  // namespace parallel_lines

#endif
