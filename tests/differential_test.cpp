// Differential test against the hardware 64-bit-significand format (x87
// `long double`), where the platform has it.  Each generator aims at one
// class of hard cases; the test checks that it really hit its class at
// least `per_class` times, and that on every case the integer arithmetic
// gives the same differences, quotients and answers as the hardware.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <numeric>
#include <random>

#include "check.hpp"
#include "decision.hpp"
#include "extended.hpp"

namespace {

using check::binary64;
using check::hex;
using parallel_lines::answer;
using parallel_lines::coordinates;
using parallel_lines::extended;

constexpr long per_class = 1'000'000;
constexpr long max_attempts = 3 * per_class;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;

// ---- The hardware oracle ------------------------------------------------

extended from_hardware(long double x) {
    if (x == 0) return {std::signbit(x), 0, 0};
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(x), &exponent);  // [1/2, 1), 64 bits
    return {std::signbit(x), exponent - 64, static_cast<std::uint64_t>(std::ldexp(fraction, 64))};
}

long double hardware_difference_64(double a, double b) {
    return static_cast<long double>(a) - static_cast<long double>(b);
}

double hardware_difference(double a, double b) { return static_cast<double>(hardware_difference_64(a, b)); }

long double hardware_quotient(double n, double d) { return static_cast<long double>(n) / static_cast<long double>(d); }

// Plain binary64 subtraction, rounded once; fma rounds once on every
// platform, even where double expressions are evaluated in x87 registers.
double plain_difference(double a, double b) { return std::fma(a, 1.0, -b); }

