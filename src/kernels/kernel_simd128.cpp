// The simd128 kernel: WebAssembly's 128-bit vectors, two questions a step,
// by the shared steps of binary64_steps.inc in its pair lanes; the
// remainders from exact partial products, since WebAssembly has no fused
// multiply-add.  One question alone takes the same steps in scalars.
//
// Built only into a module compiled with -msimd128; the JavaScript package
// loads that module where the engine validates SIMD, and the one without
// it elsewhere (whose portable kernel goes one question at a time).
// WebAssembly's arithmetic always rounds to nearest and keeps subnormals.
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_SIMD128_KERNEL

namespace parallel_lines::simd128 {

#include "kernels/binary64_steps.inc"

namespace {

bool always() { return true; }

}  // namespace
}  // namespace parallel_lines::simd128

namespace parallel_lines {
const decision_kernel simd128_kernel = {
    "simd128", true, simd128::always, simd128::decide_question<simd128::scalar_lanes<false>>,
    simd128::decide_in_vectors<simd128::two_questions<simd128::pair_lanes<false>>, simd128::scalar_lanes<false>>};
}  // namespace parallel_lines

#endif
