// Generators of hard questions, one per class of difficulty, and the
// hardware oracle that defines their answers: the x87 64-bit-significand
// format, where the platform has it as `long double`.  Used by the
// differential test and by the generator of the committed test vectors.
#ifndef PARALLEL_LINES_HARD_CASES_HPP
#define PARALLEL_LINES_HARD_CASES_HPP

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>

#include "check.hpp"
#include "decision/decision.hpp"
#include "decision/extended.hpp"

namespace hard_cases {

using check::binary64;
using parallel_lines::answer;
using parallel_lines::coordinates;
using parallel_lines::extended;

// ---- The hardware oracle ------------------------------------------------

constexpr bool hardware_has_64_bit_format = std::numeric_limits<long double>::digits == 64;

inline extended from_hardware(long double x);
inline long double hardware_difference_64(double a, double b);
inline long double hardware_quotient(double n, double d);

// Results of the 64-bit format known from x87 hardware: ties of a
// difference, which must go to the even neighbour, and results that an
// emulated FPU (qemu's m68k) has been seen to round one unit off.
struct known_result {
    const char* what;
    bool divide;  // a / b, or a - b
    double a, b;
    extended expected;
};

inline constexpr known_result known_results[] = {
    {"1 - -2^-64, a tie, to even", false, 1.0, -0x1p-64, {false, -63, 0x8000000000000000}},
    {"1 - -3 * 2^-64, a tie, to even", false, 1.0, -0x1.8p-63, {false, -63, 0x8000000000000002}},
    {"1 / 3", true, 1.0, 3.0, {false, -65, 0xaaaaaaaaaaaaaaab}},
    {"1 / 0x1.1a39ac8a6192cp+116", true, 1.0, 0x1.1a39ac8a6192cp+116, {false, -180, 0xe8362eafd266c61b}},
    // The exact difference has a tail 53 places down that decides the round bit.
    {"0x1.c37bc5e883149p-871 - 0x1.000970f06773ap-924",
     false,
     0x1.c37bc5e883149p-871,
     0x1.000970f06773ap-924,
     {false, -934, 0xe1bde2f4418a4400}},
};

// Where the hardware is no oracle, why; empty where it is.  Only the x87
// unit is trusted: m68k's FPU has the same format, but qemu's emulation of
// it rounds some results one unit off, and does so only after other
// operations have run, so that no check at start can vouch for it.  The
// x87 unit must compute at 64 bits (some systems set it to 53) and round
// the known results right.
inline std::string oracle_unavailable() {
#if !defined(__i386__) && !defined(__x86_64__)
    return "the oracle is the x87 unit, and this is no x86 processor";
#else
    if constexpr (!hardware_has_64_bit_format) {
        return "long double has no 64-bit significand here";
    } else {
        volatile long double one = 1;
        if (one + std::ldexp(1.0L, -63) == one) return "the hardware computes at less than 64 bits here";
        for (const known_result& k : known_results) {
            const volatile double a = k.a, b = k.b;  // computed at run time, by the hardware
            const extended got = from_hardware(k.divide ? hardware_quotient(a, b) : hardware_difference_64(a, b));
            if (!check::identical(got, k.expected)) {
                return std::string("the hardware 64-bit format rounds ") + k.what + " to " + check::hex(got) +
                       ", not " + check::hex(k.expected);
            }
        }
        return {};
    }
#endif
}

inline bool oracle_available() { return oracle_unavailable().empty(); }

inline extended from_hardware(long double x) {
    if (x == 0) return {std::signbit(x), 0, 0};
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(x), &exponent);  // [1/2, 1), 64 bits
    return {std::signbit(x), exponent - 64, static_cast<std::uint64_t>(std::ldexp(fraction, 64))};
}

inline long double hardware_difference_64(double a, double b) {
    return static_cast<long double>(a) - static_cast<long double>(b);
}

inline double hardware_difference(double a, double b) { return static_cast<double>(hardware_difference_64(a, b)); }

inline long double hardware_quotient(double n, double d) {
    return static_cast<long double>(n) / static_cast<long double>(d);
}

// Plain binary64 subtraction, rounded once: the hardware's own where double
// expressions are evaluated in binary64; elsewhere (x87 registers) fma,
// which rounds once.  (MinGW's fma is not correctly rounded near the
// subnormal range, so it is not the first choice.)
inline double plain_difference(double a, double b) {
#if FLT_EVAL_METHOD == 0
    return a - b;
#else
    return std::fma(a, 1.0, -b);
#endif
}

// Plain binary64 division, rounded once, where double expressions are
// evaluated in binary64; elsewhere (x87 registers) by the division at 64
// bits and a second rounding, which may differ, so there the check of the
// plain quotient is left out.
inline double plain_quotient(double n, double d) {
#if FLT_EVAL_METHOD == 0
    return n / d;
#else
    return parallel_lines::divide_to_binary64(n, d);
#endif
}

