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
constexpr long per_class = 1'000'000;
constexpr long max_attempts = 3 * per_class;
}  // namespace

int main() {
    if (const std::string why = hard_cases::oracle_unavailable(); !why.empty()) {
        (void)std::printf("differential: skipped, no trustworthy hardware oracle: %s\n", why.c_str());
        return 77;
    }
    hard_cases::source source(20261213);
    for (const auto& generator : hard_cases::generators) {
        long members = 0;
        long attempts = 0;
        while (members < per_class && attempts < max_attempts) {
            ++attempts;
            const hard_cases::hard_case c = generator.make(source);
            const std::string mismatch = hard_cases::first_mismatch(c.question);
            EXPECT(mismatch.empty(), mismatch);
            if (c.member) ++members;
        }
        (void)std::printf("  %-48s %8ld in class among %8ld questions\n", generator.name, members, attempts);
        EXPECT(members == per_class, std::string(generator.name) + ": the generator missed its class too often");
    }
    return check::finish("differential");
}
