// The reasoning behind an answer, written for a person and stable for
// scripts: one line a step, each beginning with a fixed label.
#ifndef PARALLEL_LINES_EXPLANATION_HPP
#define PARALLEL_LINES_EXPLANATION_HPP

#include <string_view>

#include "common/text_line.hpp"
#include "decision/decision.hpp"

namespace parallel_lines {

// Room for the longest explanation: eight coordinates and four differences
// at about 60 characters each, a note on each difference, and a few lines
// on the slopes.
using explanation_text = text_of<4096>;

// Appends the lines that explain the reasoning d on coordinates c, each
// ending with a line feed, up to the answer, which it does not write.  On
// overflow it stops after the difference that left the binary64 range.
// Reads what the decision computed, every step of it (working::every_step,
// as pl_explain gives it).  Precondition: every coordinate is finite.
void write_explanation(const coordinates& c, const reasoning& d, explanation_text& out);

// With --batch --keep-going, the line of a refused question.
inline constexpr std::string_view refused_line = "REFUSED\n";

// The line that gives an answer, PL_YES or PL_NO, line feed and all: the
// last line of an explanation and the whole of the plain output.
inline std::string_view answer_line(pl_answer a) {
    return a == PL_YES ? std::string_view("YES\n") : std::string_view("NO\n");
}

// Appends why the decision gave no answer, for a refused reasoning d
// (PL_DIFFERENCE_OVERFLOW or PL_NOT_FINITE): the message after the
// program's name, without a line feed.
void describe_refusal(const reasoning& d, text_line& line);

}  // namespace parallel_lines

#endif