inline answer hardware_decide(const coordinates& c) {
    const double d[4] = {hardware_difference(c[2], c[0]), hardware_difference(c[3], c[1]),
                         hardware_difference(c[6], c[4]), hardware_difference(c[7], c[5])};
    for (double x : d) {
        if (!std::isfinite(x)) return answer::difference_overflow;
    }
    if (d[0] != 0 && d[2] != 0) {
        return hardware_quotient(d[1], d[0]) == hardware_quotient(d[3], d[2]) ? answer::yes : answer::no;
    }
    return d[0] == 0 && d[2] == 0 ? answer::yes : answer::no;
}

// Compares every step of one question with the hardware: the four
// differences (at 64 bits and in binary64), the two slopes where they are
// formed, and the answer.  Returns a description of the first step that
// differs, with its numbers in hexfloat, or an empty string.
inline std::string first_mismatch(const coordinates& c) {
    using check::hex;
    using check::identical;
    constexpr unsigned operands[4][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}};
    double d[4];
    for (unsigned i = 0; i < 4; ++i) {
        const double a = c[operands[i][0]], b = c[operands[i][1]];
        const extended wide = parallel_lines::subtract_to_64_bits(a, b);
        const extended expected_wide = from_hardware(hardware_difference_64(a, b));
        if (!identical(wide, expected_wide)) {
            return hex(a) + " - " + hex(b) + " at 64 bits: " + hex(wide) + ", hardware " + hex(expected_wide);
        }
        d[i] = parallel_lines::difference_via_64_bits(a, b);
        const double expected = hardware_difference(a, b);
        if (!check::same_bits(d[i], expected)) {
            return hex(a) + " - " + hex(b) + ": " + hex(d[i]) + ", hardware " + hex(expected);
        }
        const double plain = parallel_lines::subtract_to_binary64(a, b);
        if (!check::same_bits(plain, plain_difference(a, b))) {
            return hex(a) + " - " + hex(b) + " rounded once: " + hex(plain) + ", hardware " +
                   hex(plain_difference(a, b));
        }
    }
    extended slopes[2]{};
    bool formed = true;
    for (unsigned i = 0; i < 4; i += 2) {
        if (!std::isfinite(d[i]) || !std::isfinite(d[i + 1]) || d[i] == 0) {
            formed = false;
            continue;
        }
        const extended got = parallel_lines::divide_to_64_bits(d[i + 1], d[i]);
        const extended expected = from_hardware(hardware_quotient(d[i + 1], d[i]));
        if (!identical(got, expected)) {
            return hex(d[i + 1]) + " / " + hex(d[i]) + ": " + hex(got) + ", hardware " + hex(expected);
        }
        const double plain = parallel_lines::divide_to_binary64(d[i + 1], d[i]);
        if (!check::same_bits(plain, plain_quotient(d[i + 1], d[i]))) {
            return hex(d[i + 1]) + " / " + hex(d[i]) + " rounded once: " + hex(plain) + ", hardware " +
                   hex(plain_quotient(d[i + 1], d[i]));
        }
        slopes[i / 2] = got;
    }
    // The shortcuts of the decision: an exact comparison that calls the
    // slopes equal or far apart must agree with their 64-bit values.
    if (formed) {
        const auto relation = parallel_lines::compare_slopes(d[1], d[0], d[3], d[2]);
        const bool same = parallel_lines::same_value(slopes[0], slopes[1]);
        if ((relation == parallel_lines::slope_relation::equal && !same) ||
            (relation == parallel_lines::slope_relation::far && same)) {
            return hex(d[1]) + " / " + hex(d[0]) + " against " + hex(d[3]) + " / " + hex(d[2]) +
                   ": the exact comparison says " + std::to_string(static_cast<int>(relation)) +
                   ", the 64-bit slopes are " + (same ? "equal" : "different");
        }
    }
    const answer got = parallel_lines::decide(c);
    const answer expected = hardware_decide(c);
    parallel_lines::reasoning steps{};
    const answer every_step = parallel_lines::explain(c, steps);
    if (got != expected || every_step != expected) {
        std::string text = "question";
        for (double x : c) text.append(" ").append(hex(x));
        return text + ": answer " + std::to_string(static_cast<int>(got)) + ", with every step " +
               std::to_string(static_cast<int>(every_step)) + ", hardware " +
               std::to_string(static_cast<int>(expected));
    }
    return {};
}

// ---- Generators -----------------------------------------------------------

// A question, and whether it belongs to the class its generator aims at.
struct hard_case {
    coordinates question;
    bool member;
};

class source {
  public:
    explicit source(std::uint64_t seed) : rng_(seed) {}
    std::uint64_t bits(int n) { return n == 0 ? 0 : rng_() >> (64 - n); }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + rng_() % (high - low + 1); }
    bool coin() { return (rng_() & 1U) != 0; }
    // A finite binary64, every exponent equally likely.
    double finite() { return binary64(coin(), static_cast<unsigned>(between(0, 2046)), bits(52)); }

  private:
    std::mt19937_64 rng_;
};

