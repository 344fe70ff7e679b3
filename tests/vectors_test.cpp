// vectors_test FILE: checks every committed test vector in one process: the
// answer of the decision for each question must be the recorded one.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "check.hpp"
#include "decision.hpp"
#include "explanation.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: vectors_test FILE\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "r");
    if (!EXPECT(in != nullptr, std::string("cannot open ") + argv[1])) return check::finish("vectors");

    long declared = -1;
    long questions = 0;
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == '#') {
            constexpr std::string_view header = "# parallel-lines test vectors: ";
            if (declared < 0 && std::string_view(line).starts_with(header)) {
                (void)std::from_chars(line + header.size(), line + std::strlen(line), declared);
            }
            continue;
        }
        parallel_lines::coordinates c{};
        const char* p = line;
        const char* end = line + std::strlen(line);
        bool parsed = true;
        for (double& x : c) {
            std::uint64_t pattern = 0;
            const auto result = std::from_chars(p, end, pattern, 16);
            parsed = parsed && result.ec == std::errc{};
            x = std::bit_cast<double>(pattern);
            p = result.ptr + 1;
        }
        const std::string recorded(p, static_cast<std::size_t>(end - p));
        const auto got = parallel_lines::decide(c);
        // The explaining path forms every step; its answer must be the same,
        // and its text must fit with room to spare.
        parallel_lines::reasoning explained{};
        const auto explained_answer = parallel_lines::explain(c, explained);
        parallel_lines::explanation_text text;
        parallel_lines::write_explanation(c, explained, text);
        EXPECT(explained_answer == got && text.size < text.capacity,
               "line " + std::to_string(questions + 1) + ": the explaining path answers " +
                   std::to_string(static_cast<int>(explained_answer)) + " with " + std::to_string(text.size) +
                   " characters of explanation");
        const char* answer = got == parallel_lines::answer::yes  ? "YES\n"
                             : got == parallel_lines::answer::no ? "NO\n"
                                                                 : "OVERFLOW\n";
        ++questions;
        std::string question;
        for (double x : c) question.append(check::hex(x)).append(" ");
        EXPECT(parsed && recorded == answer, std::string("line ")
                                                 .append(std::to_string(questions))
                                                 .append(": ")
                                                 .append(question)
                                                 .append("answered ")
                                                 .append(answer)
                                                 .append("  recorded ")
                                                 .append(recorded));
    }
    (void)std::fclose(in);
    (void)std::printf("  %ld questions checked\n", questions);
    EXPECT(
        declared >= 100'000 && questions == declared,
        "expected the " + std::to_string(declared) + " questions the file declares, read " + std::to_string(questions));
    return check::finish("vectors");
}
