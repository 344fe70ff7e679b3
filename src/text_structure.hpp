// Stage 1 of reading text: where its tokens begin.  A token is a run of
// bytes that are not separators, and the separators are the white space
// bytes (space, tab, line feed, vertical tab, form feed, carriage return)
// and, for records, the byte that separates their fields.  A finder looks
// at 64 bytes at a time with the widest vectors the processor has and
// writes down the offset of every byte that begins a token; stage 2 (the
// conversion, decimal_conversion.hpp) then reads the tokens one by one from
// those offsets, without looking at a separator again.
//
// There is one finder per instruction set, all giving the same offsets:
//
//   avx2       x86-64 with AVX2: two 32-byte vectors (text_structure_avx2.cpp)
//   sse2       x86-64: four 16-byte vectors (text_structure_sse2.cpp)
//   portable   every platform: eight 64-bit words, a byte a lane
//              (text_structure_portable.cpp)
//
// The best one the processor has is chosen at the first call;
// PARALLEL_LINES_STRUCTURE names the best one a process may use, as
// PARALLEL_LINES_KERNEL does for the decision kernels.
#ifndef PARALLEL_LINES_TEXT_STRUCTURE_HPP
#define PARALLEL_LINES_TEXT_STRUCTURE_HPP

#include <cstddef>
#include <cstdint>

#include "processor_features.hpp"

namespace parallel_lines {

struct structure_finder {
    const char* name;
    // True when this processor has the finder's instructions.
    bool (*supported)();
    // Writes to `starts`, in order, the offset from text of every token
    // that begins in the 64 * chunks bytes from text: every byte that is
    // no separator and comes after one (the first byte counts as coming
    // after one).  `separator` is the byte of records that separates
    // fields, or ' ' for text.  Returns the count; `starts` must have room
    // for 32 * chunks + 4 offsets (a few past the count may be written).
    std::size_t (*find)(const char* text, std::size_t chunks, unsigned char separator, std::uint32_t* starts);
};

extern const structure_finder portable_finder;
#ifdef PARALLEL_LINES_X86_64_FEATURES
extern const structure_finder sse2_finder;
extern const structure_finder avx2_finder;
#endif

// The finder of this process: the best the processor has, within
// PARALLEL_LINES_STRUCTURE; chosen at the first call.
const structure_finder& active_finder();

// The finder of that name built here, whether or not the processor has its
// instructions; null when there is none.
const structure_finder* built_finder(const char* name);

}  // namespace parallel_lines

#endif
