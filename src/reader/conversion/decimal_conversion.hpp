// Decimal text to binary64, for the tokens that data is written in: an
// optional sign, up to 19 significant digits with or without a point, and
// an optional exponent (12, -0.25, 3., .5, 1.5e-7, 6.02E+23).  Every value
// it gives is the correctly rounded one: in integer arithmetic, or by one
// IEEE division or multiplication of exact operands where the processor is
// seen to round to nearest (magnitude_of), so that no rounding direction or
// flush-to-zero setting of a caller can change it.  What it cannot settle
// for sure (a longer significand, a result next to a rounding boundary, a
// subnormal or out-of-range value, any other form) it leaves to the full
// scanner of full_scanner.cpp, which reads every form.
#ifndef PARALLEL_LINES_DECIMAL_CONVERSION_HPP
#define PARALLEL_LINES_DECIMAL_CONVERSION_HPP

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cstdint>

#include "common/binary64_format.hpp"
#include "reader/conversion/digit_words.hpp"

namespace parallel_lines {

// ---- Short decimals, converted in integers ------------------------------------
//
// A decimal of at most 19 digits is w * 10^q with w < 10^19 < 2^64.  Its
// binary64 value comes from one product with 5^q to 64 bits (after Eisel
// and Lemire), in integer arithmetic alone, so no rounding mode or
// flush-to-zero setting can touch it; what the product cannot settle goes
// to the full conversion.

struct power_of_five {
    std::uint64_t significand;  // 5^q * 2^(63 - k), truncated: from 2^63 to 2^64
    int binary_exponent;        // k = floor(log2 5^q)
};
#include "reader/conversion/powers_of_five.inc"

// The high and low words of a * b.
inline void multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& high, std::uint64_t& low) {
#ifdef __SIZEOF_INT128__
    __extension__ using wide = unsigned __int128;
    const wide product = static_cast<wide>(a) * b;
    high = static_cast<std::uint64_t>(product >> 64);
    low = static_cast<std::uint64_t>(product);
#else
    constexpr std::uint64_t half = 0xFFFFFFFF;
    const std::uint64_t ll = (a & half) * (b & half), lh = (a & half) * (b >> 32);
    const std::uint64_t hl = (a >> 32) * (b & half), hh = (a >> 32) * (b >> 32);
    const std::uint64_t middle = (ll >> 32) + (lh & half) + (hl & half);
    low = (middle << 32) | (ll & half);
    high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
#endif
}

