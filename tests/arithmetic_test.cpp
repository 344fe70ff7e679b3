// The 64-bit-significand arithmetic and the decision on boundary patterns,
// each operand built from its sign, exponent and significand fields.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "check.hpp"
#include "decision/decision.hpp"
#include "decision/extended.hpp"

namespace {

using check::binary64;
using check::hex;
using parallel_lines::extended;

// 2^63, the leading bit of a 64-bit significand. An extended is written here as {negative,
// exponent, significand} with the value significand * 2^exponent, so {false, -63, top} is 1 and
// {false, 1, top} is 2^64.
constexpr std::uint64_t top = std::uint64_t{1} << 63;
// The 52 low bits: as a value, a fraction field of all ones; as a mask, what cuts a random word
// down to a fraction field.
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;

// binary64 takes the sign, the biased exponent field and the fraction field. Field 0 holds the
// subnormals, so fraction 1 is 2^-1074.
constexpr double least_subnormal = binary64(false, 0, 1);
constexpr double largest_subnormal = binary64(false, 0, fraction_mask);
constexpr double least_normal = binary64(false, 1, 0);
// 2046 is the last exponent field of finite numbers; 2047 with a zero fraction is infinity, and
// with any other fraction a NaN.
constexpr double largest_finite = binary64(false, 2046, fraction_mask);
constexpr double infinity = binary64(false, 2047, 0);

// 2^k for a normal power of two.
double power_of_two(int k) { return binary64(false, static_cast<unsigned>(1023 + k), 0); }

// Runs each pair through two subtractions: difference_via_64_bits, which rounds to 64 bits and
// then to 53, and subtract_to_binary64, which rounds once. The two columns differ only in the last
// two rows, so those alone tell the two ways apart.
void differences_rounded_twice() {
    struct row {
        const char* edge;
        double a, b;
        double expected;  // (a - b) rounded to 64 bits, then to binary64
        double plain;     // (a - b) rounded once to binary64
    };
    // The last two rows negate b, so the subtraction adds. Exponent field 1023 - 53 gives 2^-53,
    // and fraction bit 25 adds 2^-53 * 2^(25 - 52) = 2^-80. In the other, field 1023 - 54 with
    // fraction 2^52 - 2^26 is 2^-54 * (2 - 2^-26) = 2^-53 - 2^-80.
    const row rows[] = {
        {"subnormals subtract exactly", 2 * least_subnormal, least_subnormal, least_subnormal, least_subnormal},
        {"zero minus least subnormal", 0.0, least_subnormal, -least_subnormal, -least_subnormal},
        {"normal minus subnormal underflows gradually", least_normal, least_subnormal, largest_subnormal,
         largest_subnormal},
        {"largest finite minus its negation overflows", largest_finite, -largest_finite, infinity, infinity},
        {"negative overflow", -largest_finite, largest_finite, -infinity, -infinity},
        {"huge exponent gap keeps the larger operand", largest_finite, least_subnormal, largest_finite, largest_finite},
        {"+0 - +0 is +0", 0.0, 0.0, 0.0, 0.0},
        {"-0 - +0 is -0", -0.0, 0.0, -0.0, -0.0},
        {"-0 - -0 is +0", -0.0, -0.0, 0.0, 0.0},
        {"x - x is +0", -largest_subnormal, -largest_subnormal, 0.0, 0.0},
        // 1 + 2^-53 + 2^-80 lies above the binary64 midpoint, but its 64-bit
        // rounding is the midpoint itself, which ties to the even 1.
        {"double rounding ties down to even", 1.0, -binary64(false, 1023 - 53, std::uint64_t{1} << 25), 1.0,
         binary64(false, 1023, 1)},
        // 1 + 3 * 2^-53 - 2^-80: below the midpoint, yet the 64-bit value is
        // the midpoint, which ties up to the even 1 + 2^-51.
        {"double rounding ties up to even", binary64(false, 1023, 1),
         -binary64(false, 1023 - 54, fraction_mask - ((std::uint64_t{1} << 26) - 1)), binary64(false, 1023, 2),
         binary64(false, 1023, 1)},
    };
    for (const row& r : rows) {
        const double got = parallel_lines::difference_via_64_bits(r.a, r.b);
        // Bits are compared because == holds 0.0 and -0.0 equal, and several rows are there only
        // for the sign of a zero.
        EXPECT(check::same_bits(got, r.expected), std::string(r.edge) + ": " + hex(r.a) + " - " + hex(r.b) + " gave " +
                                                      hex(got) + ", expected " + hex(r.expected));
        const double once = parallel_lines::subtract_to_binary64(r.a, r.b);
        EXPECT(check::same_bits(once, r.plain), std::string(r.edge) + ", rounded once: " + hex(r.a) + " - " + hex(r.b) +
                                                    " gave " + hex(once) + ", expected " + hex(r.plain));
    }
}

// Checks the first of the two roundings by itself. Each expected significand has its top bit set,
// so a result of the same value that is not normalized does not match its row.
void differences_at_64_bits() {
    struct row {
        const char* edge;
        double a, b;
        extended expected;  // a - b rounded to 64 bits
    };
    const double two_64 = power_of_two(64);
    // Just below 2^64 the 64-bit values are 1 apart. 2^64 - 0.5 lies midway between the odd 2^64 -
    // 1 and 2^64 and goes up, which carries into the exponent; 2^64 - 1.5 and 2^64 - 2.5 both go
    // to the even 2^64 - 2, from either side. Just below 1 the spacing is 2^-64, so 1 - 2^-65 is a
    // tie as well.
    const row rows[] = {
        {"tie at bit 64 carries all ones into the exponent", two_64, 0.5, {false, 1, top}},
        {"tie at bit 64 rounds down to even", two_64, 1.5, {false, 0, ~std::uint64_t{1}}},
        {"tie at bit 64 rounds up to even", two_64, 2.5, {false, 0, ~std::uint64_t{1}}},
        {"tie below one rounds up to 1", 1.0, power_of_two(-65), {false, -63, top}},
        {"just past the tie below one stays below",
         1.0,
         binary64(false, 1023 - 65, 1),
         {false, -64, ~std::uint64_t{0}}},
        {"a gap of 1074 binades is sticky only", 1.0, least_subnormal, {false, -63, top}},
        {"sticky on a negative result", -1.0, least_subnormal, {true, -63, top}},
        {"least subnormal doubled", least_subnormal, -least_subnormal, {false, -1073 - 63, top}},
    };
    for (const row& r : rows) {
        const extended got = parallel_lines::subtract_to_64_bits(r.a, r.b);
        EXPECT(check::identical(got, r.expected), std::string(r.edge) + ": " + hex(r.a) + " - " + hex(r.b) + " gave " +
                                                      hex(got) + ", expected " + hex(r.expected));
    }
}

// Checks the second rounding, from 64 bits to 53 or, for a subnormal result, to fewer. The inputs
// are built directly as extended values, so exponents such as 5000 and -3000, which no binary64
// difference reaches, are covered too.
void rounding_to_binary64() {
    struct row {
        const char* edge;
        extended x;
        double expected;
    };
    // Dropping 11 bits makes 1 << 10 half a unit: top + (1 << 10) is a tie. At exponent 1023 - 63
    // the largest finite significand is 2^64 - 2^11, and 2^64 - 2^10 is midway to 2^64, hence
    // infinity, while one less stays finite. At -1074 - 63, (top >> 1) * 3 is 1.5 least
    // subnormals, a tie that goes to the even 2.
    const row rows[] = {
        {"tie at bit 53 rounds down to even", {false, 0, top + (1U << 10)}, power_of_two(63)},
        {"tie at bit 53 rounds up to even", {false, 0, top + (3U << 10)}, binary64(false, 1023 + 63, 2)},
        {"just above the tie rounds up", {false, 0, top + (1U << 10) + 1}, binary64(false, 1023 + 63, 1)},
        {"all ones round up into the next binade", {false, 0, ~std::uint64_t{0}}, power_of_two(64)},
        {"largest finite is kept", {false, 1023 - 63, ~std::uint64_t{0} << 11}, largest_finite},
        {"just below the overflow tie stays finite", {false, 1023 - 63, 0xFFFFFFFFFFFFFBFF}, largest_finite},
        {"the overflow tie rounds to infinity", {false, 1023 - 63, 0xFFFFFFFFFFFFFC00}, infinity},
        {"beyond the range is infinity", {true, 5000, top}, -infinity},
        {"least subnormal exactly", {false, -1074 - 63, top}, least_subnormal},
        {"half the least subnormal ties to zero", {false, -1075 - 63, top}, 0.0},
        {"just above half the least subnormal", {false, -1075 - 63, top + 1}, least_subnormal},
        {"far below the least subnormal", {true, -3000, ~std::uint64_t{0}}, -0.0},
        {"largest subnormal plus half rounds to least normal", {false, -1086, ~std::uint64_t{0} << 11}, least_normal},
        {"subnormal tie rounds to even", {false, -1074 - 63, (top >> 1) * 3}, 2 * least_subnormal},
        {"negative zero keeps its sign", {true, 0, 0}, -0.0},
    };
    for (const row& r : rows) {
        const double got = parallel_lines::to_binary64(r.x);
        EXPECT(check::same_bits(got, r.expected),
               std::string(r.edge) + ": " + hex(r.x) + " gave " + hex(got) + ", expected " + hex(r.expected));
    }
}

// Checks the quotient rounded to 64 bits. Its exponent has to reach well beyond that of binary64:
// the extreme operands give about 2^2098 and 2^-2098, neither of which may become infinity or zero
// here.
void quotients_at_64_bits() {
    struct row {
        const char* edge;
        double n, d;
        extended expected;
    };
    // 2^65 / 3 is 0xAAAAAAAAAAAAAAAA and two thirds, so the last digit goes up to B. Largest over
    // least is (2^1024 - 2^971) / 2^-1074 = 2^2098 - 2^2045, which is (2^64 - 2^11) * 2^2034.
    // Least over largest is 2^-2098 * (1 + 2^-53 + ...), whose second term is bit 10 of the
    // significand.
    const row rows[] = {
        {"one third rounds up on its round bit", 1.0, 3.0, {false, -65, 0xAAAAAAAAAAAAAAAB}},
        {"signs cancel", -2.0, -6.0, {false, -65, 0xAAAAAAAAAAAAAAAB}},
        {"negative quotient", -1.0, 3.0, {true, -65, 0xAAAAAAAAAAAAAAAB}},
        {"largest over least is 2^2098 - 2^2045",
         largest_finite,
         least_subnormal,
         {false, 2034, ~std::uint64_t{0} << 11}},
        {"least over largest is near 2^-2098", least_subnormal, largest_finite, {false, -2161, top + (1U << 10)}},
        {"subnormal over subnormal", largest_subnormal, least_subnormal, {false, -12, fraction_mask << 12}},
        {"exact quotient", binary64(false, 1023, fraction_mask), 2.0, {false, -64, ~std::uint64_t{0} << 11}},
    };
    for (const row& r : rows) {
        const extended got = parallel_lines::divide_to_64_bits(r.n, r.d);
        EXPECT(check::identical(got, r.expected), std::string(r.edge) + ": " + hex(r.n) + " / " + hex(r.d) + " gave " +
                                                      hex(got) + ", expected " + hex(r.expected));
    }
    // Zero quotients stand outside the table, as only their sign and significand are checked and
    // not their exponent. same_value must take zeros of either sign as equal, yet keep 1/3 and
    // -1/3 apart.
    const extended plus_zero = parallel_lines::divide_to_64_bits(0.0, 5.0);
    const extended minus_zero = parallel_lines::divide_to_64_bits(-0.0, 5.0);
    EXPECT(minus_zero.negative && minus_zero.significand == 0, "-0 / 5 is -0, got " + hex(minus_zero));
    EXPECT(parallel_lines::same_value(plus_zero, minus_zero), "+0 and -0 are the same value");
    EXPECT(!parallel_lines::same_value(parallel_lines::divide_to_64_bits(1.0, 3.0),
                                       parallel_lines::divide_to_64_bits(-1.0, 3.0)),
           "1/3 and -1/3 differ");
}

void quotients_rounded_once() {
    struct row {
        const char* edge;
        double n, d;
        double expected;  // n / d rounded once to binary64
    };
    // In binary64 one third rounds down: 2^52 / 3 is 0x5555555555555 and one third, though at 64
    // bits the same quotient rounds up. 2^-1022 / 4 = 2^-1024 is 2^50 least subnormals, hence
    // fraction 1 << 50.
    const row rows[] = {
        {"one third", 1.0, 3.0, binary64(false, 1021, 0x5555555555555)},
        {"negative two thirds", -2.0, 3.0, binary64(true, 1022, 0x5555555555555)},
        {"beyond the range is infinity", largest_finite, 0.5, infinity},
        {"far below the least subnormal is zero", -least_subnormal, largest_finite, -0.0},
        {"a subnormal quotient", least_normal, 4.0, binary64(false, 0, std::uint64_t{1} << 50)},
    };
    for (const row& r : rows) {
        const double got = parallel_lines::divide_to_binary64(r.n, r.d);
        EXPECT(check::same_bits(got, r.expected), std::string(r.edge) + ": " + hex(r.n) + " / " + hex(r.d) + " gave " +
                                                      hex(got) + ", expected " + hex(r.expected));
    }
}

// Checks the comparison of two slopes as exact fractions. near is for slopes that differ, but by
// too little for the comparison to promise different 64-bit quotients; it must not be taken for
// equal.
void exact_slope_comparisons() {
    using parallel_lines::slope_relation;
    struct row {
        const char* edge;
        double n1, d1, n2, d2;  // n1 / d1 against n2 / d2
        slope_relation expected;
    };
    // Small integers added to these powers, or taken from them, stay exact in binary64, since the
    // results do not exceed 2^53; the fractions in the rows are therefore the ones meant.
    const double two_30 = power_of_two(30);
    const double two_40 = power_of_two(40);
    const double two_53 = power_of_two(53);
    // (2^30 + 3) / (2^30 + 1) and (2^30 + 7) / (2^30 + 5) differ by about 8 / 2^60 = 2^-57, many
    // times the 64-bit spacing of 2^-63 above 1: far. With 2^40 the gap is about 8 / 2^80 = 2^-77,
    // far below that spacing: near.
    const row rows[] = {
        {"1/3 and 2/6", 1, 3, 2, 6, slope_relation::equal},
        {"signs cancel in pairs", -1, 3, 2, -6, slope_relation::equal},
        {"zeros of either sign", 0.0, 1, -0.0, -5, slope_relation::equal},
        {"zero and a subnormal slope", 0.0, 1, least_subnormal, 1, slope_relation::far},
        {"opposite signs", 1, 1, -1, 1, slope_relation::far},
        {"subnormal over huge operands, equal", least_subnormal, binary64(false, 2045, fraction_mask),
         2 * least_subnormal, largest_finite, slope_relation::equal},
        {"subnormal over huge operands, twice as large", 2 * least_subnormal, binary64(false, 2045, fraction_mask),
         2 * least_subnormal, largest_finite, slope_relation::far},
        {"2^30 pair: apart at 64 bits", two_30 + 3, two_30 + 1, two_30 + 7, two_30 + 5, slope_relation::far},
        {"2^40 pair: within one 64-bit rounding", two_40 + 3, two_40 + 1, two_40 + 7, two_40 + 5, slope_relation::near},
        // Products whose leading bits are one place apart: 1 - 2^-53 and 1.
        {"either side of a power of two, 2^-53 apart", two_53 - 1, two_53, 1, 1, slope_relation::far},
        {"products a factor of 4 apart", 1, 1, 4, 1, slope_relation::far},
    };
    for (const row& r : rows) {
        const slope_relation got = parallel_lines::compare_slopes(r.n1, r.d1, r.n2, r.d2);
        EXPECT(got == r.expected, std::string(r.edge) + ": " + hex(r.n1) + " / " + hex(r.d1) + " against " + hex(r.n2) +
                                      " / " + hex(r.d2) + " gave " + std::to_string(static_cast<int>(got)));
    }
}

// Checks whole questions from coordinates to answer, including which rule goes first: overflow
// before vertical lines, and vertical lines or points before slopes.
void decisions() {
    using parallel_lines::answer;
    struct row {
        const char* edge;
        parallel_lines::coordinates c;  // x1 y1 x2 y2 x3 y3 x4 y4
        answer expected;
        // Counted from 0, x2 - x1, to 3, y4 - y3. It is compared only in the overflow rows;
        // elsewhere the 0 is a filler.
        int difference;  // which difference overflowed, when it did
    };
    const double s = least_subnormal;
    const double two_30 = power_of_two(30);
    const double two_40 = power_of_two(40);
    // A point counts as vertical, as its x-difference is zero: yes beside a vertical line, no
    // beside a sloped one. Hence the row with s: were 2^-1074 flushed to zero, that horizontal
    // line would become a point and the answer turn to yes. The 2^30 and 2^40 pairs are those of
    // exact_slope_comparisons, apart by 2^-57 and 2^-77, so only the second is yes.
    const row rows[] = {
        {"equal slopes 1/3 and 2/6", {0, 0, 3, 1, 0, 0, 6, 2}, answer::yes, 0},
        {"different slopes", {0, 0, 1, 2, 0, 0, 2, 1}, answer::no, 0},
        {"two vertical lines, opposite directions", {1, 1, 1, 5, 2, 2, 2, -3}, answer::yes, 0},
        {"vertical and horizontal", {1, 2, 1, 7, 0, 0, 4, 0}, answer::no, 0},
        {"two single points", {0, 0, 0, 0, 3, 3, 3, 3}, answer::yes, 0},
        {"a point and a vertical line", {2, 2, 2, 2, 5, 1, 5, 9}, answer::yes, 0},
        {"a point and a sloped line", {0, 0, 0, 0, 1, 1, 2, 2}, answer::no, 0},
        {"coinciding lines", {0, 0, 1, 1, 2, 2, 3, 3}, answer::yes, 0},
        {"negative zero x-difference is zero", {0, 0, -0.0, 5, 1, 1, 1, 7}, answer::yes, 0},
        {"subnormal x-difference is not zero", {0, 0, s, 0, 0, 0, 0, 1}, answer::no, 0},
        {"no tolerance", {0, 0, 1e15, 1e15, 0, 0, 1e15, 1e15 + 1}, answer::no, 0},
        {"slopes equal in binary64 differ at 64 bits",
         {0, 0, two_30 + 1, two_30 + 3, 0, 0, two_30 + 5, two_30 + 7},
         answer::no,
         0},
        {"different slopes equal at 64 bits",
         {0, 0, two_40 + 1, two_40 + 3, 0, 0, two_40 + 5, two_40 + 7},
         answer::yes,
         0},
        {"slopes of opposite sign", {0, 0, 1, 1, 0, 0, 1, -1}, answer::no, 0},
        {"zero slopes of either sign", {0, 0, 1, 0, 0, 0, -1, -0.0}, answer::yes, 0},
        {"x2 - x1 overflows", {-largest_finite, 0, largest_finite, 0, 0, 0, 1, 1}, answer::difference_overflow, 0},
        {"y4 - y3 overflows, even with both lines vertical",
         {0, 0, 0, 1, 0, largest_finite, 0, -largest_finite},
         answer::difference_overflow,
         3},
    };
    for (const row& r : rows) {
        // Every step formed or only what the answer needs: the same answer.
        for (const auto w : {parallel_lines::working::answer_only, parallel_lines::working::every_step}) {
            const parallel_lines::reasoning got = parallel_lines::reason(r.c, w);
            EXPECT(got.answer == static_cast<pl_answer>(r.expected) &&
                       (r.expected != answer::difference_overflow || got.which == r.difference),
                   std::string(r.edge) + ": answer " + std::to_string(static_cast<int>(got.answer)) + " which " +
                       std::to_string(got.which) + " with working " + std::to_string(static_cast<int>(w)));
        }
    }
}

// The shortcuts against the general path, on every platform (the
// differential test holds both to the hardware only where it has the x87
// format): the one-word difference against the general one, the common
// case of the decision against the decision with every step, and the one
// wide division against the long division in digits.  Operands are built
// from random fields with exponent gaps across the one-word limit, zeros
// and subnormals among them.
void shortcuts_against_the_general_path() {
    // The seed is fixed, so a failure comes back on the next run of the same program.
    std::mt19937_64 rng(20261214);
    // Both ends are included: field(0, 12) takes a remainder by 13.
    auto field = [&](unsigned low, unsigned high) { return low + static_cast<unsigned>(rng() % (high - low + 1)); };
    // One draw in 16 is a zero of either sign and one in 16 has exponent field 0; the others are
    // normal numbers near the given exponent.
    auto operand_near = [&](unsigned exponent) {
        switch (rng() % 16) {
            case 0:
                return (rng() & 1U) != 0 ? 0.0 : -0.0;
            case 1:
                return binary64((rng() & 1U) != 0, 0, rng() & fraction_mask);
            default: {
                // Up to 12 binades to either side puts two operands as much as 24 apart. Two
                // 53-bit significands span more than 64 bits once their exponents are more than 11
                // apart, so both kinds of pair turn up.
                const unsigned gap = field(0, 12);
                // The test comes before the subtraction because unsigned values would wrap:
                // exponent 5 with gap 9 gives 1, the least normal field. The cap of 2046 on the
                // other side keeps the operand finite.
                const unsigned e = exponent > gap ? exponent - gap : 1;
                return binary64((rng() & 1U) != 0, (rng() & 1U) != 0 ? e : std::min(exponent + gap, 2046U),
                                rng() & fraction_mask);
            }
        }
    };
    // Shared by the three comparisons below. The && raises it only on a mismatch, and only the
    // first five are printed, so that a broken shortcut does not flood the output.
    long differing = 0;
    for (int round = 0; round < 200'000; ++round) {
        // A quarter of the rounds range over every normal exponent, where differences can
        // overflow; the rest stay near 1, whose field is 1023. All eight coordinates of a round
        // share the exponent, or most differences would merely return the larger operand.
        const unsigned exponent = (rng() & 3U) == 0 ? field(1, 2046) : field(1000, 1100);
        parallel_lines::coordinates c{};
        std::generate(c.begin(), c.end(), [&] { return operand_near(exponent); });
        for (const auto& [minuend, subtrahend] : parallel_lines::difference_operands) {
            const double a = c[minuend], b = c[subtrahend];
            const double fast = parallel_lines::difference_via_64_bits(a, b);
            const double general = parallel_lines::difference_via_64_bits_in_general(a, b);
            if (!check::same_bits(fast, general) && ++differing <= 5) {
                EXPECT(false, "difference " + hex(a) + " - " + hex(b) + ": " + hex(fast) + ", the general path " +
                                  hex(general));
            }
        }
        const auto answer = parallel_lines::reason(c, parallel_lines::working::answer_only).answer;
        // Kept whole, not just its answer: the rule and the differences choose and feed the
        // division check below.
        const auto every_step = parallel_lines::reason(c, parallel_lines::working::every_step);
        if (answer != every_step.answer && ++differing <= 5) {
            std::string text = "question";
            for (double x : c) text.append(" ").append(hex(x));
            EXPECT(false, text + ": the common case answers " + std::to_string(answer) + ", every step " +
                              std::to_string(every_step.answer));
        }
        // Elsewhere the quotient may not exist: d[0] is zero for a vertical line, and a difference
        // may have overflowed.
        if (every_step.rule == PL_RULE_SLOPES) {
            const double* d = every_step.differences;
            // d[1] / d[0] is (y2 - y1) / (x2 - x1), the slope of the first line, here divided by
            // both methods.
            const extended digits = parallel_lines::divide_to_64_bits_by_digits(d[1], d[0]);
            const extended wide = parallel_lines::divide_to_64_bits(d[1], d[0]);
            if (!check::identical(digits, wide) && ++differing <= 5) {
                EXPECT(false, hex(d[1]) + " / " + hex(d[0]) + ": " + hex(wide) + ", in digits " + hex(digits));
            }
        }
    }
    // Reports the full count, including the mismatches past the fifth that were not printed.
    EXPECT(differing == 0, std::to_string(differing) + " shortcuts differ from the general path");
}

}  // namespace

// Each function builds its own operands, so their order does not matter; what check::finish
// returns becomes the exit status.
int main() {
    differences_rounded_twice();
    differences_at_64_bits();
    rounding_to_binary64();
    quotients_at_64_bits();
    quotients_rounded_once();
    exact_slope_comparisons();
    decisions();
    shortcuts_against_the_general_path();
    return check::finish("arithmetic");
}
