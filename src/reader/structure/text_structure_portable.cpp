// The portable structure finder: each 64-byte chunk as eight 64-bit words,
// a byte a lane, with carries kept inside the lanes.  Every platform builds
// it; it is the reference the vector finders are tested against.
#include <cstddef>
#include <cstdint>

#include "reader/conversion/digit_words.hpp"
#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

namespace parallel_lines {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101;
constexpr std::uint64_t high_bits = 0x8080808080808080;
constexpr std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7F;

// Of each lane, the high bit set where the byte is zero, all else clear:
// exact, since no lane carries into the next (each sum stays below 0x100).
std::uint64_t zero_bytes(std::uint64_t word) { return ~(((word & low_seven) + low_seven) | word) & high_bits; }

// The high bit of each lane where the byte is a separator: a space or the
// record separator, or one of tab to carriage return (9 to 13), found as
// the low seven bits in [9, 13] with the high bit clear.
std::uint64_t separator_lanes(std::uint64_t word, std::uint64_t separator_word) {
    const std::uint64_t low = word & low_seven;
    const std::uint64_t at_least_9 = low + (0x80 - 9) * ones;
    const std::uint64_t above_13 = low + (0x80 - 14) * ones;
    const std::uint64_t control = at_least_9 & ~above_13 & ~word & high_bits;
    return control | zero_bytes(word ^ (' ' * ones)) | zero_bytes(word ^ separator_word);
}

std::uint64_t separators_of(const char* text, unsigned char separator) {
    const std::uint64_t separator_word = separator * ones;
    std::uint64_t mask = 0;
    for (std::ptrdiff_t i = 0; i < 8; ++i) {
        // The lanes' high bits, bit 8j of the word shifted down, gathered into
        // the top byte by one product (no two partial products meet).
        const std::uint64_t lanes = separator_lanes(load_eight(text + 8 * i), separator_word) >> 7;
        mask |= ((lanes * 0x0102040810204080) >> 56) << (8 * i);
    }
    return mask;
}

bool always() { return true; }

}  // namespace

const structure_finder portable_finder = {"portable", always, separators_of, &word_loops};

}  // namespace parallel_lines
