// Reading whole questions from text: where the numbers are one
// white-space byte apart, the commonest layout, token after token with no
// look at the structure; else in two stages, 64 bytes at a time: the
// structure finder (text_structure.hpp) marks where the chunk's tokens
// begin, then each token is converted from there (decimal_conversion.hpp)
// straight into its place in a question.  A token the conversion does not
// take is left to the full scanner (full_scanner.cpp), which reads every
// form, refuses what is not a number, and says why.  It relies on the text
// reaching conversion_reach bytes past any token it converts.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler_directives.hpp"
#include "decimal_conversion.hpp"
#include "reader.hpp"
#include "short_numbers.hpp"
#include "text_structure.hpp"

namespace parallel_lines {
namespace {

constexpr int coordinate_count = std::tuple_size_v<coordinates>;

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

// Whole questions of tokens one white-space byte apart, the layout of the
// commonest files, read one after another with no look at the structure by
// `token` (which returns where the next token begins, or nullptr): into
// questions[count] on, while `reach` bytes lie ahead of each question (its
// longest text and the reach of the last token's conversion) and there is
// room.  Where a token is not read (another form, or more white space) the
// numbers of the question before it go on in r, for the two stages.
// Returns the count of questions then.
template <class Token>
std::size_t read_whole_questions(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t count,
                                 std::size_t room, std::ptrdiff_t reach, Token token) {
    while (count < room && end - p >= reach) {
        double* const question = questions[count];
        const char* s = p;
        int k = 0;
        // Unrolled: each number's place in the question a constant.
        PARALLEL_LINES_UNROLL_8
        for (; k < coordinate_count; ++k) {
            const char* const next = token(s, question[k]);
            if (next == nullptr) break;
            s = next;
        }
        p = s;
        if (k < coordinate_count) {
            std::copy_n(question, k, r.values.begin());
            r.count = k;
            break;
        }
        ++count;
    }
    return count;
}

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

std::size_t read_questions(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t room) {
    std::size_t count = 0;
    while (count < room && p != end) {
        const char* stop = end;
        // After a number the full scanner read, whose shape says what comes
        // next (r.integers, r.decimals), the faster readers take over.
        if (stands_between_tokens(r) && r.state == reading::in_progress && r.mark_matched < 0 &&
            (r.integers || r.decimals)) {
            // 1. Whole questions, tokens one white-space byte apart, each
            // number straight into its place: of short integers by their
            // own reader (a question of them is 80 bytes at most), where
            // the numbers so far were those; else, or where it could not
            // read a question and holds none begun, of any decimal token.
            const std::size_t before = count;
            const bool begun = r.count != 0;  // a question goes on from the last piece
            if (!begun && r.integers) {
                const digit_constants constants = in_registers({});
                count = read_whole_questions(
                    r, p, end, questions, count, room, 8 * 10 + 16,
                    [&](const char* t, double& value) { return short_integer(t, value, constants); });
            }
            if (!begun && count == before && r.count == 0) {
                const conversion_setting setting{in_registers({}), division_rounds_to_nearest()};
                count = read_whole_questions(
                    r, p, end, questions, count, room, coordinate_count * longest_converted + conversion_reach,
                    [&](const char* t, double& value) -> const char* {
                        const char* const last = convert_decimal<true>(t, value, white_space, setting);
                        return last != nullptr ? last + 1 : nullptr;
                    });
            }
            if (count == room) break;
            // 2. Where they could not read a question, the text is of
            // another layout or form: the two stages, a window at a time,
            // after which the loops above try again.  (Where they read and
            // then stopped, or a question goes on from the last piece, the
            // full scanner reads the question under way, below.)
            if (!begun && count == before) {
                const window_end how = read_structured(r, p, end, questions, count, room);
                if (count == room) break;
                if (how == window_end::read) continue;
                // 3. A token of another form the full scanner reads, with
                // the white space that ends it, before the stages go on;
                // near the end of the piece, everything up to it.
                if (how == window_end::other_token) {
                    stop = std::find_if(p, end, [](char c) { return is_white_space(static_cast<unsigned char>(c)); });
                    if (stop != end) ++stop;
                }
            }
        }
        p = read_numbers(r, p, stop);
        if (r.state == reading::in_progress && p != end) continue;
        if (r.state != reading::complete) break;
        std::copy(r.values.begin(), r.values.end(), questions[count++]);
        next_question(r);
    }
    return count;
}

}  // namespace parallel_lines