// Class 1: a - b where rounding to 64 bits lands exactly on a binary64
// midpoint that the exact difference misses, so the double rounding decides
// differently from a plain binary64 subtraction.  b is half an ulp of a,
// nudged by less than half the 64-bit quantum.  The question compares the
// slope 1/(a - b) with 1/w, where w is either the double-rounded difference
// or the plain one, so that the answer pins the difference to the bit.
inline hard_case double_rounding_difference(source& s) {
    const auto biased = static_cast<unsigned>(s.between(60, 2040));
    const double a = binary64(s.coin(), biased, s.bits(52));
    const std::uint64_t nudge = s.between(1, (std::uint64_t{1} << 40) - 1);
    const double b = s.coin() ? binary64(s.coin(), biased - 53, nudge)                              // half ulp + nudge
                              : binary64(s.coin(), biased - 54, (std::uint64_t{1} << 52) - nudge);  // half ulp - nudge
    const double twice = hardware_difference(a, b);
    const double once = plain_difference(a, b);
    return {{b, 0, a, 1, 0, 0, s.coin() ? twice : once, 1}, !check::same_bits(twice, once)};
}

// The inverse of a modulo m > 1, where gcd(a, m) = 1, by Euclid's algorithm.
inline std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t m) {
    std::int64_t old_r = static_cast<std::int64_t>(a % m), r = static_cast<std::int64_t>(m);
    std::int64_t old_x = 1, x = 0;
    while (r != 0) {
        const std::int64_t k = old_r / r;
        std::int64_t t = old_r - k * r;
        old_r = r;
        r = t;
        t = old_x - k * x;
        old_x = x;
        x = t;
    }
    const auto mi = static_cast<std::int64_t>(m);
    return static_cast<std::uint64_t>(((old_x % mi) + mi) % mi);
}

// p/q and p2/q2 with q r - p s = 1, p2 = p t + r, q2 = q t + s: the slopes
// differ by exactly 1/(q q2), a relative gap of 1/(p q2).  With p of `low`
// to `high` bits and q2 near 2^52 the gap falls below or above the 64-bit
// quantum, as chosen.  Returns false when no such pair was made.
struct slope_pair {
    std::uint64_t p, q, p2, q2;
};

inline bool make_close_slopes(source& s, int low, int high, slope_pair& out) {
    const auto width = static_cast<int>(s.between(static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high)));
    std::uint64_t p = s.between(std::uint64_t{1} << (width - 1), (std::uint64_t{1} << width) - 1);
    std::uint64_t q = s.between(std::uint64_t{1} << (width - 1), (std::uint64_t{1} << width) - 1);
    const std::uint64_t g = std::gcd(p, q);
    p /= g;
    q /= g;
    // r = q^-1 (mod p); s = (q r - 1) / p.
    const std::uint64_t inverse = p == 1 ? 0 : inverse_mod(q, p);
    if (p != 1 && q * inverse % p != 1) return false;
    const std::uint64_t r_value = p == 1 ? 1 : inverse;
    const std::uint64_t s_value = (q * r_value - 1) / p;
    const std::uint64_t room = ((std::uint64_t{1} << 53) - 1 - std::max(r_value, s_value)) / std::max(p, q);
    if (room < 2) return false;
    const std::uint64_t t = s.between(room / 2, room);
    out = {p, q, p * t + r_value, q * t + s_value};
    return true;
}

// Exact comparison of p/q and p2/q2 through 128-bit products built from
// 32-bit halves.
inline bool same_fraction(std::uint64_t p, std::uint64_t q, std::uint64_t p2, std::uint64_t q2) {
    auto product = [](std::uint64_t x, std::uint64_t y, std::uint64_t& high) {
        const std::uint64_t x0 = x & 0xFFFFFFFF, x1 = x >> 32, y0 = y & 0xFFFFFFFF, y1 = y >> 32;
        const std::uint64_t low = x0 * y0, mid1 = x1 * y0, mid2 = x0 * y1;
        const std::uint64_t carry = ((low >> 32) + (mid1 & 0xFFFFFFFF) + (mid2 & 0xFFFFFFFF)) >> 32;
        high = x1 * y1 + (mid1 >> 32) + (mid2 >> 32) + carry;
        return x * y;
    };
    std::uint64_t h1 = 0, h2 = 0;
    const std::uint64_t l1 = product(p, q2, h1), l2 = product(p2, q, h2);
    return h1 == h2 && l1 == l2;
}

