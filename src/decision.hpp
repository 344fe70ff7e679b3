// The decision: are the line through A and B and the line through C and D
// parallel, under the exact binary64 and 64-bit-significand rules?
#ifndef PARALLEL_LINES_DECISION_HPP
#define PARALLEL_LINES_DECISION_HPP

#include <array>

#include "extended.hpp"

namespace parallel_lines {

// x1 y1 x2 y2 x3 y3 x4 y4: the points A, B, C, D in reading order.
using coordinates = std::array<double, 8>;

enum class answer { yes, no, difference_overflow };

// Which rule settled the answer.
enum class rule {
    overflow,  // a difference left the binary64 range: no answer
    zero_x,    // an x-difference is zero: both zero means parallel
    slopes,    // neither x-difference is zero: the slopes were compared
};

// How much of the working the decision keeps.  The answer is the same
// either way; every_step also forms the slopes where the exact comparison
// settled the answer without them.
enum class working { answer_only, every_step };

struct decision {
    answer result;
    rule decided_by;
    // With difference_overflow: which difference left the binary64 range,
    // 0 to 3 for x2 - x1, y2 - y1, x4 - x3, y4 - y3.
    int difference;
    // ux, uy, vx, vy; on overflow, those from `difference` on may be
    // infinite.
    std::array<double, 4> differences;
    // With rule::slopes: how the exact slopes uy / ux and vy / vx compare.
    slope_relation exact;
    // With rule::slopes, when slopes_formed: uy / ux and vy / vx at 64 bits.
    bool slopes_formed;
    std::array<extended, 2> slopes;
};

// Precondition: every coordinate is finite.
//  1. Form ux = x2 - x1, uy = y2 - y1, vx = x4 - x3, vy = y4 - y3, each
//     rounded to a 64-bit significand and then to binary64.  A difference
//     that overflows makes every answer meaningless: it is reported instead.
//  2. If ux and vx are both non-zero, compare uy / ux with vy / vx exactly,
//     each rounded to a 64-bit significand and never to binary64.  Slopes
//     that are exactly equal, or too far apart to share a 64-bit rounding,
//     settle it without dividing; only the close ones are divided.
//  3. Otherwise the lines are parallel exactly when both x-differences are
//     zero (a vertical line or a single point each); the y-differences are
//     not consulted.
decision decide(const coordinates& c, working w = working::answer_only);

}  // namespace parallel_lines

#endif