answer hardware_decide(const coordinates& c) {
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

bool identical(extended a, extended b) {
    if (a.significand == 0 || b.significand == 0) return a.significand == b.significand && a.negative == b.negative;
    return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

// ---- Comparisons ----------------------------------------------------------

void compare_difference(double a, double b) {
    const extended wide = parallel_lines::subtract_to_64_bits(a, b);
    const extended expected_wide = from_hardware(hardware_difference_64(a, b));
    EXPECT(identical(wide, expected_wide),
           hex(a) + " - " + hex(b) + " at 64 bits: " + hex(wide) + ", hardware " + hex(expected_wide));
    const double got = parallel_lines::difference_via_64_bits(a, b);
    const double expected = hardware_difference(a, b);
    EXPECT(check::same_bits(got, expected), hex(a) + " - " + hex(b) + ": " + hex(got) + ", hardware " + hex(expected));
}

void compare_quotient(double n, double d) {
    const extended got = parallel_lines::divide_to_64_bits(n, d);
    const extended expected = from_hardware(hardware_quotient(n, d));
    EXPECT(identical(got, expected), hex(n) + " / " + hex(d) + ": " + hex(got) + ", hardware " + hex(expected));
}

std::string describe(const coordinates& c) {
    std::string text;
    for (double x : c) text += hex(x) + " ";
    return text;
}

void compare_decision(const coordinates& c) {
    const answer got = parallel_lines::decide(c).result;
    const answer expected = hardware_decide(c);
    EXPECT(got == expected, describe(c) + "answer " + std::to_string(static_cast<int>(got)) + ", hardware " +
                                std::to_string(static_cast<int>(expected)));
}

// The slope pair uy/ux and vy/vx as a question whose differences are exact.
coordinates slopes_question(double ux, double uy, double vx, double vy) { return {0, 0, ux, uy, 0, 0, vx, vy}; }

void compare_slopes(double ux, double uy, double vx, double vy) {
    compare_quotient(uy, ux);
    compare_quotient(vy, vx);
    compare_decision(slopes_question(ux, uy, vx, vy));
}

// ---- Generators -----------------------------------------------------------

std::mt19937_64 rng(20261213);

std::uint64_t bits(int n) { return n == 0 ? 0 : rng() >> (64 - n); }
std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + rng() % (high - low + 1); }
bool coin() { return (rng() & 1U) != 0; }

// A random finite binary64, every exponent equally likely.
double random_finite() {
    return binary64(coin(), static_cast<unsigned>(between(0, 2046)), bits(52));
}

// Runs `attempt` until it has produced `per_class` members of its class.
template <class Attempt>
void run_class(const char* name, Attempt attempt) {
    long members = 0;
    long attempts = 0;
    while (members < per_class && attempts < max_attempts) {
        ++attempts;
        if (attempt()) ++members;
    }
    std::printf("  %-44s %8ld members in %8ld cases\n", name, members, attempts);
    EXPECT(members == per_class, std::string(name) + ": the generator missed its class too often");
}

// Class 1: a - b where rounding to 64 bits lands exactly on a binary64
// midpoint that the exact difference misses, so the double rounding decides
// differently from a plain binary64 subtraction.  b is half an ulp of a,
// nudged by less than half the 64-bit quantum.
bool double_rounding_differences() {
    const auto biased = static_cast<unsigned>(between(60, 2040));
    const double a = binary64(coin(), biased, bits(52));
    const std::uint64_t nudge = between(1, (std::uint64_t{1} << 40) - 1);
    const double b = coin() ? binary64(coin(), biased - 53, nudge)                         // half ulp + nudge
                            : binary64(coin(), biased - 54, (std::uint64_t{1} << 52) - nudge);  // half ulp - nudge
    compare_difference(a, b);
    compare_decision({b, 1, a, 2, 0, 0, 1, 2});
    return !check::same_bits(hardware_difference(a, b), plain_difference(a, b));
}

// p/q and p'/q' with q r - p s = 1, p' = p t + r, q' = q t + s: the slopes
// differ by exactly 1/(q q'), a relative gap of 1/(p q').  With p of `low`
// to `high` bits and q' near 2^52 the gap is chosen below or above the
// 64-bit quantum.  Returns false when no such pair was made.
struct slope_pair {
    std::uint64_t p, q, p2, q2;
};

bool make_close_slopes(int low, int high, slope_pair& out) {
    const int width = static_cast<int>(between(static_cast<std::uint64_t>(low), static_cast<std::uint64_t>(high)));
    std::uint64_t p = between(std::uint64_t{1} << (width - 1), (std::uint64_t{1} << width) - 1);
    std::uint64_t q = between(std::uint64_t{1} << (width - 1), (std::uint64_t{1} << width) - 1);
    const std::uint64_t g = std::gcd(p, q);
    p /= g;
    q /= g;
    // Extended Euclid for r with q r = 1 (mod p); then s = (q r - 1) / p.
    std::int64_t r0 = 0, r1 = 1;
    std::int64_t a = static_cast<std::int64_t>(p), b = static_cast<std::int64_t>(q % p);
    if (p == 1) {
        r1 = 1;
    } else {
        // Invariant: r0 * q = a (mod p), r1 * q = b (mod p).
        while (b != 0) {
            const std::int64_t k = a / b;
            std::int64_t t = a - k * b;
            a = b;
            b = t;
            t = r0 - k * r1;
            r0 = r1;
            r1 = t;
        }
        r1 = r0;  // a == gcd == 1 now
    }
    const auto pi = static_cast<std::int64_t>(p);
    const auto r = static_cast<std::uint64_t>(((r1 % pi) + pi) % pi);
    const std::uint64_t s = (q * r - 1) / p;  // small: q r < p q < 2^52
    if (p != 1 && q * r % p != 1) return false;
    const std::uint64_t largest = std::max(p, q);
    const std::uint64_t room = ((std::uint64_t{1} << 53) - 1 - std::max(r, s)) / largest;
    if (room < 2) return false;
    const std::uint64_t t = between(room / 2, room);
    out = {p, q, p * t + r, q * t + s};
    return true;
}

// Exact comparison of p/q and p2/q2 through 128-bit products built from
// 32-bit halves.
bool same_fraction(std::uint64_t p, std::uint64_t q, std::uint64_t p2, std::uint64_t q2) {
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

// Places the pair at a random common scale and random signs.
void slope_doubles(const slope_pair& s, double& ux, double& uy, double& vx, double& vy) {
    const int shift = static_cast<int>(between(0, 400)) - 200;
    const bool flip_y = coin(), flip_x = coin();
    uy = std::ldexp(static_cast<double>(s.p) * (flip_y ? -1 : 1), shift);
    ux = std::ldexp(static_cast<double>(s.q) * (flip_x ? -1 : 1), -shift / 2);
    vy = std::ldexp(static_cast<double>(s.p2) * (flip_y ? -1 : 1), shift);
    vx = std::ldexp(static_cast<double>(s.q2) * (flip_x ? -1 : 1), -shift / 2);
}

// Class 2: slopes that differ exactly but are equal at 64 bits.
bool equal_at_64_bits_only() {
    slope_pair s{};
    if (!make_close_slopes(17, 26, s)) return false;
    double ux, uy, vx, vy;
    slope_doubles(s, ux, uy, vx, vy);
    compare_slopes(ux, uy, vx, vy);
    return !same_fraction(s.p, s.q, s.p2, s.q2) && hardware_quotient(uy, ux) == hardware_quotient(vy, vx);
}

// Class 3: slopes unequal at 64 bits that round to the same binary64.
bool equal_in_binary64_only() {
    slope_pair s{};
    if (!make_close_slopes(3, 9, s)) return false;
    double ux, uy, vx, vy;
    slope_doubles(s, ux, uy, vx, vy);
    compare_slopes(ux, uy, vx, vy);
    const long double q1 = hardware_quotient(uy, ux), q2 = hardware_quotient(vy, vx);
    return q1 != q2 && static_cast<double>(q1) == static_cast<double>(q2);
}

// Class 4: quotients beyond the binary64 range, up to 2^+-2098, compared in
// pairs that are sometimes exactly equal, sometimes one ulp apart.
bool quotients_beyond_binary64() {
    const double big = binary64(coin(), static_cast<unsigned>(between(1800, 2046)), bits(52));
    const double tiny = binary64(coin(), static_cast<unsigned>(between(0, 250)), bits(52));
    if (tiny == 0) return false;
    const bool huge = coin();
    const double uy = huge ? big : tiny, ux = huge ? tiny : big;
    double vy = uy, vx = ux;
    switch (rng() % 3) {
        case 0: vy = std::nextafter(uy, 0.0); break;  // one ulp apart
        case 1: vx = random_finite(); break;
        default: break;  // the same quotient
    }
    if (vx == 0) return false;
    compare_slopes(ux, uy, vx, vy);
    const long double q = std::fabs(hardware_quotient(uy, ux));
    return q >= std::ldexp(1.0L, 1024) || q < std::ldexp(1.0L, -1074);
}

// Class 5: subnormal coordinates, differences and slopes.
double random_tiny() { return binary64(coin(), static_cast<unsigned>(between(0, 2)), bits(static_cast<int>(between(1, 52)))); }

bool subnormals() {
    coordinates c{};
    for (double& x : c) x = random_tiny();
    compare_difference(c[2], c[0]);
    compare_difference(c[3], c[1]);
    const double ux = parallel_lines::difference_via_64_bits(c[2], c[0]);
    const double uy = parallel_lines::difference_via_64_bits(c[3], c[1]);
    if (ux != 0) compare_quotient(uy, ux);
    compare_decision(c);
    auto subnormal = [](double x) { return x != 0 && std::fabs(x) < DBL_MIN; };
    return subnormal(c[2]) || subnormal(c[0]) || subnormal(hardware_difference(c[2], c[0]));
}

// Random questions: arbitrary finite coordinates, and small integers at a
// common random scale, which make many vertical, degenerate and parallel
// cases.
bool random_questions() {
    coordinates c{};
    if (coin()) {
        for (double& x : c) x = random_finite();
    } else {
        const int scale = static_cast<int>(between(0, 2000)) - 1000;
        for (double& x : c) x = std::ldexp(static_cast<double>(between(0, 6)) - 3, scale);
    }
    for (int i = 0; i < 8; i += 2) compare_difference(c[static_cast<unsigned>(i) ^ 2U], c[static_cast<unsigned>(i)]);
    compare_decision(c);
    return true;
}

}  // namespace

int main() {
    if constexpr (std::numeric_limits<long double>::digits != 64) {
        std::puts("differential: skipped, long double here has no 64-bit significand");
        return 77;
    } else {
        // The oracle needs the x87 unit at its full 64-bit precision.
        volatile long double one = 1;
        if (one + std::ldexp(1.0L, -63) == one) {
            std::puts("differential: skipped, the x87 precision control is not at 64 bits");
            return 77;
        }
        run_class("1 differences rounded twice differ from plain", double_rounding_differences);
        run_class("2 slopes equal at 64 bits, not exactly", equal_at_64_bits_only);
        run_class("3 slopes unequal at 64 bits, equal in binary64", equal_in_binary64_only);
        run_class("4 quotients beyond the binary64 range", quotients_beyond_binary64);
        run_class("5 subnormal operands and differences", subnormals);
        run_class("6 random questions", random_questions);
        return check::finish("differential");
    }
}