// The slopes as a question with exact differences, at a random common scale
// and with random signs.
inline coordinates slope_question(source& s, const slope_pair& pair) {
    const int shift = static_cast<int>(s.between(0, 400)) - 200;
    const double sign_y = s.coin() ? -1.0 : 1.0, sign_x = s.coin() ? -1.0 : 1.0;
    const double uy = std::ldexp(static_cast<double>(pair.p) * sign_y, shift);
    const double ux = std::ldexp(static_cast<double>(pair.q) * sign_x, -shift / 2);
    const double vy = std::ldexp(static_cast<double>(pair.p2) * sign_y, shift);
    const double vx = std::ldexp(static_cast<double>(pair.q2) * sign_x, -shift / 2);
    return {0, 0, ux, uy, 0, 0, vx, vy};
}

// Class 2: slopes that differ exactly but are equal at 64 bits.
inline hard_case equal_at_64_bits_only(source& s) {
    slope_pair pair{};
    if (!make_close_slopes(s, 17, 26, pair)) return {{0, 0, 1, 1, 0, 0, 1, 1}, false};
    const coordinates c = slope_question(s, pair);
    const bool member = !same_fraction(pair.p, pair.q, pair.p2, pair.q2) &&
                        hardware_quotient(c[3], c[2]) == hardware_quotient(c[7], c[6]);
    return {c, member};
}

// Class 7: slopes whose relative gap, 2^-61 to 2^-66, straddles what the
// 64-bit format can tell, and the bound under which the exact comparison
// leaves the question to the division.
inline hard_case slopes_at_the_edge_of_64_bits(source& s) {
    slope_pair pair{};
    if (!make_close_slopes(s, 10, 13, pair)) return {{0, 0, 1, 1, 0, 0, 1, 1}, false};
    return {slope_question(s, pair), !same_fraction(pair.p, pair.q, pair.p2, pair.q2)};
}

// Class 3: slopes unequal at 64 bits that round to the same binary64.
inline hard_case equal_in_binary64_only(source& s) {
    slope_pair pair{};
    if (!make_close_slopes(s, 3, 9, pair)) return {{0, 0, 1, 1, 0, 0, 1, 1}, false};
    const coordinates c = slope_question(s, pair);
    const long double q1 = hardware_quotient(c[3], c[2]), q2 = hardware_quotient(c[7], c[6]);
    return {c, q1 != q2 && static_cast<double>(q1) == static_cast<double>(q2)};
}

// Class 4: slopes beyond the binary64 range, up to 2^+-2098, in pairs that
// are sometimes exactly equal, sometimes one ulp apart.
inline hard_case quotients_beyond_binary64(source& s) {
    const double big = binary64(s.coin(), static_cast<unsigned>(s.between(1800, 2046)), s.bits(52));
    double tiny = binary64(s.coin(), static_cast<unsigned>(s.between(0, 250)), s.bits(52));
    if (tiny == 0) tiny = binary64(false, 0, 1);
    const bool huge = s.coin();
    const double uy = huge ? big : tiny, ux = huge ? tiny : big;
    double vy = uy, vx = ux;
    switch (s.between(0, 2)) {
        case 0:
            vy = std::nextafter(uy, 0.0);
            break;  // one ulp apart
        case 1:
            vx = s.finite();
            break;
        default:
            break;  // the same slope
    }
    if (vx == 0) vx = ux;
    const long double q = std::fabs(hardware_quotient(uy, ux));
    return {{0, 0, ux, uy, 0, 0, vx, vy}, q >= std::ldexp(1.0L, 1024) || q < std::ldexp(1.0L, -1074)};
}

// Class 5: subnormal coordinates, differences and slopes.
inline hard_case subnormals(source& s) {
    coordinates c{};
    std::generate(c.begin(), c.end(), [&s] {
        return binary64(s.coin(), static_cast<unsigned>(s.between(0, 2)), s.bits(static_cast<int>(s.between(1, 52))));
    });
    auto subnormal = [](double x) { return x != 0 && std::fabs(x) < DBL_MIN; };
    return {c, subnormal(c[2]) || subnormal(c[0]) || subnormal(hardware_difference(c[2], c[0]))};
}

// Random questions: arbitrary finite coordinates; coordinates near the top
// of the range, whose differences may overflow; and small integers at a
// common random scale, which make many vertical, degenerate and parallel
// cases.
inline hard_case random_question(source& s) {
    coordinates c{};
    const auto mode = s.between(0, 3);
    if (mode < 2) {
        std::generate(c.begin(), c.end(), [&s] { return s.finite(); });
    } else if (mode == 2) {
        std::generate(c.begin(), c.end(),
                      [&s] { return binary64(s.coin(), static_cast<unsigned>(s.between(2040, 2046)), s.bits(52)); });
    } else {
        const int scale = static_cast<int>(s.between(0, 2000)) - 1000;
        std::generate(c.begin(), c.end(),
                      [&s, scale] { return std::ldexp(static_cast<double>(s.between(0, 6)) - 3, scale); });
    }
    return {c, true};
}

struct generator {
    const char* name;
    hard_case (*make)(source&);
};

