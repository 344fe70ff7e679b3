// The AVX2 structure finder: each 64-byte chunk as two 32-byte vectors.
//
// Everything from here to the end of the region is compiled for AVX2; the
// region is entered only through avx2_finder, which active_finder uses only
// where the processor has AVX2, FMA, BMI1 and BMI2, as its loops
// (decimal_conversion_avx2.cpp) need all four.
#include <cstdint>

#include "common/compiler_directives.hpp"
#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

#ifdef PARALLEL_LINES_X86_64_FEATURES
#include <immintrin.h>

PARALLEL_LINES_TARGET_BEGIN("avx2")

namespace parallel_lines {
namespace {

// As the SSE2 finder's separators_of_16, 32 bytes at a time.
std::uint64_t separators_of_32(__m256i bytes, __m256i separator) {
    const __m256i control = _mm256_cmpgt_epi8(_mm256_set1_epi8(-123), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x77)));
    const __m256i space = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '));
    const __m256i chosen = _mm256_cmpeq_epi8(bytes, separator);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(control, space), chosen)));
}

std::uint64_t separators_of(const char* text, unsigned char separator) {
    const __m256i chosen = _mm256_set1_epi8(static_cast<char>(separator));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32));
    return separators_of_32(low, chosen) | separators_of_32(high, chosen) << 32;
}

}  // namespace
}  // namespace parallel_lines

PARALLEL_LINES_TARGET_END

namespace parallel_lines {
namespace {

bool has_avx2() { return read_x86_64_features().bmi; }

}  // namespace

const structure_finder avx2_finder = {"avx2", has_avx2, separators_of, &avx2_loops};

}  // namespace parallel_lines

#endif
