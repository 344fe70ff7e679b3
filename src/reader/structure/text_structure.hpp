// Stage 1 of reading text: where its tokens begin.  A token is a run of
// bytes that are not separators, and the separators are the white space
// bytes (space, tab, line feed, vertical tab, form feed, carriage return)
// and, for records, the byte that separates their fields.  A finder looks
// at 64 bytes at a time with the widest vectors the processor has and
// gives a mask of them, a bit a byte, set for each separator; the bytes
// that begin tokens follow from it in a few word operations (token_starts,
// below), and stage 2 (the conversion, decimal_conversion.hpp) reads the
// tokens one by one from there, without looking at a separator again.
//
// There is one finder per instruction set, all giving the same offsets:
//
//   avx2       x86-64 with AVX2, FMA, BMI1 and BMI2: two 32-byte vectors
//              (text_structure_avx2.cpp)
//   sse2       x86-64: four 16-byte vectors (text_structure_sse2.cpp)
//   neon       aarch64, little-endian: four 16-byte vectors
//              (text_structure_neon.cpp)
//   portable   every platform: eight 64-bit words, a byte a lane
//              (text_structure_portable.cpp)
//
// Each names the reading loops that go with it (reading_loops.hpp): AVX2's
// convert numbers with AVX2 too (decimal_conversion_avx2.cpp), the others
// eight digits to a word (reading_words.cpp).  The best one the processor
// has is chosen at the first call; PARALLEL_LINES_STRUCTURE names the best
// one a process may use, by the rule PARALLEL_LINES_KERNEL follows for the
// decision kernels (implementation_choice.hpp).
#ifndef PARALLEL_LINES_TEXT_STRUCTURE_HPP
#define PARALLEL_LINES_TEXT_STRUCTURE_HPP

#include <cstddef>
#include <cstdint>

#include "common/processor_features.hpp"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__) && defined(__AARCH64EL__)
#define PARALLEL_LINES_NEON_FINDER 1
#endif

namespace parallel_lines {

struct reading_loops;

struct structure_finder {
    const char* name;
    // True when this processor has the finder's instructions.
    bool (*supported)();
    // The separators among the 64 bytes from text: bit i set where byte i
    // is white space or `separator`, the byte of records that separates
    // fields (' ' for text).
    std::uint64_t (*separators)(const char* text, unsigned char separator);
    // The loops that read text and records with it.
    const reading_loops* loops;
};

// The bytes of a 64-byte chunk that begin tokens: those that are no
// separator and come after one, the byte before the chunk being a
// separator where `before` is 1.  Sets before for the next chunk.
inline std::uint64_t token_starts(std::uint64_t separators, std::uint64_t& before) {
    const std::uint64_t starts = ~separators & ((separators << 1) | before);
    before = separators >> 63;
    return starts;
}

extern const structure_finder portable_finder;
#ifdef PARALLEL_LINES_X86_64_FEATURES
extern const structure_finder sse2_finder;
extern const structure_finder avx2_finder;
#endif
#ifdef PARALLEL_LINES_NEON_FINDER
extern const structure_finder neon_finder;
#endif

// The finder of this process: the best the processor has, within
// PARALLEL_LINES_STRUCTURE; chosen at the first call.
const structure_finder& active_finder();

// The finders' names and PARALLEL_LINES_STRUCTURE, which caps the choice
// (implementation_choice.hpp).
struct implementation_order;
extern const implementation_order finder_order;

// The finder of that name built here, whether or not the processor has its
// instructions; null when there is none.
const structure_finder* built_finder(const char* name);

}  // namespace parallel_lines

#endif