inline constexpr generator generators[] = {
    {"1 differences rounded twice differ from plain", double_rounding_difference},
    {"2 slopes equal at 64 bits, not exactly", equal_at_64_bits_only},
    {"3 slopes unequal at 64 bits, equal in binary64", equal_in_binary64_only},
    {"4 slopes beyond the binary64 range", quotients_beyond_binary64},
    {"5 subnormal coordinates and differences", subnormals},
    {"6 random questions", random_question},
    {"7 slopes at the edge of 64 bits", slopes_at_the_edge_of_64_bits},
};

// ---- Classes aimed at the shortcuts of the decision -------------------------

// Class 8: differences whose operands' exponents are 7 to 12 apart, across
// the one-word shortcut's limit of 9, with random signs and full
// significands (so that rounding matters), now and then a zero or a
// subnormal operand, at any scale up to the edge of overflow.
inline hard_case differences_at_the_edge_of_one_word(source& s) {
    coordinates c{};
    bool at_the_edge = false;
    for (unsigned i = 0; i < 8; i += 2) {
        const auto exponent = static_cast<unsigned>(s.between(13, 2046));
        const auto gap = static_cast<unsigned>(s.between(7, 12));
        double a = binary64(s.coin(), exponent, s.bits(52));
        double b = binary64(s.coin(), exponent - gap, s.bits(52));
        switch (s.between(0, 15)) {
            case 0:
                b = s.coin() ? 0.0 : -0.0;
                break;
            case 1:
                b = binary64(s.coin(), 0, s.bits(52));
                break;
            case 2:
                a = binary64(s.coin(), static_cast<unsigned>(s.between(1, 10)), s.bits(52));
                break;
            default:
                at_the_edge = at_the_edge || gap == 9 || gap == 10;
                break;
        }
        if (s.coin()) std::swap(a, b);
        c[i] = a;
        c[i + 1] = b;
    }
    // Pair the coordinates so that each difference takes one (a, b).
    return {{c[1], c[3], c[0], c[2], c[5], c[7], c[4], c[6]}, at_the_edge};
}

// Class 9: slopes uy / ux and (uy + k1) / (ux + k2) with 53-bit integers
// and small k: cross products a few units of 2^-53 apart, around the
// distance at which the shortcut calls slopes apart without dividing.
inline hard_case cross_products_a_few_units_apart(source& s) {
    const std::uint64_t uy = s.between(std::uint64_t{1} << 52, (std::uint64_t{1} << 53) - 8);
    const std::uint64_t ux = s.between(std::uint64_t{1} << 52, (std::uint64_t{1} << 53) - 8);
    const std::uint64_t vy = uy + s.between(0, 6), vx = ux + s.between(0, 6);
    const coordinates c = slope_question(s, {uy, ux, vy, vx});
    const long double q1 = hardware_quotient(c[3], c[2]), q2 = hardware_quotient(c[7], c[6]);
    return {c, !same_fraction(uy, ux, vy, vx) && std::fabs(q1 - q2) <= std::ldexp(std::fabs(q1), -50)};
}

// ---- Classes aimed at the binary64 kernels' shortcuts ------------------------

// a * b mod m, for m < 2^53, by doubling: no product wider than 54 bits.
inline std::uint64_t multiply_mod(std::uint64_t a, std::uint64_t b, std::uint64_t m) {
    std::uint64_t result = 0;
    a %= m;
    for (; b != 0; b >>= 1) {
        if ((b & 1U) != 0) result = (result + a) % m;
        a = (a + a) % m;
    }
    return result;
}

