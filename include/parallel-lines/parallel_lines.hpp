// parallel-lines for C++: the same decision as parallel_lines.h, with
// std::array in and an enum class out.  No exceptions, no allocation.
#ifndef PARALLEL_LINES_PARALLEL_LINES_HPP
#define PARALLEL_LINES_PARALLEL_LINES_HPP

#include <array>

#include "parallel_lines.h"

namespace parallel_lines {

// x1 y1 x2 y2 x3 y3 x4 y4: the points A, B, C, D in that order.
using coordinates = std::array<double, 8>;

enum class answer {
    yes = PL_YES,
    no = PL_NO,
    difference_overflow = PL_DIFFERENCE_OVERFLOW,  // no answer would mean anything
    not_finite = PL_NOT_FINITE,                    // a coordinate is an infinity or a NaN
};

using reasoning = pl_reasoning;

// See pl_decide.
inline answer decide(const coordinates& c) noexcept { return static_cast<answer>(pl_decide(c.data())); }

// See pl_explain.
inline answer explain(const coordinates& c, reasoning& r) noexcept {
    return static_cast<answer>(pl_explain(c.data(), &r));
}

// See pl_difference.
inline double difference(double a, double b) noexcept { return pl_difference(a, b); }

}  // namespace parallel_lines

#endif
