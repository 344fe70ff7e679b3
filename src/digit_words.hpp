// Decimal digits eight at a time: a byte of text a lane of a 64-bit word
// (SWAR), so that a run of digits is found, and its value formed, with a
// few word operations and no branch on its length.  Used by the readers'
// fast paths; nothing here reads past the eight bytes it is given, and the
// callers make sure those are readable.
#ifndef PARALLEL_LINES_DIGIT_WORDS_HPP
#define PARALLEL_LINES_DIGIT_WORDS_HPP

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace parallel_lines {

// The eight bytes at p as one word, the first in the lowest byte, whatever
// the byte order of the machine (on little-endian ones, one load).
[[gnu::always_inline]] inline std::uint64_t load_eight(const char* p) {
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, sizeof word);
    } else {
        for (int i = 0; i < 8; ++i) word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    return word;
}

// The word-wide constants of the digit steps below, one member each.  In
// the hot loop of short integers they are held in registers (see
// in_registers): left as literals, the compiler rebuilds each of them for
// every number, one ten-byte instruction apiece.
struct digit_constants {
    static constexpr std::uint64_t ones = 0x0101010101010101;
    std::uint64_t low_seven = 0x7F7F7F7F7F7F7F7F;
    std::uint64_t high_bits = 0x8080808080808080;
    std::uint64_t to_at_least_0 = (0x80 - '0') * ones;
    std::uint64_t to_above_9 = (0x80 - '9' - 1) * ones;
    std::uint64_t minus_zeros = 0U - '0' * ones;
    std::uint64_t every_fourth = 0x000000FF000000FF;
    std::uint64_t hundreds = 100 + (1000000ULL << 32);
    std::uint64_t units = 1 + (10000ULL << 32);
};

// k, as values the compiler must keep (an empty assembly block that it
// cannot see through takes them in registers), where that is known to
// pay: on x86-64.
[[gnu::always_inline]] inline digit_constants in_registers(digit_constants k) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("" : "+r"(k.low_seven), "+r"(k.high_bits), "+r"(k.to_at_least_0), "+r"(k.to_above_9));
    __asm__("" : "+r"(k.minus_zeros), "+r"(k.every_fourth), "+r"(k.hundreds), "+r"(k.units));
#endif
    return k;
}

// Eight bytes as one word, a byte a lane: of each lane, the high bit set
// where the byte is not a decimal digit, all else clear.
[[gnu::always_inline]] inline std::uint64_t not_digits(std::uint64_t word, const digit_constants& k = {}) {
    // Per byte, without carries between bytes (each sum stays below 0x100):
    // the high bit of `at_least_0` is set when the low seven bits are
    // >= '0', that of `above_9` when they are > '9'; a digit also has its
    // own high bit clear.
    const std::uint64_t low_seven = word & k.low_seven;
    const std::uint64_t at_least_0 = low_seven + k.to_at_least_0;
    const std::uint64_t above_9 = low_seven + k.to_above_9;
    return ~(at_least_0 & ~above_9 & ~word) & k.high_bits;
}

// The value of the first count (1 to 8) bytes of word, decimal digits,
// the first in the lowest byte: no loop, so no branch that the number's
// length could make mispredicted.
[[gnu::always_inline]] inline std::uint64_t value_of_digits(std::uint64_t word, int count,
                                                            const digit_constants& k = {}) {
    // The digits' values moved up so that the bytes below them are leading
    // zeros of an eight-digit number; the bytes above them go out at the
    // top.  (The subtraction borrows only from bytes above the digits.)
    const std::uint64_t digits = (word + k.minus_zeros) << ((0U - 8U * static_cast<unsigned>(count)) % 64U);
    // Pairs, then quads, then all eight, by multiplications that add
    // neighbours with their weights: byte i * 10 + byte i + 1, and so on.
    const std::uint64_t pairs = digits * 10 + (digits >> 8);
    const std::uint64_t eight =
        ((pairs & k.every_fourth) * k.hundreds + ((pairs >> 16) & k.every_fourth) * k.units) >> 32;
    return eight & 0xFFFFFFFF;
}