// Sets value to w * 10^q rounded correctly to binary64, for w < 2^64, and
// returns true; returns false where this cannot tell for sure (a result
// within reach of a rounding boundary, or outside the normal range), which
// the full conversion then settles.
//
//  1. Normalize: w' = w 2^lz with its top bit set; T = 5^q 2^(63 - k)
//     truncated, so w 10^q is w' T 2^(q + k - lz - 63), but for T's
//     truncation.
//  2. hi, the high word of the 128-bit product w' T.  T is short of its
//     value by under one unit, so the product by under w' < 2^64 units:
//     under one unit of hi.  hi is the exact value's high word, or one
//     short of it.
//  3. hi lies in [2^62, 2^64); with its top bit at 62 + u, the 53-bit
//     significand is hi >> (10 + u), and the rest of hi below it says how
//     it rounds.  In units of hi's last bit, the exact value's rest lies
//     from that rest to two more (the bits below hi, and the unit hi may be
//     short): above half rounds up, below half down, at half exactly ties.
//     A rest of half - 1 or half leaves it open: those go to the full
//     conversion.  Any other settles it; a rest of all ones rounds up,
//     whether or not the missing unit would have carried into the
//     significand.
//  4. The leading bit's exponent is 63 + u + q + k - lz.
[[gnu::always_inline]] inline bool decimal_to_binary64(std::uint64_t w, int q, double& value) {
    if (w == 0) {
        value = 0.0;
        return true;
    }
    if (q < least_power_of_five || q > greatest_power_of_five) return false;
    const power_of_five& t = powers_of_five[q - least_power_of_five];
    const int lz = std::countl_zero(w);
    std::uint64_t hi = 0, lo = 0;
    multiply(w << lz, t.significand, hi, lo);
    using format = binary64_traits;
    const int upper = static_cast<int>(hi >> 63);
    const int shift = 62 - format::mantissa_bits + upper;  // hi's top bit at 62 + u keeps 53 bits above it
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    const std::uint64_t rest = hi & ((std::uint64_t{1} << shift) - 1);
    if ((rest + 1) >> 1 == half >> 1) return false;  // rest is half - 1 or half
    // The significand with its leading bit, 2^52 to 2^53, added to the
    // exponent field less one: a significand rounded up to 2^53 carries
    // into the field, as the next binade's 2^52.
    const std::uint64_t significand = (hi >> shift) + (rest > half ? 1 : 0);
    const int biased = 63 + upper + q + t.binary_exponent - lz + format::exponent_bias;
    if (biased < 1 || biased > format::max_exponent + format::exponent_bias) return false;  // subnormal or beyond
    const std::uint64_t bits = (static_cast<std::uint64_t>(biased - 1) << format::mantissa_bits) + significand;
    if (bits >= format::exponent_field_mask) return false;  // carried past the greatest binade
    value = std::bit_cast<double>(bits);
    return true;
}
// An exponent's sign and digits at t, just past its 'e': an optional sign,
// then one to four digits (beyond those, the value is far outside
// binary64 either way, and the full scanner reads it).  Adds the exponent
// to q and returns where its digits end; nullptr for anything else.
// Reads the nine bytes from t, which must be readable.
[[gnu::always_inline]] inline const char* add_short_exponent(const char* t, int& q, const digit_constants& k) {
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*t)];
    t += kind & 1U;
    const std::uint64_t word = load_eight(t);
    const unsigned count = leading_digits_below_eight(word, k);
    if (count == 0 || count > 4) return nullptr;
    const auto exponent = static_cast<int>(value_of_few_digits(word, count));
    q += (kind >> 1) != 0 ? -exponent : exponent;
    return t + count;
}

// magnitude with the sign of a token whose sign_kinds entry is kind, as a
// bit: no branch on signs that come in random order, and -0 for "-0".
[[gnu::always_inline]] inline double with_sign(double magnitude, unsigned kind) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{kind >> 1} << 63);
}

// Of each byte, whether it may end a token: white space, and for records
// their separator too.
using token_ends = bool[256];

// What a conversion may rely on, set once for many tokens: the digit
// steps' constants, and whether binary64 division rounds to nearest here.
struct conversion_setting {
    digit_constants k;
    bool nearest_division;
};

// Whether one binary64 division or multiplication, here and now, gives the
// correctly rounded result without a trap: binary64 arithmetic without
// wider evaluation, rounding to nearest (ties to even), and inexact results
// not trapped.  Read from the processor's control register: a caller may
// have changed it.  Flush-to-zero does not matter to exact_small_decimal,
// whose operands and results are normal numbers or zero.
inline bool division_rounds_to_nearest() {
#if FLT_EVAL_METHOD != 0
    return false;
#elif defined(__wasm__)
    return true;  // WebAssembly rounds to nearest and has no traps
#elif (defined(__x86_64__) || defined(_M_X64)) && (defined(__GNUC__) || defined(__clang__))
    // MXCSR: the rounding direction in bits 13-14 (0: to nearest), the
    // inexact exception masked by bit 12.
    return (__builtin_ia32_stmxcsr() & 0x7000U) == 0x1000U;
#else
    return std::fegetround() == FE_TONEAREST;
#endif
}

