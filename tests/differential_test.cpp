// Differential test against the hardware 64-bit-significand format (x87
// `long double`), where the platform has it.  Each generator aims at one
// class of hard questions; the test checks that it really hit its class
// `per_class` times, and that on every question the integer arithmetic gives
// the same differences, slopes and answer as the hardware.
#include <cstdio>
#include <string>

#include "check.hpp"
#include "hard_cases.hpp"

namespace {

using check::hex;
using parallel_lines::extended;

constexpr long per_class = 1'000'000;
constexpr long max_attempts = 3 * per_class;

bool identical(extended a, extended b) {
    if (a.significand == 0 || b.significand == 0) return a.significand == b.significand && a.negative == b.negative;
    return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

std::string describe(const parallel_lines::coordinates& c) {
    std::string text = "question";
    for (double x : c) text.append(" ").append(hex(x));
    return text;
}

// Compares every step of one question with the hardware.
void compare_question(const parallel_lines::coordinates& c) {
    double d[4];
    const unsigned operands[4][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}};
    for (unsigned i = 0; i < 4; ++i) {
        const double a = c[operands[i][0]], b = c[operands[i][1]];
        const extended wide = parallel_lines::subtract_to_64_bits(a, b);
        const extended expected_wide = hard_cases::from_hardware(hard_cases::hardware_difference_64(a, b));
        EXPECT(identical(wide, expected_wide),
               hex(a) + " - " + hex(b) + " at 64 bits: " + hex(wide) + ", hardware " + hex(expected_wide));
        d[i] = parallel_lines::difference_via_64_bits(a, b);
        const double expected = hard_cases::hardware_difference(a, b);
        EXPECT(check::same_bits(d[i], expected), hex(a) + " - " + hex(b) + ": " + hex(d[i]) + ", hardware " + hex(expected));
    }
    for (unsigned i = 0; i < 4; i += 2) {
        if (!parallel_lines::is_finite(d[i]) || !parallel_lines::is_finite(d[i + 1]) || d[i] == 0) continue;
        const extended got = parallel_lines::divide_to_64_bits(d[i + 1], d[i]);
        const extended expected = hard_cases::from_hardware(hard_cases::hardware_quotient(d[i + 1], d[i]));
        EXPECT(identical(got, expected),
               hex(d[i + 1]) + " / " + hex(d[i]) + ": " + hex(got) + ", hardware " + hex(expected));
    }
    const auto got = parallel_lines::decide(c).result;
    const auto expected = hard_cases::hardware_decide(c);
    EXPECT(got == expected, describe(c) + ": answer " + std::to_string(static_cast<int>(got)) + ", hardware " +
                                std::to_string(static_cast<int>(expected)));
}

}  // namespace

int main() {
    if (!hard_cases::oracle_available()) {
        std::puts("differential: skipped, no hardware 64-bit-significand format here");
        return 77;
    }
    hard_cases::source source(20261213);
    for (const auto& generator : hard_cases::generators) {
        long members = 0;
        long attempts = 0;
        while (members < per_class && attempts < max_attempts) {
            ++attempts;
            const hard_cases::hard_case c = generator.make(source);
            compare_question(c.question);
            if (c.member) ++members;
        }
        std::printf("  %-48s %8ld in class among %8ld questions\n", generator.name, members, attempts);
        EXPECT(members == per_class, std::string(generator.name) + ": the generator missed its class too often");
    }
    return check::finish("differential");
}
