// The 64-bit-significand format and binary64 in integers (extended.hpp):
// exact differences, quotients and comparisons, each with one round-and-pack
// step.  It relies on no floating-point arithmetic, so no rounding mode or
// platform can change a result.
#include "decision/extended.hpp"

#include <bit>
#include <cstdint>
#include <utility>

namespace parallel_lines {
namespace {

using traits = binary64_traits;

// An unsigned 128-bit integer in two words.  It carries a significand with
// room to spare: a value (hi + lo / 2^64) * 2^exponent keeps its integer
// part in hi and, once normalized, its round bit at bit 63 of lo with the
// sticky information jammed into the bits below.
struct wide {
    std::uint64_t hi;
    std::uint64_t lo;
};

constexpr std::uint64_t top_bit = std::uint64_t{1} << 63;

wide add(wide a, wide b) {
    const std::uint64_t lo = a.lo + b.lo;
    return {a.hi + b.hi + (lo < a.lo ? 1U : 0U), lo};
}

// Precondition: a >= b.
wide subtract(wide a, wide b) { return {a.hi - b.hi - (a.lo < b.lo ? 1U : 0U), a.lo - b.lo}; }

bool is_zero(wide a) { return (a.hi | a.lo) == 0; }

int count_leading_zeros(wide a) { return a.hi != 0 ? std::countl_zero(a.hi) : 64 + std::countl_zero(a.lo); }

// Precondition: 0 <= n < 128.
wide shift_left(wide a, int n) {
    if (n == 0) return a;
    if (n >= 64) return {a.lo << (n - 64), 0};
    return {(a.hi << n) | (a.lo >> (64 - n)), a.lo << n};
}

// Returns a shifted right by n >= 0 bits, with every bit shifted out ORed
// ("jammed") into bit 0, so that a non-zero tail is never lost.
wide shift_right_jam(wide a, int n) {
    if (n == 0) return a;
    if (n < 64) {
        const bool lost = (a.lo << (64 - n)) != 0;
        return {a.hi >> n, (a.hi << (64 - n)) | (a.lo >> n) | (lost ? 1U : 0U)};
    }
    if (n < 128) {
        const bool lost = (n == 64 ? 0 : a.hi << (128 - n)) != 0 || a.lo != 0;
        return {0, (n == 64 ? a.hi : a.hi >> (n - 64)) | (lost ? 1U : 0U)};
    }
    return {0, is_zero(a) ? 0U : 1U};
}

// A finite binary64 value as an integer times a power of two:
// (-1)^negative * significand * 2^exponent with significand < 2^53.
struct decoded {
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
};

decoded decode_binary64(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const bool negative = (bits & traits::sign_mask) != 0;
    const auto field = static_cast<std::int32_t>((bits & traits::exponent_field_mask) >> traits::mantissa_bits);
    const std::uint64_t fraction = bits & traits::mantissa_mask;
    if (field == 0) return {negative, traits::min_quantum_exponent, fraction};  // zero or subnormal
    return {negative, field - traits::exponent_bias - traits::mantissa_bits,
            fraction | (std::uint64_t{1} << traits::mantissa_bits)};
}

// The one round-and-pack step of the 64-bit format.  Rounds
// (w.hi + w.lo / 2^64) * 2^exponent to nearest, ties to even, where w.lo
// holds the round bit at bit 63 and a jammed sticky bit below it.
// Precondition: bit 63 of w.hi is set.  A carry out of the significand
// (all ones rounded up) becomes 2^63 at the next exponent.
extended round_to_64_bits(bool negative, std::int32_t exponent, wide w) {
    std::uint64_t significand = w.hi;
    if (w.lo > top_bit || (w.lo == top_bit && (significand & 1U) != 0)) {
        if (significand == ~std::uint64_t{0}) {
            significand = top_bit;
            ++exponent;
        } else {
            ++significand;
        }
    }
    return {negative, exponent, significand};
}

// A result before its rounding: (-1)^negative * (w.hi + w.lo / 2^64) *
// 2^exponent, with bit 63 of w.hi set, w.lo holding the round bit at bit 63
// and a jammed sticky bit below it; or a zero of the given sign, all words 0.
struct unrounded {
    bool negative;
    std::int32_t exponent;
    wide w;
};

// a - b, exact but for a sticky bit.  Precondition: a and b are finite.
// An exact zero result is +0, except (-0) - (+0) which is -0.
unrounded difference_exactly(double a, double b) {
    // 1. Decode; a - b is a + (-b).
    decoded x = decode_binary64(a);
    decoded y = decode_binary64(b);
    y.negative = !y.negative;
    if (x.significand == 0 && y.significand == 0) {
        // Exact zero from zeros: negative only when both addends are -0.
        return {x.negative && y.negative, 0, {0, 0}};
    }
    if (x.significand == 0 || y.significand == 0) {
        // One operand is zero: the other is the exact result, at most 53 bits.
        const decoded& only = x.significand != 0 ? x : y;
        const int shift = std::countl_zero(only.significand);
        return {only.negative, only.exponent - shift, {only.significand << shift, 0}};
    }

    // The common case: exponents at most 10 apart.  Both operands are then
    // integers of at most 63 bits (53 shifted by up to 10) times 2^low, and
    // their sum or difference fits in one word, exactly.
    constexpr int reach = 63 - traits::mantissa_bits - 1;
    const std::int32_t low = x.exponent < y.exponent ? x.exponent : y.exponent;
    if (x.exponent - low <= reach && y.exponent - low <= reach) {
        const std::uint64_t m = x.significand << (x.exponent - low);
        const std::uint64_t n = y.significand << (y.exponent - low);
        bool negative = x.negative;
        std::uint64_t exact = 0;
        if (x.negative == y.negative) {
            exact = m + n;  // below 2^64: each is below 2^63
        } else if (m >= n) {
            exact = m - n;
        } else {
            exact = n - m;
            negative = !negative;
        }
        if (exact == 0) return {false, 0, {0, 0}};  // x - x is +0 when rounding to nearest
        const int shift = std::countl_zero(exact);
        return {negative, low - shift, {exact << shift, 0}};
    }

    // 2. Align.  Each significand is placed with its leading bit at bit 126:
    // bit 127 stays free for the carry of an addition.  The smaller operand
    // is shifted right by the exponent gap with jamming.  Bits are lost only
    // when the gap exceeds 74 (a 53-bit significand spans bits 74..126), and
    // then the exact result keeps its leading bit at 125 or above, so the
    // normalization below moves the jammed bit by at most two places and it
    // stays far below the round bit: it acts purely as sticky information.
    const int shift_x = std::countl_zero(x.significand) - 1;
    const int shift_y = std::countl_zero(y.significand) - 1;
    wide big{x.significand << shift_x, 0};
    wide small{y.significand << shift_y, 0};
    std::int32_t big_exponent = x.exponent - shift_x;
    std::int32_t small_exponent = y.exponent - shift_y;
    bool negative = x.negative;
    const bool same_sign = x.negative == y.negative;
    if (small_exponent > big_exponent || (small_exponent == big_exponent && small.hi > big.hi)) {
        std::swap(big, small);
        std::swap(big_exponent, small_exponent);
        negative = y.negative;
    }
    small = shift_right_jam(small, big_exponent - small_exponent);

    // 3. Add or subtract exactly; |big| >= |small| keeps the difference
    // non-negative.
    const wide sum = same_sign ? add(big, small) : subtract(big, small);
    if (is_zero(sum)) return {false, 0, {0, 0}};  // x - x is +0 when rounding to nearest

    // 4. Normalize.
    const int shift = count_leading_zeros(sum);
    return {negative, big_exponent - shift, shift_left(sum, shift)};
}

// n / d with the significands of both brought to [2^52, 2^53) and ordered so
// that 1 <= dividend / divisor < 2; n / d = dividend / divisor * 2^exponent.
struct division {
    bool negative;
    bool zero;
    std::int32_t exponent;
    std::uint64_t dividend;
    std::uint64_t divisor;
};

// Preconditions: n and d are finite, d is not zero.
division prepare_division(double n, double d) {
    const decoded num = decode_binary64(n);
    const decoded den = decode_binary64(d);
    const bool negative = num.negative != den.negative;
    if (num.significand == 0) return {negative, true, 0, 0, 1};
    const int shift_num = std::countl_zero(num.significand) - (63 - traits::mantissa_bits);
    const int shift_den = std::countl_zero(den.significand) - (63 - traits::mantissa_bits);
    std::uint64_t dividend = num.significand << shift_num;
    const std::uint64_t divisor = den.significand << shift_den;
    std::int32_t exponent = (num.exponent - shift_num) - (den.exponent - shift_den);
    if (dividend < divisor) {
        dividend <<= 1;  // now 1 <= dividend / divisor < 2
        --exponent;
    }
    return {negative, false, exponent, dividend, divisor};
}

// The round bit and the jammed sticky bit of a quotient whose 64 bits left
// `remainder` (below the divisor): the next bit is 1 when twice the
// remainder reaches the divisor, and whatever is left after it is sticky.
// Twice the remainder fits: the divisor is below 2^53.
std::uint64_t tail_of(std::uint64_t remainder, std::uint64_t divisor) {
    std::uint64_t tail = 0;
    remainder <<= 1;
    if (remainder >= divisor) {
        tail = top_bit;
        remainder -= divisor;
    }
    if (remainder != 0) tail |= 1U;
    return tail;
}

// n / d to 64 bits with its round bit and a sticky bit, by long division in
// digits of up to 11 bits.  The remainder stays below the divisor, under
// 2^53, so a remainder shifted by 11 still fits in 64 bits and each digit
// costs one hardware division.  The leading 1 and 63 more bits make the
// 64-bit significand.  Preconditions: n and d are finite, d is not zero.
// The sign of a zero quotient is the exclusive or of the signs.
unrounded quotient_by_digits(double n, double d) {
    const division q = prepare_division(n, d);
    if (q.zero) return {q.negative, 0, {0, 0}};
    constexpr int digit_bits = 63 - traits::mantissa_bits;
    std::uint64_t quotient = 1;
    std::uint64_t remainder = q.dividend - q.divisor;
    for (int bits_left = 63; bits_left > 0; bits_left -= digit_bits) {
        const int step = bits_left < digit_bits ? bits_left : digit_bits;
        remainder <<= step;
        quotient = (quotient << step) | (remainder / q.divisor);
        remainder %= q.divisor;
    }
    return {q.negative, q.exponent - 63, {quotient, tail_of(remainder, q.divisor)}};
}

// The same quotient in one division of 128 by 64 bits, where the compiler
// offers the type (on x86-64 the library's routine comes down to one divq):
// dividend * 2^63 / divisor lies in [2^63, 2^64), so the quotient is the
// whole 64-bit significand at once and the remainder stays below the divisor.
unrounded quotient_exactly(double n, double d) {
#ifdef __SIZEOF_INT128__
    const division q = prepare_division(n, d);
    if (q.zero) return {q.negative, 0, {0, 0}};
    __extension__ using uint128 = unsigned __int128;
    const uint128 wide_dividend = static_cast<uint128>(q.dividend) << 63;
    const auto quotient = static_cast<std::uint64_t>(wide_dividend / q.divisor);
    // The remainder is below 2^64, so the low words alone give it.
    const std::uint64_t remainder = static_cast<std::uint64_t>(wide_dividend) - quotient * q.divisor;
    return {q.negative, q.exponent - 63, {quotient, tail_of(remainder, q.divisor)}};
#else
    return quotient_by_digits(n, d);
#endif
}

// Rounds once to a 64-bit significand.  (A quotient whose divisor is not a
// power of two leaves a remainder that never makes an exact tie; the general
// step handles it anyway.)
extended to_64_bits(const unrounded& u) {
    if (is_zero(u.w)) return {u.negative, 0, 0};
    return round_to_64_bits(u.negative, u.exponent, u.w);
}

// Rounds once to binary64.  The low word is jammed into bit 0 of the high
// one: binary64 keeps at most 53 of its 64 bits, so the round bit lies at
// bit 10 or above and bit 0 is pure sticky information, and the one rounding
// of to_binary64 is the correct rounding of the whole value.
double to_binary64_once(const unrounded& u) {
    return to_binary64({u.negative, u.exponent, u.w.hi | (u.w.lo != 0 ? 1U : 0U)});
}

// |x * y| as a 128-bit integer times a power of two, normalized so that bit
// 127 is set; a zero product has all words 0.
struct magnitude {
    std::int32_t exponent;
    wide w;
};

magnitude product_magnitude(const decoded& x, const decoded& y) {
    const std::uint64_t high = multiply_high(x.significand, y.significand);  // < 2^106: exact
    const wide p{high, x.significand * y.significand};
    if (is_zero(p)) return {0, {0, 0}};
    const int shift = count_leading_zeros(p);
    return {x.exponent + y.exponent - shift, shift_left(p, shift)};
}

}  // namespace

extended subtract_to_64_bits(double a, double b) { return to_64_bits(difference_exactly(a, b)); }

double subtract_to_binary64(double a, double b) { return to_binary64_once(difference_exactly(a, b)); }

extended divide_to_64_bits(double n, double d) { return to_64_bits(quotient_exactly(n, d)); }

extended divide_to_64_bits_by_digits(double n, double d) { return to_64_bits(quotient_by_digits(n, d)); }

double divide_to_binary64(double n, double d) { return to_binary64_once(quotient_exactly(n, d)); }

slope_relation compare_slopes(double n1, double d1, double n2, double d2) {
    // n1 / d1 = n2 / d2 exactly when n1 * d2 = n2 * d1, since d1 and d2 are
    // not zero; and the products stand in the ratio of the slopes,
    // (n1 * d2) / (n2 * d1) = (n1 / d1) / (n2 / d2).
    const decoded a = decode_binary64(n1), b = decode_binary64(d2);
    const decoded c = decode_binary64(n2), d = decode_binary64(d1);
    const magnitude p = product_magnitude(a, b);
    const magnitude q = product_magnitude(c, d);
    const bool p_zero = is_zero(p.w), q_zero = is_zero(q.w);
    if (p_zero || q_zero) {
        // A zero slope against a non-zero one: no 64-bit rounding of a
        // non-zero quotient is zero.
        return p_zero && q_zero ? slope_relation::equal : slope_relation::far;
    }
    if ((a.negative != b.negative) != (c.negative != d.negative)) return slope_relation::far;
    if (p.exponent == q.exponent && p.w.hi == q.w.hi && p.w.lo == q.w.lo) return slope_relation::equal;

    // Two slopes with the same 64-bit rounding r lie within half a unit of
    // r's last place on either side of it, so they differ by at most
    // 2^-62 of the larger.  Products with leading bits two or more places
    // apart differ by a factor above 2.  Otherwise bring the one with the
    // smaller exponent to the other's (a shift of one) and compare the high
    // words, each the floor of its product over 2^64: a gap of g in them means
    // the products differ by more than (g - 1) * 2^64, of a product below
    // 2^128, and g >= 9 makes that more than 2^-61 of the larger.
    const std::int64_t gap = std::int64_t{p.exponent} - q.exponent;
    if (gap > 1 || gap < -1) return slope_relation::far;
    std::uint64_t high_p = p.w.hi, high_q = q.w.hi;
    if (gap == 1) high_q >>= 1;
    if (gap == -1) high_p >>= 1;
    const std::uint64_t distance = high_p > high_q ? high_p - high_q : high_q - high_p;
    return distance >= 9 ? slope_relation::far : slope_relation::near;
}

double difference_via_64_bits_in_general(double a, double b) { return to_binary64(subtract_to_64_bits(a, b)); }

bool same_value(extended x, extended y) {
    if (x.significand == 0 && y.significand == 0) return true;
    return x.negative == y.negative && x.exponent == y.exponent && x.significand == y.significand;
}

}  // namespace parallel_lines
