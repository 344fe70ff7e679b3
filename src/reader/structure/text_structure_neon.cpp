// The NEON structure finder of aarch64: each 64-byte chunk as four 16-byte
// vectors.  NEON is part of every aarch64 processor.
#include <cstddef>
#include <cstdint>

#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

#ifdef PARALLEL_LINES_NEON_FINDER
#include <arm_neon.h>

namespace parallel_lines {
namespace {

// Separators among 16 bytes, a byte of all ones each: a space, the record
// separator, or one of tab to carriage return (9 to 13, which less 9 are
// the unsigned bytes below 5).
uint8x16_t separators_of_16(uint8x16_t bytes, uint8x16_t separator) {
    const uint8x16_t control = vcltq_u8(vsubq_u8(bytes, vdupq_n_u8(9)), vdupq_n_u8(5));
    const uint8x16_t space = vceqq_u8(bytes, vdupq_n_u8(' '));
    return vorrq_u8(vorrq_u8(control, space), vceqq_u8(bytes, separator));
}

// NEON has no byte mask instruction: each byte keeps the bit of its place
// within its group of eight, and three rounds of pairwise additions (no
// carries: the bits of a sum are disjoint) gather the 64 bytes' bits into
// the eight bytes of one word, byte k of the chunk at bit k.
std::uint64_t separators_of(const char* text, unsigned char separator) {
    const uint8x16_t chosen = vdupq_n_u8(separator);
    constexpr std::uint8_t places[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t place = vld1q_u8(places);
    uint8x16_t bits[4];
    for (std::ptrdiff_t i = 0; i < 4; ++i) {
        const uint8x16_t bytes = vld1q_u8(reinterpret_cast<const std::uint8_t*>(text + 16 * i));
        bits[i] = vandq_u8(separators_of_16(bytes, chosen), place);
    }
    const uint8x16_t pairs = vpaddq_u8(vpaddq_u8(bits[0], bits[1]), vpaddq_u8(bits[2], bits[3]));
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pairs, pairs)), 0);
}

bool always() { return true; }

}  // namespace

const structure_finder neon_finder = {"neon", always, separators_of, &word_loops};

}  // namespace parallel_lines

#endif
