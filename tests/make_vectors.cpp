// make_vectors FILE: writes the committed test vectors, questions with the
// answers that the hardware 64-bit-significand format gives them.  Each
// class of hard_cases.hpp contributes `per_class` questions of its class.
// Refuses to write where the hardware format is missing, since the answers
// would then not come from an independent oracle.
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "hard_cases.hpp"

namespace {
constexpr long per_class = 17'000;
constexpr std::uint64_t seed = 1;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: make_vectors FILE\n", stderr);
        return 2;
    }
    if (!hard_cases::oracle_available()) {
        (void)std::fputs("make_vectors: no hardware 64-bit-significand format here; nothing written\n", stderr);
        return 1;
    }
    const long total = per_class * static_cast<long>(std::size(hard_cases::generators));
    std::string text = "# parallel-lines test vectors: " + std::to_string(total) +
                       " questions, made by make_vectors from the x87 64-bit format.\n"
                       "# Each line: x1 y1 x2 y2 x3 y3 x4 y4 as binary64 bit patterns in hex, then the answer:\n"
                       "# YES, NO, or OVERFLOW (a difference beyond binary64).  Classes, " +
                       std::to_string(per_class) + " questions each:\n";
    for (const auto& generator : hard_cases::generators) text.append("#   ").append(generator.name).append("\n");

    hard_cases::source source(seed);
    for (const auto& generator : hard_cases::generators) {
        for (long written = 0; written < per_class;) {
            const hard_cases::hard_case c = generator.make(source);
            if (!c.member) continue;
            for (double x : c.question) {
                char field[20];
                (void)std::snprintf(field, sizeof field, "%016" PRIx64 " ", std::bit_cast<std::uint64_t>(x));
                text += field;
            }
            const auto a = hard_cases::hardware_decide(c.question);
            text += a == parallel_lines::answer::yes  ? "YES\n"
                    : a == parallel_lines::answer::no ? "NO\n"
                                                      : "OVERFLOW\n";
            ++written;
        }
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    (void)std::printf("make_vectors: wrote %ld questions to %s\n", total, argv[1]);
    return 0;
}
