// Exact arithmetic for the parallelism rules, done in integers.
//
// The rules name two formats: binary64 for coordinates and differences, and
// an extended format with a 64-bit significand (the x87 80-bit layout) for
// the exact intermediate of each difference and for the two slopes.  Nothing
// here uses floating-point arithmetic, `long double` or the FPU control word:
// every result is decoded to integers, computed exactly, and rounded by one
// round-and-pack step, so the answers are the same on every platform and
// with every compiler flag.
#ifndef PARALLEL_LINES_EXTENDED_HPP
#define PARALLEL_LINES_EXTENDED_HPP

#include <bit>
#include <cstdint>

#include "common/binary64_format.hpp"

namespace parallel_lines {

// A value of the 64-bit-significand format with an exponent of unbounded
// range: (-1)^negative * significand * 2^exponent.
//
// Invariant: significand is either 0 (the value is a zero of the given sign)
// or has bit 63 set, so every non-zero value has exactly one representation.
// The exponent range needed here is small: the quotient of two finite
// binary64 values lies within 2^+-2100, far inside both int32 and the
// 15-bit exponent of the x87 format.
struct extended {
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
};

// Returns a - b computed exactly and rounded once to a 64-bit significand
// (nearest, ties to even).  Precondition: a and b are finite.
// An exact zero result is +0, except (-0) - (+0) which is -0.
extended subtract_to_64_bits(double a, double b);

// Returns n / d rounded once to a 64-bit significand (nearest, ties to even),
// with no bound on the exponent.  Preconditions: n and d are finite, d is
// not zero.  The sign of a zero quotient is the exclusive or of the signs.
extended divide_to_64_bits(double n, double d);

// Returns x rounded to binary64: nearest, ties to even, gradual underflow,
// and overflow to infinity, all judged on the 64-bit value itself.
inline double to_binary64(extended x);

// The difference as the rules define it: a - b rounded to a 64-bit
// significand, then that value rounded to binary64.  The double rounding is
// deliberate; near a binary64 midpoint it can differ from a plain binary64
// subtraction.  Precondition: a and b are finite; the result may overflow to
// infinity.
inline double difference_via_64_bits(double a, double b);

// The same difference by the general path alone, for any finite operands:
// what difference_via_64_bits falls back on where the one-word shortcut
// below does not apply, and the reference the tests hold that shortcut to.
double difference_via_64_bits_in_general(double a, double b);

// The same a - b as a plain binary64 subtraction gives it: exact, then
// rounded once to binary64 (nearest, ties to even), overflowing to infinity.
// Not part of the rules; an explanation sets it beside the difference they
// define.  Precondition: a and b are finite.
double subtract_to_binary64(double a, double b);

// n / d by long division in digits of 11 bits, one hardware division of
// 64 by 64 bits each: what divide_to_64_bits does where the compiler offers
// no 128-bit type, and the tests' reference for its one wide division
// elsewhere.  Same preconditions and result as divide_to_64_bits.
extended divide_to_64_bits_by_digits(double n, double d);

// The same n / d as a plain binary64 division gives it: exact, then rounded
// once to binary64.  Not part of the rules; an explanation shows it as the
// slope's approximate value and as what a binary64 comparison would see.
// Preconditions: n and d are finite, d is not zero.
double divide_to_binary64(double n, double d);

// How two exact slopes n1 / d1 and n2 / d2 stand to each other.
enum class slope_relation {
    equal,  // exactly equal: their 64-bit roundings are equal too
    near,   // different, but close enough that their 64-bit roundings may be equal
    far,    // so far apart (relatively more than 2^-61) that their 64-bit roundings differ
};

// Compares n1 / d1 with n2 / d2 exactly, through the cross products n1 * d2
// and n2 * d1 of the 53-bit significands, without dividing.
// Preconditions: all four are finite, d1 and d2 are not zero.
slope_relation compare_slopes(double n1, double d1, double n2, double d2);

// The high word of the exact 128-bit product of a and b; the low word is
// a * b as the unsigned words wrap.
inline std::uint64_t multiply_high(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
    // One multiply instruction where the compiler offers the type.
    __extension__ using uint128 = unsigned __int128;
    return static_cast<std::uint64_t>((static_cast<uint128>(a) * b) >> 64);
#else
    // Schoolbook on 32-bit halves: each partial product fits in 64 bits.
    constexpr std::uint64_t half = 0xFFFFFFFF;
    const std::uint64_t a0 = a & half, a1 = a >> 32, b0 = b & half, b1 = b >> 32;
    const std::uint64_t low = a0 * b0, middle1 = a1 * b0, middle2 = a0 * b1;
    const std::uint64_t carry = ((low >> 32) + (middle1 & half) + (middle2 & half)) >> 32;
    return a1 * b1 + (middle1 >> 32) + (middle2 >> 32) + carry;
#endif
}

// True when x and y are the same number; +0 and -0 are the same number.
bool same_value(extended x, extended y);

// Classification by the encoding, so that no floating-point comparison is
// involved.  A negative zero is zero; a subnormal is not.
inline bool is_zero(double x) { return (std::bit_cast<std::uint64_t>(x) & ~binary64_traits::sign_mask) == 0; }
inline bool is_finite(double x) {
    return (std::bit_cast<std::uint64_t>(x) & binary64_traits::exponent_field_mask) !=
           binary64_traits::exponent_field_mask;
}

// ---- Inline definitions: the round-and-pack step and the difference ---------

// Rounds a 64-bit significand with bit 63 set to its top 53 bits, nearest,
// ties to even: the result lies in [2^52, 2^53], 2^53 when the rounding
// carried out of the 53 bits.  The comparisons are added rather than
// branched on: the bits below the quantum are as good as random.
inline std::uint64_t round_to_53_bits(std::uint64_t significand) {
    constexpr int dropped = 63 - binary64_traits::mantissa_bits;
    constexpr std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    const std::uint64_t rest = significand & ((std::uint64_t{1} << dropped) - 1);
    const std::uint64_t kept = significand >> dropped;
    return kept + (static_cast<std::uint64_t>(rest > half) | (static_cast<std::uint64_t>(rest == half) & kept & 1U));
}

inline double to_binary64(extended x) {
    using traits = binary64_traits;
    constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;
    const std::uint64_t sign = x.negative ? traits::sign_mask : 0;
    if (x.significand == 0) return std::bit_cast<double>(sign);

    // The leading bit of the significand weighs 2^top.
    const std::int64_t top = std::int64_t{x.exponent} + 63;
    if (top > traits::max_exponent) return std::bit_cast<double>(sign | traits::exponent_field_mask);

    std::uint64_t biased = 0;
    std::uint64_t kept = 0;
    if (top >= traits::min_normal_exponent) {
        biased = static_cast<std::uint64_t>(top - traits::min_normal_exponent);
        kept = round_to_53_bits(x.significand);
    } else {
        // A subnormal result has its quantum fixed at 2^-1074, so more bits
        // go: at least 12.
        const std::int64_t drop = std::int64_t{traits::min_quantum_exponent} - x.exponent;
        if (drop < 64) {
            const std::uint64_t rest = x.significand & ((std::uint64_t{1} << drop) - 1);
            const std::uint64_t subnormal_half = std::uint64_t{1} << (drop - 1);
            kept = x.significand >> drop;
            kept += static_cast<std::uint64_t>(rest > subnormal_half) |
                    (static_cast<std::uint64_t>(rest == subnormal_half) & kept & 1U);
        } else if (drop == 64) {
            // Only a value above half the least subnormal rounds up to it;
            // the tie goes to the even zero.  With a larger drop the value
            // is below half the least subnormal, and kept stays zero.
            kept = x.significand > top_bit ? 1U : 0U;
        }
    }

    // kept carries the implicit bit at bit 52 for a normal result, so adding
    // rather than ORing lets a rounding carry step into the exponent field:
    // the largest subnormal rounds up to the least normal, and the largest
    // finite binade rounds up to infinity.
    return std::bit_cast<double>(sign | ((biased << traits::mantissa_bits) + kept));
}

// A normal binary64 number or a zero, unpacked:
// (-1)^sign * significand * 2^(biased - 1075), where biased is the
// exponent field and significand lies in [2^52, 2^53), or is 0 for a zero.
struct unpacked {
    std::uint64_t sign;  // 0 or 1
    std::int32_t biased;
    std::uint64_t significand;
};

inline double pack(const unpacked& u) {
    using traits = binary64_traits;
    // The implicit bit of the significand adds the last 1 to the field.
    const std::uint64_t magnitude =
        u.significand == 0 ? 0 : (static_cast<std::uint64_t>(u.biased - 1) << traits::mantissa_bits) + u.significand;
    return std::bit_cast<double>((u.sign << 63) | magnitude);
}

// The one-word shortcut of the difference x - y of two binary64 encodings.
//
// A finite binary64 value is m * 2^(e - 1075) with m < 2^53 and e its
// biased exponent (a subnormal counts as e = 1, without the implicit bit).
// When the exponents are at most 9 apart, both are integers below
// 2^(53 + 9) = 2^62 times 2^(low - 1075), low the smaller exponent; their
// difference is then below 2^63 in magnitude and fits a word exactly.  A
// value of at most 63 bits needs no rounding to 64 bits, so the rules'
// double rounding is the single rounding of that word to binary64.  A zero
// operand leaves the other as the exact difference.  Questions of similar
// magnitudes, integers and most real data among them, take this path.
//
// Returns true and sets `out` when the difference is had this way and is a
// normal number or a zero; false when an operand is not finite, the
// exponents are far apart, or the difference is subnormal or overflows:
// the general path forms those.
inline bool difference_in_one_word(std::uint64_t x, std::uint64_t y, unpacked& out) {
    using traits = binary64_traits;
    constexpr int max_exponent_gap = 9;  // 53 + 9 bits each, 63 with the sign of the difference
    constexpr int field_of_infinity = 0x7FF;
    constexpr std::uint64_t implicit = std::uint64_t{1} << traits::mantissa_bits;
    const auto field_x = static_cast<int>((x & traits::exponent_field_mask) >> traits::mantissa_bits);
    const auto field_y = static_cast<int>((y & traits::exponent_field_mask) >> traits::mantissa_bits);
    if (field_x == field_of_infinity || field_y == field_of_infinity) return false;
    const std::uint64_t sign_x = x >> 63, sign_y = y >> 63;

    const bool zero_x = (x << 1) == 0, zero_y = (y << 1) == 0;
    if (zero_x || zero_y) {
        // x - 0 is x and 0 - y is -y; of two zeros only (-0) - (+0) is -0.
        if (zero_x && zero_y) {
            out = {sign_x & ~sign_y, 0, 0};
        } else if (zero_y) {
            out = {sign_x, field_x, (x & traits::mantissa_mask) | implicit};
        } else {
            out = {sign_y ^ 1U, field_y, (y & traits::mantissa_mask) | implicit};
        }
        return (zero_y ? field_x : field_y) != 0 || (zero_x && zero_y);  // a subnormal goes the general way
    }

    const int exponent_x = field_x + (field_x == 0 ? 1 : 0);
    const int exponent_y = field_y + (field_y == 0 ? 1 : 0);
    if (static_cast<unsigned>(exponent_x - exponent_y + max_exponent_gap) > 2 * max_exponent_gap) return false;
    const int low = exponent_x < exponent_y ? exponent_x : exponent_y;

    // Signs are applied as two's complement masks rather than branched on:
    // in real data they are as good as random.  All in unsigned words, whose
    // wrap-around is the two's complement arithmetic wanted.
    const std::uint64_t m = ((x & traits::mantissa_mask) | (field_x != 0 ? implicit : 0)) << (exponent_x - low);
    const std::uint64_t n = ((y & traits::mantissa_mask) | (field_y != 0 ? implicit : 0)) << (exponent_y - low);
    const std::uint64_t exact = ((m ^ (0 - sign_x)) + sign_x) - ((n ^ (0 - sign_y)) + sign_y);
    const std::uint64_t negative = exact >> 63;
    const std::uint64_t magnitude = (exact ^ (0 - negative)) + negative;
    if (magnitude == 0) {
        out = {0, 0, 0};  // x - x is +0
        return true;
    }

    // Round to 53 bits; a carry out of them moves up one binade.
    const int shift = std::countl_zero(magnitude);
    std::uint64_t significand = round_to_53_bits(magnitude << shift);
    const std::uint64_t carry = significand >> (traits::mantissa_bits + 1);
    significand >>= carry;
    // The leading bit of the magnitude, at 63 - shift, weighs
    // 2^(63 - shift + low - 1075), so the biased exponent is low + 11 - shift.
    const int biased = low + (63 - traits::mantissa_bits) - shift + static_cast<int>(carry);
    out = {negative, biased, significand};
    return biased > 0 && biased < field_of_infinity;
}

// The same for two doubles, packed: true with `out` set when the shortcut
// applies.
inline bool difference_in_one_word(double a, double b, double& out) {
    unpacked d{};
    if (!difference_in_one_word(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b), d)) return false;
    out = pack(d);
    return true;
}

inline double difference_via_64_bits(double a, double b) {
    double d = 0;
    return difference_in_one_word(a, b, d) ? d : difference_via_64_bits_in_general(a, b);
}

}  // namespace parallel_lines

#endif
