// The reasoning behind an answer, written for a person and stable for
// scripts: one line a step, each beginning with a fixed label.
#ifndef PARALLEL_LINES_EXPLANATION_HPP
#define PARALLEL_LINES_EXPLANATION_HPP

#include "decision.hpp"
#include "text_line.hpp"

namespace parallel_lines {

// Room for the longest explanation: eight coordinates and four differences
// at about 60 characters each, a note on each difference, and a few lines
// on the slopes.
using explanation_text = text_of<4096>;

// Appends the lines that explain decision d on coordinates c, each ending
// with a line feed, up to the answer, which it does not write.  On overflow
// it stops after the difference that left the binary64 range.  Reads what
// the decision computed; to show the slopes, d must have been made with
// working::every_step.
void explain(const coordinates& c, const decision& d, explanation_text& out);

}  // namespace parallel_lines

#endif