// Class 10: two slopes a hair from the same boundary of the 64-bit grid,
// on either side of it, at distances from 2^-53 to 2^-18 of a 64-bit unit:
// where the binary64 kernels must place each slope in its 64-bit cell, or
// leave the question to the integer kernel when too near to tell.
//
// p / q in [1/2, 1), whose 64-bit unit is 2^-64, lies that far from a
// boundary when p 2^64 mod q is about q / 2: p = (q / 2 + delta) / 2^64
// modulo q.  Its neighbour p2 / q2 = (p t + r) / (q t + s), with
// q r - p s = 1 (t = 0: the fraction just before it among those of smaller
// denominators), lies 1 / (q q2) above it: from 2^-40 to a few units of
// 2^-64, so sometimes across the boundary and sometimes not.
inline bool make_slopes_by_a_64_bit_boundary(source& s, slope_pair& out) {
    const auto q_width = static_cast<int>(s.between(24, 52));
    const std::uint64_t q = s.between(std::uint64_t{1} << (q_width - 1), (std::uint64_t{1} << q_width) - 1) | 1U;
    std::uint64_t two_64 = 1;
    for (int i = 0; i < 64; ++i) two_64 = (two_64 + two_64) % q;  // 2^64 mod q
    if (std::gcd(two_64, q) != 1) return false;
    const int scale = static_cast<int>(s.between(18, 48));  // the distance: q 2^-scale of q, 2^-scale units
    const auto delta = static_cast<std::uint64_t>(std::ldexp(static_cast<double>(q), -scale)) + s.between(0, 1);
    const std::uint64_t target = s.coin() ? q / 2 + delta : (q / 2 + q - delta % q) % q;
    const std::uint64_t p = multiply_mod(target, inverse_mod(two_64, q), q);
    if (p < q / 2 || std::gcd(p, q) != 1) return false;
    // q r - p s = 1: r = q^-1 mod p and s = -p^-1 mod q (words wrap alike
    // on both sides of the check).
    const std::uint64_t r = p == 1 ? 1 : inverse_mod(q, p);
    const std::uint64_t s_value = q - inverse_mod(p, q);
    const std::uint64_t room = ((std::uint64_t{1} << 53) - 1 - std::max(r, s_value)) / q;
    if (q * r - p * s_value != 1 || s_value == 0) return false;
    const std::uint64_t t = s.between(0, std::min<std::uint64_t>(room, std::uint64_t{1} << s.between(1, 30)));
    out = {p, q, p * t + r, q * t + s_value};
    if (s.coin()) out = {out.p2, out.q2, out.p, out.q};
    return true;
}

inline hard_case slopes_by_a_64_bit_boundary(source& s) {
    slope_pair pair{};
    for (int attempt = 0; attempt < 32; ++attempt) {
        if (make_slopes_by_a_64_bit_boundary(s, pair)) return {slope_question(s, pair), true};
    }
    return {{0, 0, 1, 1, 0, 0, 1, 1}, false};
}

// Class 11: differences a - b whose rounding error lies at the edge of the
// band where the double rounding may move them: within a few 64-bit units
// of 1 - 2^-10 half-units in the last place, of the half unit itself, and
// of a quarter unit (below a power of two, where the spacing halves).
// Asked as class 1 asks, so that the answer pins the difference to the bit.
inline hard_case differences_at_the_edge_of_the_band(source& s) {
    const auto biased = static_cast<unsigned>(s.between(120, 2040));
    const std::uint64_t fraction = s.between(0, 3) == 0 ? 0 : s.bits(52);  // a power of two, now and then
    const double a = binary64(s.coin(), biased, fraction);
    // b near h (1 - 2^-10), h or h / 2 (h: half a unit of a), in units of
    // 2^-64 of a's binade, a few of them off.
    const double half_unit = binary64(false, biased - 53, 0);
    const double where[3] = {half_unit - std::ldexp(half_unit, -10), half_unit, half_unit / 2};
    const double base = where[s.between(0, 2)];
    const double b = base + std::ldexp(half_unit, -11) *
                                static_cast<double>(static_cast<std::int64_t>(s.between(0, 8)) - 4) *
                                std::ldexp(1.0, -static_cast<int>(s.between(0, 3)));
    const double signed_b = s.coin() ? b : -b;
    const double twice = hardware_difference(a, signed_b);
    const double once = plain_difference(a, signed_b);
    return {{signed_b, 0, a, 1, 0, 0, s.coin() ? twice : once, 1}, true};
}

// Class 12: slopes whose relative gap lies from 2^-42 to 2^-62, around the
// distance at which the binary64 kernels call cross products apart (2^-48)
// and below it, where they measure the slopes, from differences that the
// subtraction rounds: each coordinate pair straddles an offset.
inline hard_case cross_products_at_the_binary64_thresholds(source& s) {
    const std::uint64_t uy = s.between(std::uint64_t{1} << 40, std::uint64_t{1} << 52);
    const std::uint64_t ux = s.between(std::uint64_t{1} << 40, std::uint64_t{1} << 52);
    // vy / vx = uy / ux (1 + g): vx = ux m, vy = uy m + k with g = k / (uy m).
    const int gap = static_cast<int>(s.between(42, 62));
    const double scale = std::ldexp(1.0, static_cast<int>(s.between(0, 40)) - 20);
    const double vx = static_cast<double>(ux) * scale;
    const double vy =
        std::nextafter(static_cast<double>(uy) * scale * (1 + std::ldexp(1.0, -gap)), s.coin() ? 0.0 : HUGE_VAL);
    const double offset = std::ldexp(static_cast<double>(s.bits(52)), static_cast<int>(s.between(0, 30)) - 20);
    const double sign = s.coin() ? 1.0 : -1.0;
    const coordinates c{offset,
                        -offset,
                        offset + static_cast<double>(ux),
                        -offset + sign * static_cast<double>(uy),
                        -offset,
                        offset,
                        -offset + vx,
                        offset + sign * vy};
    const long double q1 = hardware_quotient(hardware_difference(c[3], c[1]), hardware_difference(c[2], c[0]));
    const long double q2 = hardware_quotient(hardware_difference(c[7], c[5]), hardware_difference(c[6], c[4]));
    const long double relative = std::fabs(q1 - q2) / std::fabs(q1);
    return {c, relative >= std::ldexp(1.0L, -64) && relative <= std::ldexp(1.0L, -40)};
}

