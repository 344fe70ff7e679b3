// The shape of number that most files are written in, read a token at a
// time with no look at the end of the text: short integers, each followed
// by a space or a line feed.  The loop of whole questions of short integers
// (whole_questions in reader/loops/reading_loops.inc) and the full scanner's
// run of integers (reader/full_scanner.cpp) read them; what
// they do not take, every other reader does.  Each gives the number the
// full scanner gives.
#ifndef PARALLEL_LINES_SHORT_NUMBERS_HPP
#define PARALLEL_LINES_SHORT_NUMBERS_HPP

#include <bit>
#include <cstddef>
#include <cstdint>

#include "reader/conversion/digit_words.hpp"

namespace parallel_lines {

// One short integer at p, 16 bytes of the piece readable from there: sets
// value and returns where the next token begins, or returns nullptr for any
// other token.  A short integer has one to seven digits, with or without a
// sign, and ends with a space or a line feed, which it takes: nine bytes at
// most.  (Eight digits are read by read_whole_token.)  Each is the integer
// exactly, as read_whole_token gives it.
[[gnu::always_inline]] inline const char* short_integer(const char* p, double& value, const digit_constants& k = {}) {
    // The sign from a table: a comparison would branch on signs that come
    // in random order.
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*p)];
    const std::uint64_t negative = kind >> 1;
    const std::size_t sign = kind & 1U;
    const std::uint64_t word = load_eight(p + sign);
    // n digits, then the byte that ends them.
    const unsigned n = leading_digits_below_eight(word, k);
    const char ending = p[sign + n];
    if (n == 0 || !(ending == ' ' || ending == '\n')) return nullptr;
    // Below 10^8: exact in binary64, and as a signed integer one instruction.
    const auto magnitude =
        static_cast<double>(static_cast<std::int64_t>(value_of_digits(word, static_cast<int>(n), k)));
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | negative << 63);
    return p + sign + n + 1;
}

}  // namespace parallel_lines

#endif
