// Differential test against the hardware 64-bit-significand format (x87
// `long double`), where the platform has it.  Each generator aims at one
// class of hard questions; the test checks that it really hit its class
// `per_class` times, and that on every question the integer arithmetic gives
// the same differences, slopes and answer as the hardware.
//
// Usage: differential_test [PER_CLASS] [--kernel NAME]; 1,000,000 questions
// of each class by default, decided by the given kernel.  Under an emulator, which emulates the very x87 unit it
// trusts, a smaller count tests the same paths at a fraction of the time.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.hpp"
#include "hard_cases.hpp"
#include "kernels.hpp"

namespace {
constexpr std::size_t batch_size = 4099;  // not a multiple of 8: the array interface's tail too
}  // namespace

int main(int argc, char** argv) {
    const char* kernel = kernels::requested(argc, argv);
    const long per_class = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1'000'000;
    const long max_attempts = 3 * per_class;
    if (const std::string why = hard_cases::oracle_unavailable(); !why.empty()) {
        (void)std::printf("differential: skipped, no trustworthy hardware oracle: %s\n", why.c_str());
        return 77;
    }
    if (!kernels::announce("differential", kernel)) return kernels::skipped;
    hard_cases::source source(20261213);
    std::vector<hard_cases::coordinates> batch;
    std::vector<pl_answer> answers(batch_size);
    auto run = [&](const hard_cases::generator& generator) {
        long members = 0;
        long attempts = 0;
        while (members < per_class && attempts < max_attempts) {
            ++attempts;
            const hard_cases::hard_case c = generator.make(source);
            const std::string mismatch = hard_cases::first_mismatch(c.question);
            EXPECT(mismatch.empty(), mismatch);
            if (c.member) ++members;
            // The array interface on the same questions, a batch at a time:
            // each answer must be pl_decide's, which is checked above.
            batch.push_back(c.question);
            if (batch.size() == batch_size || members == per_class || attempts == max_attempts) {
                pl_decide_many(reinterpret_cast<const double(*)[8]>(batch.data()), batch.size(), answers.data());
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    if (answers[i] != pl_decide(batch[i].data())) {
                        std::string text = "pl_decide_many differs from pl_decide on";
                        for (double x : batch[i]) text.append(" ").append(check::hex(x));
                        EXPECT(false, text);
                    }
                }
                batch.clear();
            }
        }
        (void)std::printf("  %-48s %8ld in class among %8ld questions\n", generator.name, members, attempts);
        EXPECT(members == per_class, std::string(generator.name) + ": the generator missed its class too often");
    };
    for (const auto& generator : hard_cases::generators) run(generator);
    for (const auto& generator : hard_cases::shortcut_generators) run(generator);
    return check::finish("differential");
}
