// Reading whole questions from text (read_questions): where the numbers
// are one white-space byte apart, the commonest layout, token after token
// with no look at the structure; else in two stages, 64 bytes at a time:
// the structure finder (text_structure.hpp) marks where the chunk's tokens
// begin, then each token is converted from there straight into its place
// in a question.  Both are the loops of the finder (reading_loops.hpp).  A
// token the conversion does not take is left to the full scanner
// (full_scanner.cpp), which reads every form, refuses what is not a
// number, and says why.
#include <algorithm>
#include <cstddef>

#include "reader/loops/reading_loops.hpp"
#include "reader/reader.hpp"
#include "reader/structure/text_structure.hpp"

namespace parallel_lines {
namespace {

// Whether the loops may read on from here: between tokens, with no
// question under way (the full scanner ends it), after a number whose shape
// says what comes next (r.integers, r.decimals).
bool loops_may_read(const reader& r) {
    return stands_between_tokens(r) && r.state == reading::in_progress && r.mark_matched < 0 && r.count == 0 &&
           (r.integers || r.decimals);
}

}  // namespace

std::size_t read_questions(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t room) {
    const structure_finder& finder = active_finder();
    const reading_loops& loops = *finder.loops;
    std::size_t count = 0;
    while (count < room && p != end) {
        const char* stop = end;  // how far the full scanner reads this turn
        if (loops_may_read(r)) {
            // 1. Whole questions, tokens one white-space byte apart, each
            // number straight into its place.
            const std::size_t before = count;
            count = loops.whole_questions(r, p, end, questions, count, room);
            if (count == room) break;
            // 2. Where they could not read a question, the text is of
            // another layout or form: the two stages, a window at a time,
            // after which the loops above try again.  (Where they read and
            // then stopped, the full scanner reads the question under way,
            // below.)
            if (count == before) {
                const window_end how = loops.structured(r, p, end, questions, count, room, finder.separators);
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
        // 4. The full scanner: the question under way, a token the loops do
        // not take, or the text near the end of the piece.
        p = read_numbers(r, p, stop);
        if (r.state == reading::in_progress && p != end) continue;
        if (r.state != reading::complete) break;
        std::copy(r.values.begin(), r.values.end(), questions[count++]);
        next_question(r);
    }
    return count;
}

}  // namespace parallel_lines
