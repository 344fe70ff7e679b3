// parallel-lines for C++: the same decision as parallel_lines.h, with
// std::array in and an enum class out.  No exceptions, no allocation.
#ifndef PARALLEL_LINES_PARALLEL_LINES_HPP
#define PARALLEL_LINES_PARALLEL_LINES_HPP

#include <algorithm>
#include <array>
#include <cstddef>
#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#endif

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

#if __cplusplus >= 202002L && defined(__cpp_lib_span)
// See pl_decide_many: decides every question of `questions` and writes its
// answer to the same place of `answers`.  Precondition: answers is at least
// as long as questions.
inline void decide(std::span<const coordinates> questions, std::span<answer> answers) noexcept {
    static_assert(sizeof(coordinates) == 8 * sizeof(double), "coordinates are eight doubles, without padding");
    // Through a small buffer of the C type, so that no enum is written
    // through a pointer to another.
    constexpr std::size_t chunk = 256;
    pl_answer buffer[chunk];
    std::size_t done = 0;
    while (done < questions.size()) {
        const std::size_t n = std::min(chunk, questions.size() - done);
        pl_decide_many(reinterpret_cast<const double(*)[8]>(questions[done].data()), n, buffer);
        for (std::size_t i = 0; i < n; ++i) answers[done + i] = static_cast<answer>(buffer[i]);
        done += n;
    }
}
#endif

// See pl_explain.
inline answer explain(const coordinates& c, reasoning& r) noexcept {
    return static_cast<answer>(pl_explain(c.data(), &r));
}

// See pl_difference.
inline double difference(double a, double b) noexcept { return pl_difference(a, b); }

// See pl_kernel.
inline const char* kernel() noexcept { return pl_kernel(); }

// See pl_version.
inline const char* version() noexcept { return pl_version(); }

}  // namespace parallel_lines

#endif
