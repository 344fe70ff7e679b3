// What an x86-64 processor can do (processor_features.hpp), asked with
// CPUID and XGETBV when first needed.  It relies on GCC's and clang's
// <cpuid.h>.
#include "common/processor_features.hpp"

#ifdef PARALLEL_LINES_X86_64_FEATURES
#include <cpuid.h>

namespace parallel_lines {

x86_64_features read_x86_64_features() noexcept {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return {false, false, false};
    const bool fma = (c & bit_FMA) != 0, avx = (c & bit_AVX) != 0, os_saves = (c & bit_OSXSAVE) != 0;
    if (!(fma && avx && os_saves)) return {false, false, false};
    unsigned saved_low = 0, saved_high = 0;
    __asm__("xgetbv" : "=a"(saved_low), "=d"(saved_high) : "c"(0));  // XCR0: the state the system saves
    if ((saved_low & 0x6U) != 0x6U) return {false, false, false};    // XMM and YMM
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return {false, false, false};
    const bool avx2 = (b & bit_AVX2) != 0, avx512f = (b & bit_AVX512F) != 0;
    const bool bmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    return {avx2, avx2 && avx512f && (saved_low & 0xE0U) == 0xE0U,  // and opmask, ZMM 0-15 high, ZMM 16-31
            avx2 && bmi};
}

}  // namespace parallel_lines

#endif
