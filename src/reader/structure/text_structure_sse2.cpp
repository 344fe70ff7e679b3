// The SSE2 structure finder: each 64-byte chunk as four 16-byte vectors.
// SSE2 is part of every x86-64 processor.
#include <cstddef>
#include <cstdint>

#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

#ifdef PARALLEL_LINES_X86_64_FEATURES
#include <emmintrin.h>

namespace parallel_lines {
namespace {

// Separators among 16 bytes: a space, the record separator, or one of tab
// to carriage return (9 to 13).  Adding 0x77 takes 9..13 to 0x80..0x84,
// the five least signed bytes, and every other byte above them.
unsigned separators_of_16(__m128i bytes, __m128i separator) {
    const __m128i control = _mm_cmplt_epi8(_mm_add_epi8(bytes, _mm_set1_epi8(0x77)), _mm_set1_epi8(-123));
    const __m128i space = _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '));
    const __m128i chosen = _mm_cmpeq_epi8(bytes, separator);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(control, space), chosen)));
}

std::uint64_t separators_of(const char* text, unsigned char separator) {
    const __m128i chosen = _mm_set1_epi8(static_cast<char>(separator));
    std::uint64_t mask = 0;
    for (std::ptrdiff_t i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
        mask |= std::uint64_t{separators_of_16(bytes, chosen)} << (16 * i);
    }
    return mask;
}

bool always() { return true; }

}  // namespace

const structure_finder sse2_finder = {"sse2", always, separators_of, &word_loops};

}  // namespace parallel_lines

#endif
