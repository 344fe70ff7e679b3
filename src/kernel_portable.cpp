// The portable kernel: one question at a time in binary64 arithmetic, by
// the shared steps of binary64_steps.inc, on every processor whose binary64
// arithmetic is IEEE's and whose environment the library can set (x86-64
// without vector instructions, aarch64, WebAssembly).  Products' errors come
// from the fused multiply-add where the instruction set always has one
// (aarch64, or an x86-64 build for processors with FMA), from Dekker's
// product elsewhere.
#include <bit>
#include <cstdint>

#include "kernel.hpp"

#ifdef PARALLEL_LINES_BINARY64_KERNELS

namespace parallel_lines::portable {

#include "binary64_steps.inc"

namespace {

#if defined(__FMA__) || defined(__aarch64__)
using lanes = scalar_lanes<true>;
#else
using lanes = scalar_lanes<false>;
#endif

bool always() { return true; }

void decide_each(const double (*questions)[8], std::size_t count, pl_answer* answers) {
    for (std::size_t i = 0; i < count; ++i) answers[i] = decide_question<lanes>(questions[i]);
}

}  // namespace
}  // namespace parallel_lines::portable

namespace parallel_lines {
const decision_kernel portable_kernel = {"portable", true, portable::always, portable::decide_question<portable::lanes>,
                                         portable::decide_each};
}  // namespace parallel_lines

#endif
