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

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__) || defined(_M_X64)
#define PARALLEL_LINES_DIGITS_SSE2 1

// (5^m)^-1 modulo 2^64, for m = 0 to 16: 5^m is odd, so it has one.  A
// multiple of 10^m = 5^m 2^m, shifted right by m and multiplied by it, is
// the quotient exactly.  (Newton's step x (2 - a x) doubles the bits of
// the inverse that are right; a is its own inverse to 3 bits, and five
// steps make 96.)
inline constexpr auto inverses_of_powers_of_five = [] {
    std::array<std::uint64_t, 17> inverses{};
    std::uint64_t power = 1;
    for (auto& inverse : inverses) {
        std::uint64_t x = power;
        for (int step = 0; step < 5; ++step) x *= 2 - power * x;
        inverse = x;
        power *= 5;
    }
    return inverses;
}();

// The 16 bytes at t less '0' each, with SSE2 (every x86-64 processor has
// it): a digit is a lane from 0 to 9.
[[gnu::always_inline]] inline __m128i sixteen_lanes(const char* t) {
    return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm_set1_epi8('0'));
}

// How many digits begin the 16 lanes, up to 16.
[[gnu::always_inline]] inline unsigned leading_digit_lanes(__m128i lanes) {
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(lanes, _mm_set1_epi8(9)), lanes);
    return static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(~_mm_movemask_epi8(is_digit)) | 0x10000U));
}

// The 16 lanes, digits, read as one integer, by products that add
// neighbours with their weights: pairs, fours, eights, as value_of_digits
// does in a word.
[[gnu::always_inline]] inline std::uint64_t value_of_sixteen_lanes(__m128i lanes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ten_one = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(lanes, zero), ten_one),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(lanes, zero), ten_one));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    // The first eight digits and the last, each below 10^8.
    const auto high = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)));
    const auto low =
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4))));
    return high * 100000000 + low;
}

// The first n (up to 16) lanes, digits, read as one integer: the lanes
// past them zeroed, the 16 read as one number, n digits and 16 - n zeros,
// and that scale taken out exactly.
[[gnu::always_inline]] inline std::uint64_t value_of_digit_lanes(__m128i lanes, unsigned n) {
    const __m128i positions = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i run = _mm_and_si128(lanes, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(n)), positions));
    const unsigned scale = 16 - n;
    return (value_of_sixteen_lanes(run) >> scale) * inverses_of_powers_of_five[scale];
}
#endif

// The run of decimal digits at t: returns its length, and sets value to
// the run read as one integer where the length is at most 19 (below
// 10^19 < 2^64); a longer run is counted only as far as 20, value then
// meaningless.  The first sixteen digits found in one step with SSE2, else
// each word of eight a full one (value_of_eight_digits, no shift) or the
// last; no loop, so the run's length makes no branch beyond the word it
// ends in.
// Reads the 24 bytes from t.
[[gnu::always_inline]] inline unsigned digit_run(const char* t, std::uint64_t& value, const digit_constants& k) {
#ifdef PARALLEL_LINES_DIGITS_SSE2
    // The run's length from one vector compare; up to eight digits, their
    // value in a word, as that costs less; more, in the vector.
    const __m128i lanes = sixteen_lanes(t);
    const unsigned run = leading_digit_lanes(lanes);
    if (run <= 8) {
        value = run != 0 ? value_of_digits(load_eight(t), static_cast<int>(run), k) : 0;
        return run;
    }
    if (run < 16) {
        value = value_of_digit_lanes(lanes, run);
        return run;
    }
    value = value_of_sixteen_lanes(lanes);
#else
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
#endif
    // Up to three digits more, the usual count none (%.17e); a fourth
    // makes 20.
    if (static_cast<unsigned char>(t[16] - '0') > 9) return 16;
    const std::uint64_t third = load_eight(t + 16);
    const unsigned more = std::min(leading_digits_below_eight(third, k), 4U);
    if (more != 0 && more < 4) value = value * powers_of_ten[more] + value_of_few_digits(third, more);
    return 16 + more;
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
