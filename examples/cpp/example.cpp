// The questions of docs/command-line.md, answered through the C++ interface.
#include <array>
#include <cstdio>

#include <parallel-lines/parallel_lines.hpp>

int main() {
    // A row holds x1, y1, x2, y2, x3, y3, x4, y4. The last two compare slopes 1 + 2/a and 1 + 2/(a
    // + 4): for a = 2^30 + 1 they differ by about 2^-57, still distinct at 64 bits; for a = 2^40 +
    // 1, by about 2^-77, and round to one value.
    constexpr std::array<parallel_lines::coordinates, 8> questions = {{
        {0, 0, 3, 1, 0, 0, 6, 2},
        {1, 1, 1, 5, 2, 2, 2, -3},
        {0, 0, 0, 0, 1, 1, 2, 2},
        {0, 0, -0.0, 5, 1, 1, 1, 7},
        {0, 0, 5e-324, 0, 0, 0, 0, 1},
        {0, 0, 1e15, 1e15, 0, 0, 1e15, 1000000000000001},
        {0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831},
        {0, 0, 1099511627777, 1099511627779, 0, 0, 1099511627781, 1099511627783},
    }};
    for (const auto& question : questions) {
        switch (parallel_lines::decide(question)) {
            case parallel_lines::answer::yes:
                std::puts("YES");
                break;
            case parallel_lines::answer::no:
                std::puts("NO");
                break;
            // Any answer but yes or no still prints a line.
            default:
                std::puts("no answer");
        }
    }
}
