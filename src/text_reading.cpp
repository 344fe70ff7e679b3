// Reading whole questions from text in two stages: the structure finder
// (text_structure.hpp) writes down where the tokens of a window of text
// begin, then each token is converted from there (decimal_conversion.hpp)
// straight into its place in a question.  A token the conversion does not
// take is left to the full scanner (reader.cpp), which reads every form,
// refuses what is not a number, and says why.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decimal_conversion.hpp"
#include "reader.hpp"
#include "text_structure.hpp"

namespace parallel_lines {
namespace {

// The bytes that end a token of text: white space.
constexpr token_ends white_space = {
    false, false, false, false, false, false, false, false, false, true,  true,
    true,  true,  true,  false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, true,
};

// A window of text: up to 4 KiB, whose offsets (up to 2,048 of them, 8 KiB)
// stay in the first-level cache with it between the two stages.  The first
// window after a token of another form is 256 bytes, each next one twice
// the last: a file where such tokens are frequent is not looked at twice.
constexpr std::size_t window_chunks = 64;
constexpr std::size_t first_window_chunks = 4;

}  // namespace

window_end read_structured(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t& count,
                           std::size_t room) {
    // 1. Structure: a window whose every token start lies a conversion's
    // reach before the end of the text.
    const std::ptrdiff_t ahead = end - p - conversion_reach;
    if (ahead < 64) return window_end::near_end;
    if (count == room) return window_end::read;
    const std::size_t window = r.window < 1 ? first_window_chunks : static_cast<std::size_t>(r.window);
    const std::size_t chunks = std::min(static_cast<std::size_t>(ahead) / 64, window);
    std::uint32_t starts[32 * window_chunks + 4];
    const std::size_t found = active_finder().find(p, chunks, ' ', starts);

    // 2. Conversion, token by token, as many as there is room for.  The
    // numbers go one after another into the questions, which lie one after
    // another; the question begun before goes on in its place.
    const digit_constants k = in_registers({});
    double* const out = std::copy_n(r.values.begin(), r.count, questions[count]);
    // Up to the last question the window completes, where it completes
    // one: the next window then begins with a question, which the loops
    // of read_questions for whole questions may take.
    const auto begun = static_cast<std::size_t>(r.count);
    const std::size_t completing = (begun + found) / 8 * 8 - begun;
    const std::size_t n =
        std::min(begun + found >= 8 ? completing : found, static_cast<std::size_t>(questions[room] - out));
    const char* const text = p;
    const char* stopped = p;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const char* const stop = convert_decimal(text + starts[i], out[i], white_space, k);
        if (stop == nullptr) break;
        stopped = stop;
    }
    const auto numbers = static_cast<std::size_t>(out + i - questions[count]);
    count += numbers / 8;
    r.count = static_cast<int>(numbers % 8);
    std::copy_n(questions[count], r.count, r.values.begin());
    if (i < n) {
        p = text + starts[i];
        r.window = static_cast<int>(first_window_chunks);
        return window_end::other_token;
    }
    // Past the last number and the separator that ends it, or past the
    // window where only separators follow that: either way between tokens,
    // and where a token follows, at its first byte.
    p = i < found || stopped >= text + 64 * chunks ? stopped + 1 : text + 64 * chunks;
    r.window = static_cast<int>(std::min(2 * window, window_chunks));
    return window_end::read;
}

}  // namespace parallel_lines
