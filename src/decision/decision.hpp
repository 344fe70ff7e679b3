// The decision: are the line through A and B and the line through C and D
// parallel, under the exact binary64 and 64-bit-significand rules?  Its
// interface to other programs is include/parallel-lines/parallel_lines.h;
// this is the one function behind it, which the program calls directly.
#ifndef PARALLEL_LINES_DECISION_HPP
#define PARALLEL_LINES_DECISION_HPP

#include "decision/extended.hpp"
#include "decision/question.hpp"
#include "parallel-lines/parallel_lines.hpp"

namespace parallel_lines {

// Whether an answer is a refusal (PL_DIFFERENCE_OVERFLOW, PL_NOT_FINITE):
// no YES or NO can be given.
inline bool is_refused(pl_answer a) { return a != PL_YES && a != PL_NO; }

// How much of the working the decision keeps.  The answer is the same
// either way.  answer_only keeps the answer, and the working only of a
// refusal (which coordinate or difference); every_step keeps every step,
// and forms the slopes even where the exact comparison settled the answer
// without them.
enum class working { answer_only, every_step };

//  0. Refuse a coordinate that is not finite.
//  1. Form ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3, each
//     rounded to a 64-bit significand and then to binary64.  A difference
//     that overflows makes every answer meaningless: it is reported instead.
//  2. If ux and vx are both non-zero, compare uy / ux with vy / vx exactly,
//     each rounded to a 64-bit significand and never to binary64.  Slopes
//     that are exactly equal, or too far apart to share a 64-bit rounding,
//     settle it without dividing (then, with answer_only, `slopes` is left
//     unset); only the close ones are divided.
//  3. Otherwise the lines are parallel exactly when both x-differences are
//     zero (a vertical line or a single point each); the y-differences are
//     not consulted.
reasoning reason(const coordinates& c, working w);

}  // namespace parallel_lines

#endif
