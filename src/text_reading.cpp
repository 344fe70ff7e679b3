// Reading whole questions from text in two stages, 64 bytes at a time: the
// structure finder (text_structure.hpp) marks where the chunk's tokens
// begin, then each token is converted from there (decimal_conversion.hpp)
// straight into its place in a question.  A token the conversion does not
// take is left to the full scanner (reader.cpp), which reads every form,
// refuses what is not a number, and says why.  It relies on the text
// reaching conversion_reach bytes past any token it converts.
#include <algorithm>
#include <bit>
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

// A window of text: 4 KiB, after which reading stops at the end of a
// question, so that the loops for whole questions of read_questions can
// take the text over where its numbers are theirs.
constexpr std::size_t window_chunks = 64;

}  // namespace

window_end read_structured(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t& count,
                           std::size_t room) {
    // Chunks of 64 bytes from p, each whose every token start lies a
    // conversion's reach before the end of the text.
    if (end - p < conversion_reach + 64) return window_end::near_end;
    const char* const last_chunk = end - conversion_reach - 64;
    const auto separators = active_finder().separators;
    const conversion_setting setting{in_registers({}), division_rounds_to_nearest()};
    // The numbers go one after another into the questions, which lie one
    // after another; the question begun before goes on in its place.
    double* out = std::copy_n(r.values.begin(), r.count, questions[count]);
    double* full = questions[room];
    const char* const window_end_at = p + 64 * window_chunks;
    const char* chunk = p;
    const char* stopped = p;   // where the last number converted ends
    std::uint64_t before = 1;  // p stands between tokens
    window_end how = window_end::near_end;
    for (; chunk <= last_chunk; chunk += 64) {
        // 1. Structure: the bytes of the chunk that begin tokens.
        std::uint64_t starts = token_starts(separators(chunk, ' '), before);
        // 2. Conversion, token by token.
        for (; starts != 0; starts &= starts - 1) {
            const char* const s = chunk + std::countr_zero(starts);
            if (out == full) {
                how = window_end::read;
                stopped = s;
                break;
            }
            const char* const stop = convert_decimal(s, *out, white_space, setting);
            if (stop == nullptr) {
                how = window_end::other_token;
                stopped = s;
                break;
            }
            ++out;
            stopped = stop;
        }
        if (starts != 0) break;
        // Past a window, up to the end of the question under way: then the
        // loops of read_questions for whole questions may take over.
        if (chunk + 64 >= window_end_at && full == questions[room]) {
            const auto numbers = static_cast<std::size_t>(out - questions[0]);
            full = std::min(full, questions[0] + (numbers / 8 + 1) * 8);
        }
    }
    // p: at the token not converted; else past the last number and the
    // separator that ends it, or at the chunk reading stopped before where
    // only separators lie between them.
    if (how != window_end::near_end) {
        p = stopped;
    } else {
        p = stopped >= chunk ? stopped + 1 : chunk;
    }
    const auto numbers = static_cast<std::size_t>(out - questions[count]);
    count += numbers / 8;
    r.count = static_cast<int>(numbers % 8);
    std::copy_n(questions[count], r.count, r.values.begin());
    return how;
}

}  // namespace parallel_lines