// The value of eight decimal digits, the whole of word: value_of_digits
// with a count of 8, whose shift the compiler then drops.
[[gnu::always_inline]] inline std::uint64_t value_of_eight_digits(std::uint64_t word, const digit_constants& k) {
    return value_of_digits(word, 8, k);
}

// The value of the first count (1 to 4) bytes of word, decimal digits, as
// value_of_digits in half a word: pairs, then the two pairs together.
[[gnu::always_inline]] inline std::uint32_t value_of_few_digits(std::uint64_t word, unsigned count) {
    const std::uint32_t digits = (static_cast<std::uint32_t>(word) - 0x30303030U) << ((0U - 8U * count) % 32U);
    const std::uint32_t pairs = digits * 10 + (digits >> 8);
    return static_cast<std::uint32_t>((((pairs & 0x00FF00FFU) * ((100ULL << 16) + 1)) >> 16) & 0xFFFFU);
}

// How many decimal digits begin word, up to seven: its eighth byte counts as
// no digit, which spares countr_zero its test for zero.  Eight digits give 7,
// with a digit where the run should end, which the callers refuse.
[[gnu::always_inline]] inline unsigned leading_digits_below_eight(std::uint64_t word, const digit_constants& k) {
    constexpr std::uint64_t eighth_byte = std::uint64_t{0x80} << 56;
    return static_cast<unsigned>(std::countr_zero(not_digits(word, k) | eighth_byte)) / 8;
}

// 10^0 to 10^19: the scale of up to nineteen digits appended to a number
// (10^19 < 2^64).
inline constexpr std::uint64_t powers_of_ten[20] = {1,
                                                    10,
                                                    100,
                                                    1000,
                                                    10000,
                                                    100000,
                                                    1000000,
                                                    10000000,
                                                    100000000,
                                                    1000000000,
                                                    10000000000,
                                                    100000000000,
                                                    1000000000000,
                                                    10000000000000,
                                                    100000000000000,
                                                    1000000000000000,
                                                    10000000000000000,
                                                    100000000000000000,
                                                    1000000000000000000,
                                                    10000000000000000000U};

// The run of decimal digits at t: returns its length, and sets value to
// the run read as one integer where the length is at most 19 (below
// 10^19 < 2^64); a longer run is counted only as far as 20, value then
// meaningless.  Each word of eight is a full one (value_of_eight_digits,
// no shift) or the last; no loop, so the run's length makes no branch
// beyond the one word it ends in.  Reads the 24 bytes from t.
[[gnu::always_inline]] inline unsigned digit_run(const char* t, std::uint64_t& value, const digit_constants& k) {
    const std::uint64_t first = load_eight(t);
    const std::uint64_t first_other = not_digits(first, k);
    if (first_other != 0) {
        const auto n = static_cast<unsigned>(std::countr_zero(first_other)) / 8;
        value = n != 0 ? value_of_digits(first, static_cast<int>(n), k) : 0;
        return n;
    }
    value = value_of_eight_digits(first, k);
    const std::uint64_t second = load_eight(t + 8);
    const std::uint64_t second_other = not_digits(second, k);
    if (second_other != 0) {
        const auto n = static_cast<unsigned>(std::countr_zero(second_other)) / 8;
        if (n != 0) value = value * powers_of_ten[n] + value_of_digits(second, static_cast<int>(n), k);
        return 8 + n;
    }
    value = value * 100000000 + value_of_eight_digits(second, k);
    // Up to three digits more, the usual count none (%.17e); a fourth
    // makes 20.
    if (static_cast<unsigned char>(t[16] - '0') > 9) return 16;
    const std::uint64_t third = load_eight(t + 16);
    const unsigned n = std::min(leading_digits_below_eight(third, k), 4U);
    if (n != 0 && n < 4) value = value * powers_of_ten[n] + value_of_few_digits(third, n);
    return 16 + n;
}

// Of each byte as a token's first: bit 0 set for a sign, bit 1 for '-'.
inline constexpr auto sign_kinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    kinds['+'] = 1;
    kinds['-'] = 3;
    return kinds;
}();
}  // namespace parallel_lines

#endif