// A 53-bit significand (the leading one included) for class 13: its low 27
// bits, the part below the top 26 that the binary64 kernels multiply apart,
// near half of the top part's unit (Veltkamp's split then leaves the
// largest low half, of either sign), all ones, all zeros, or random.
inline std::uint64_t significand_at_the_split(source& s, unsigned pattern) {
    const std::uint64_t top = (std::uint64_t{1} << 52) | (s.bits(25) << 27);
    const std::uint64_t nudge = s.between(0, 3);
    switch (pattern) {
        case 0:
            return top | ((std::uint64_t{1} << 26) - 2 + nudge);
        case 1:
            return top | ((std::uint64_t{1} << 27) - 1 - nudge);
        case 2:
            return top | nudge;
        default:
            return top | s.bits(27);
    }
}

// Class 13: close slopes at the edges of the binary64 kernels' remainders
// uy - f ux and vy - f vx, f = uy / ux rounded, which kernels without a
// fused multiply-add take from partial products: f with its low bits at
// the split's edges, or a power of two, or one unit off one; ux and vx
// likewise.  The second slope is the first exactly (the differences scaled
// by a power of two), or the quotient's rounding a few units off, so that
// the 64-bit values tell.  The scale runs across the bounds of those steps:
// differences adding up to 2^240, cross products down to 2^-270.
inline hard_case remainders_at_the_edges_of_the_split(source& s) {
    const auto exponent = [&](int low, int high) {
        return static_cast<int>(s.between(0, static_cast<std::uint64_t>(high - low))) + low;
    };
    const auto with_significand = [](std::uint64_t significand, int e) {
        return std::ldexp(static_cast<double>(significand), e - 52);
    };
    double f = 0;
    switch (s.between(0, 3)) {
        case 0:
            f = with_significand(significand_at_the_split(s, static_cast<unsigned>(s.between(0, 3))),
                                 exponent(-60, 60));
            break;
        case 1:
            f = std::ldexp(1.0, exponent(-60, 60));
            break;
        case 2:
            f = std::nextafter(std::ldexp(1.0, exponent(-60, 60)), s.coin() ? 0.0 : HUGE_VAL);
            break;
        default:
            f = with_significand(significand_at_the_split(s, 0), exponent(-60, 60));
            break;
    }
    const double ux =
        with_significand(significand_at_the_split(s, static_cast<unsigned>(s.between(0, 3))), exponent(-300, 240));
    const double uy = f * ux;
    double vx = 0, vy = 0;
    if (s.coin()) {
        const int scale = exponent(-300, 300);
        vx = std::ldexp(ux, scale);
        vy = std::ldexp(uy, scale);
    } else {
        vx = with_significand(significand_at_the_split(s, static_cast<unsigned>(s.between(0, 3))), exponent(-300, 240));
        vy = f * vx;
        for (auto steps = s.between(0, 2); steps > 0; --steps) vy = std::nextafter(vy, s.coin() ? 0.0 : HUGE_VAL);
    }
    const double sign_x = s.coin() ? -1.0 : 1.0, sign_y = s.coin() ? -1.0 : 1.0;
    const coordinates c{0, 0, sign_x * ux, sign_y * uy, 0, 0, sign_x * vx, sign_y * vy};
    const bool normal = std::isnormal(uy) && std::isnormal(vx) && std::isnormal(vy) &&
                        std::fabs(ux) + std::fabs(uy) + std::fabs(vx) + std::fabs(vy) < 0x1p250;
    return {c, normal};
}

// Class 14: cross products equal as computed, at the edge of the shortcut
// that settles exactly equal slopes: parallel on paper (the second
// direction a multiple of the first, by an integer or a power of two), or
// one coordinate a unit off, so that the products are equal only after
// rounding, or a difference or a product inexact.  Coordinates are
// integers of 20 to 53 bits or those scaled far down, towards the bounds.
inline hard_case cross_products_equal_as_computed(source& s) {
    const auto integer = [&](int bits) {
        return static_cast<double>(s.between(std::uint64_t{1} << (bits - 1), (std::uint64_t{1} << bits) - 1));
    };
    const int bits = static_cast<int>(s.between(20, 53));
    const double ux = integer(bits), uy = integer(bits);
    const double k = s.coin() ? integer(static_cast<int>(s.between(1, 20)))
                              : std::ldexp(1.0, static_cast<int>(s.between(0, 40)) - 20);
    double vx = ux * k, vy = uy * k;  // rounded where ux k has more than 53 bits
    double x1 = 0, y1 = 0;
    switch (s.between(0, 3)) {
        case 0:
            vy = std::nextafter(vy, s.coin() ? 0.0 : HUGE_VAL);
            break;
        case 1:
            x1 = std::ldexp(integer(static_cast<int>(s.between(1, 53))), static_cast<int>(s.between(0, 20)) - 30);
            y1 = std::ldexp(integer(static_cast<int>(s.between(1, 53))), static_cast<int>(s.between(0, 20)) - 30);
            break;
        default:
            break;
    }
    const int scale = s.coin() ? 0 : static_cast<int>(s.between(0, 500)) - 480;
    const coordinates c{
        std::ldexp(x1, scale), std::ldexp(y1, scale), std::ldexp(x1 + ux, scale), std::ldexp(y1 + uy, scale), 0, 0,
        std::ldexp(vx, scale), std::ldexp(vy, scale)};
    const double p = (c[3] - c[1]) * c[6], q = c[7] * (c[2] - c[0]);
    return {c, p == q && p != 0};
}