// w <= 2^53 as binary64: exact in any rounding direction, and +0 for 0
// (where int64 converts in software, as on 32-bit PowerPC, 2^52 + 0 - 2^52
// is -0 when rounding downward).
[[gnu::always_inline]] inline double exact_integer(std::uint64_t w) {
#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
    return static_cast<double>(static_cast<std::int64_t>(w));  // one instruction, +0 for 0
#else
    constexpr std::uint64_t magnitude_bits = ~(std::uint64_t{1} << 63);
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(static_cast<double>(static_cast<std::int64_t>(w))) &
                                 magnitude_bits);
#endif
}

// 10^0 to 10^22 as binary64 numbers: each exact, as 5^22 < 2^53.
inline constexpr double exact_powers_of_ten[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// w * 10^q to binary64 (the magnitude of a decimal), correctly rounded, or
// false where this cannot settle it.  Where w < 2^53 and |q| <= 22, w and
// 10^|q| are both binary64 numbers exactly, and one IEEE division or
// multiplication of them is the correctly rounded result: that, where
// division_rounds_to_nearest said so (the caller's setting).  Otherwise, and
// elsewhere, decimal_to_binary64 in integers.
[[gnu::always_inline]] inline bool magnitude_of(std::uint64_t w, int q, const conversion_setting& c, double& value) {
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
    if (w <= exact_limit) {
        if (q == 0) {
            value = exact_integer(w);
            return true;
        }
        if (q >= -22 && q <= 22 && c.nearest_division) {
            const auto exact = static_cast<double>(static_cast<std::int64_t>(w));
            value = q < 0 ? exact / exact_powers_of_ten[-q] : exact * exact_powers_of_ten[q];
            return true;
        }
    }
    return decimal_to_binary64(w, q, value);
}

// The most digits of a significand that magnitude_of is asked to round:
// 10^15 < 2^53, so that all of them are its division's.  With more, whether
// w lies below 2^53 changes from token to token in no pattern that a branch
// predictor learns (shortest round-trip decimals have 16 or 17 digits), and
// a mispredicted branch costs more than the few more instructions of
// decimal_to_binary64, which rounds them all.
inline constexpr unsigned most_divided_digits = 15;

// Steps 2 and 3 of a decimal token whose digits, n of them, are read as
// w * 10^q, t just past them: its exponent, if any, added to q; the byte
// that must end it; w * 10^q rounded by magnitude_of, or by
// decimal_to_binary64 where n > most_divided_digits; the sign, as a bit.
// Sets value and returns where the token stops, at that byte, or nullptr.
[[gnu::always_inline]] inline const char* finish_decimal(const char* t, std::uint64_t w, int q, unsigned n,
                                                         unsigned kind, double& value, const token_ends& ends,
                                                         const conversion_setting& c) {
    if ((static_cast<unsigned char>(*t) | 0x20U) == 'e') {
        t = add_short_exponent(t + 1, q, c.k);
        if (t == nullptr) return nullptr;
    }
    if (!ends[static_cast<unsigned char>(*t)]) return nullptr;
    double magnitude = 0.0;
    const bool settled =
        n <= most_divided_digits ? magnitude_of(w, q, c, magnitude) : decimal_to_binary64(w, q, magnitude);
    if (!settled) return nullptr;
    value = with_sign(magnitude, kind);
    return t;
}

// A token of more than 19 digits as written, s past its sign and kind its
// sign_kinds entry: its leading zeros do not count, and up to 19 digits
// from the first that is not zero are read.  Sets value and returns where
// the token stops, or nullptr.
const char* convert_long_decimal(const char* s, unsigned kind, double& value, const token_ends& ends,
                                 const conversion_setting& c);

// The most digits a token may have as written for convert_decimal_rest:
// then w < 10^19 < 2^64.
inline constexpr unsigned most_significant_digits = 19;

// The cases of convert_decimal, below, beyond a short integer: any decimal
// token of its form, given what convert_decimal found at its start: where
// its digits begin (s, past the sign), how many digits begin it (8 where
// there are eight or more), and its sign_kinds entry.
//  1. parse the token into w * 10^q: the integer part and the fraction,
//     each a run of digits (digit_run), w the two read as one integer;
//  2. and 3. the exponent, w * 10^q rounded and the sign: finish_decimal.
// A token of more than 19 digits, which may begin with zeros that do not
// count, goes to convert_long_decimal.
[[gnu::always_inline]] inline const char* convert_decimal_rest(const char* s, unsigned leading, unsigned kind,
                                                               double& value, const token_ends& ends,
                                                               const conversion_setting& c) {
    const digit_constants& k = c.k;
    // 1. The integer part, then the fraction after a point.  Where fewer
    // than eight digits begin the token, convert_decimal has counted them;
    // one, as in every number of scientific notation, is its own value.
    std::uint64_t w = 0;
    unsigned whole = leading;
    if (leading == 1) {
        w = static_cast<unsigned char>(*s) - std::uint64_t{'0'};
    } else if (leading != 0 && leading < 8) {
        w = value_of_digits(load_eight(s), static_cast<int>(leading), k);
    } else if (leading != 0) {
        whole = digit_run(s, w, k);
    }
    const char* t = s + whole;
    unsigned fraction = 0;
    if (whole <= most_significant_digits && *t == '.') {
        std::uint64_t part = 0;
        fraction = digit_run(t + 1, part, k);
        if (whole + fraction <= most_significant_digits) w = w * powers_of_ten[fraction] + part;
        t += 1 + fraction;
    }
    if (whole + fraction > most_significant_digits) return convert_long_decimal(s, kind, value, ends, c);
    if (whole + fraction == 0) return nullptr;
    return finish_decimal(t, w, -static_cast<int>(fraction), whole + fraction, kind, value, ends, c);
}

// convert_decimal_rest out of line, for the loops that keep their
// registers for the short integers that most tokens are.
const char* convert_decimal_token(const char* s, double& value, const token_ends& ends, const conversion_setting& c);

// One decimal token at s: an optional sign, up to 19 digits with an
// optional point, an optional exponent (e or E, an optional sign, one to
// four digits), then a byte of `ends`.  Sets value to the number rounded
// correctly and returns where the token stops, at that byte.  Returns
// nullptr, value unspecified, for any other form (hexadecimal, words, no
// digits, more than 19 digits after leading zeros, a longer exponent,
// another byte after it) and for a value magnitude_of leaves alone (a
// rounding it cannot settle, a subnormal or out-of-range value), which the
// full scanner then reads.  Reads at most conversion_reach (96) bytes from
// s, which must be readable.
//
// The commonest token, an integer of up to seven digits, is taken here in
// a few word operations: below 2^53, it is its own binary64 value.  The
// others go to convert_decimal_rest, inline where whole_inline says so (the
// loops of decimals), else out of line.
template <bool whole_inline = false>
[[gnu::always_inline]] inline const char* convert_decimal(const char* s, double& value, const token_ends& ends,
                                                          const conversion_setting& c) {
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
    const char* const digits = s + (kind & 1U);
    const std::uint64_t word = load_eight(digits);
    const std::uint64_t not_digit = not_digits(word, c.k);
    // The first byte that is no digit (8 where there is none).
    const unsigned n = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    const auto first = static_cast<unsigned char>(digits[n]);
    if (!ends[first] || n == 0 || n == 8) {
        if constexpr (whole_inline) {
            return convert_decimal_rest(digits, n, kind, value, ends, c);
        } else {
            return convert_decimal_token(s, value, ends, c);
        }
    }
    // An integer of one to seven digits.
    const double magnitude = exact_integer(value_of_digits(word, static_cast<int>(n), c.k));
    const char* const stop = digits + n;
    value = with_sign(magnitude, kind);
    return stop;
}

}  // namespace parallel_lines

#endif
