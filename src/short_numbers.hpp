// The two shapes of number that most files are written in, read a token at
// a time with no look at the end of the text: short integers, and short
// decimals as printf's %.17e writes them, each followed by a space or a
// line feed.  The loops of the commonest files (text_reading.cpp) and the
// full scanner's run of integers (full_scanner.cpp) read them; what they do not
// take, every other reader does.  Each gives the number the full scanner
// gives.
#ifndef PARALLEL_LINES_SHORT_NUMBERS_HPP
#define PARALLEL_LINES_SHORT_NUMBERS_HPP

#include <bit>
#include <cstddef>
#include <cstdint>

#include "decimal_conversion.hpp"
#include "digit_words.hpp"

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

// One short decimal at p, 48 bytes of the piece readable from there: sets
// value and returns where the next token begins, or returns nullptr for any
// other token, which read_whole_token and the state machine then read.  A
// short decimal is the form decimal data is most often written in, as
// printf's %.17e writes it: an optional sign, one to seven digits, then
// optionally a point and up to sixteen digits, and optionally an exponent
// (e or E, an optional sign, one to four digits); nineteen digits at most
// in all, and a space or a line feed after it, which it takes.  It is
// converted by decimal_to_binary64, as read_short_decimal converts it, so
// each is the number read_whole_token gives.
[[gnu::always_inline]] inline const char* short_decimal(const char* p, double& value, const digit_constants& k) {
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*p)];
    const char* s = p + (kind & 1U);
    // 1. The integer part: up to seven digits (eight give a digit where
    // the part should end, and are refused below).
    const std::uint64_t head = load_eight(s);
    const unsigned whole = leading_digits_below_eight(head, k);
    std::uint64_t w = 0;
    if (whole == 1) {
        w = (head & 0xFF) - '0';  // the usual one digit
    } else if (whole != 0) {
        w = value_of_digits(head, static_cast<int>(whole), k);
    }
    s += whole;
    // 2. The fraction: up to sixteen digits, in two words.
    unsigned fraction = 0;
    if (*s == '.') {
        ++s;
        const std::uint64_t first = load_eight(s);
        fraction = static_cast<unsigned>(std::countr_zero(not_digits(first, k))) / 8;
        if (fraction == 8) {
            const std::uint64_t second = load_eight(s + 8);
            const auto more = static_cast<unsigned>(std::countr_zero(not_digits(second, k))) / 8;
            if (more == 8) {
                // Sixteen, the usual count (%.17e): two words of eight.
                if (s[16] >= '0' && s[16] <= '9') return nullptr;
                w = (w * 100000000 + value_of_eight_digits(first, k)) * 100000000 + value_of_eight_digits(second, k);
            } else {
                w = w * 100000000 + value_of_eight_digits(first, k);
                if (more != 0) w = w * powers_of_ten[more] + value_of_digits(second, static_cast<int>(more), k);
            }
            fraction += more;
        } else if (fraction != 0) {
            w = w * powers_of_ten[fraction] + value_of_digits(first, static_cast<int>(fraction), k);
        }
        s += fraction;
    }
    if (whole + fraction == 0 || whole + fraction > 19) return nullptr;
    // 3. The exponent: up to four digits.
    int q = -static_cast<int>(fraction);
    if ((static_cast<unsigned char>(*s) | 0x20U) == 'e') {
        s = add_short_exponent(s + 1, q, k);
        if (s == nullptr) return nullptr;
    }
    // 4. A space or a line feed ends it.
    if (!(*s == ' ' || *s == '\n')) return nullptr;
    double magnitude = 0.0;
    if (!decimal_to_binary64(w, q, magnitude)) return nullptr;
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{kind >> 1} << 63);
    return s + 1;
}

}  // namespace parallel_lines

#endif
