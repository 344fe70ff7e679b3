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

namespace parallel_lines {

// Format constants of binary64, in one place.
struct binary64_traits {
    static constexpr int mantissa_bits = 52;  // stored fraction bits
    static constexpr int exponent_bias = 1023;
    static constexpr int max_exponent = 1023;  // largest unbiased exponent
    static constexpr int min_normal_exponent = -1022;
    // Exponent of the least subnormal, 2^-1074: every finite binary64 value
    // is an integer of at most 53 bits times a power of two no smaller than it.
    static constexpr int min_quantum_exponent = -1074;
    static constexpr std::uint64_t sign_mask = std::uint64_t{1} << 63;
    static constexpr std::uint64_t exponent_field_mask = 0x7FF0000000000000;
    static constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << mantissa_bits) - 1;
};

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
double to_binary64(extended x);

// The difference as the rules define it: a - b rounded to a 64-bit
// significand, then that value rounded to binary64.  The double rounding is
// deliberate; near a binary64 midpoint it can differ from a plain binary64
// subtraction.  Precondition: a and b are finite; the result may overflow to
// infinity.
double difference_via_64_bits(double a, double b);

// The same a - b as a plain binary64 subtraction gives it: exact, then
// rounded once to binary64 (nearest, ties to even), overflowing to infinity.
// Not part of the rules; an explanation sets it beside the difference they
// define.  Precondition: a and b are finite.
double subtract_to_binary64(double a, double b);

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

// True when x and y are the same number; +0 and -0 are the same number.
bool same_value(extended x, extended y);

// Classification by the encoding, so that no floating-point comparison is
// involved.  A negative zero is zero; a subnormal is not.
inline bool is_zero(double x) { return (std::bit_cast<std::uint64_t>(x) & ~binary64_traits::sign_mask) == 0; }
inline bool is_finite(double x) {
    return (std::bit_cast<std::uint64_t>(x) & binary64_traits::exponent_field_mask) !=
           binary64_traits::exponent_field_mask;
}

}  // namespace parallel_lines

#endif