// Class 15: cross products whose differences have at most 26 significant
// bits each (no bit set among the low 27 of the significand), the test by
// which step 4a takes such differences as the rules' and their products as
// exact, and its edges: a difference of 27 bits, parallel on paper (the second
// direction the first times a short integer or a power of two) or a unit
// off, a difference inexact (a point far from the origin), a zero of either
// sign, and scales from subnormal products through the bounds of the slopes'
// range (products of 2^-270, differences adding up to 2^240).
inline hard_case cross_products_of_short_differences(source& s) {
    const auto with_bits = [&](int bits) {  // an odd integer of exactly `bits` bits, or 1
        return bits == 1 ? 1.0 : static_cast<double>((std::uint64_t{1} << (bits - 1)) | s.bits(bits - 1) | 1U);
    };
    // Each factor of the second direction's is at most 26 bits, now and
    // then 27: the edge of the test.
    const int k_bits = static_cast<int>(s.between(1, 6));
    const auto bits = [&] {
        const int most = 26 - k_bits + 1;  // an odd product has the bits of its factors, or one fewer
        return s.between(0, 7) == 0 ? most + 1 : static_cast<int>(s.between(1, static_cast<std::uint64_t>(most)));
    };
    double ux = with_bits(bits()), uy = with_bits(bits());
    const double k = s.coin() ? with_bits(k_bits) : std::ldexp(1.0, static_cast<int>(s.between(0, 12)) - 6);
    double vx = ux * k, vy = uy * k;
    switch (s.between(0, 7)) {
        case 0:
            vy = std::nextafter(vy, s.coin() ? 0.0 : HUGE_VAL);
            break;
        case 1:
            ux = s.coin() ? -0.0 : 0.0;
            break;
        case 2:
            vy = -vy;
            break;
        default:
            break;
    }
    int scale = 0;
    switch (s.between(0, 4)) {
        case 0:
            scale = static_cast<int>(s.between(0, 40)) - 560;  // products from subnormal to 2^-270
            break;
        case 1:
            scale = static_cast<int>(s.between(0, 40)) + 190;  // differences adding up to 2^240 and beyond
            break;
        case 2:
            scale = static_cast<int>(s.between(0, 200)) - 100;
            break;
        default:
            break;
    }
    // A point far from the origin makes a difference inexact, or keeps it
    // exact where the point is a multiple of the difference's unit.
    const double far = s.between(0, 7) == 0 ? std::ldexp(1.0, static_cast<int>(s.between(30, 80))) : 0.0;
    const coordinates c{std::ldexp(far, scale), 0, std::ldexp(far + ux, scale), std::ldexp(uy, scale),
                        s.coin() ? -0.0 : 0.0,  0, std::ldexp(vx, scale),       std::ldexp(vy, scale)};
    const auto is_short = [](double x) { return (std::bit_cast<std::uint64_t>(x) & 0x7FFFFFF) == 0; };
    const double dx = c[2] - c[0], dy = c[3] - c[1], ex = c[6] - c[4], ey = c[7] - c[5];
    const double p = dy * ex, q = ey * dx;
    return {c, p == q && p != 0 && is_short(dx) && is_short(dy) && is_short(ex) && is_short(ey)};
}

inline constexpr generator shortcut_generators[] = {
    {"8 differences at the edge of one word", differences_at_the_edge_of_one_word},
    {"9 cross products a few units apart", cross_products_a_few_units_apart},
    {"10 slopes by a 64-bit rounding boundary", slopes_by_a_64_bit_boundary},
    {"11 differences at the edge of the double-rounding band", differences_at_the_edge_of_the_band},
    {"12 cross products at the binary64 thresholds", cross_products_at_the_binary64_thresholds},
    {"13 remainders at the edges of the split", remainders_at_the_edges_of_the_split},
    {"14 cross products equal as computed", cross_products_equal_as_computed},
    {"15 cross products of short differences", cross_products_of_short_differences},
};

}  // namespace hard_cases

#endif
