// The rules, in integer arithmetic (decision.hpp): the differences rounded
// through the 64-bit significand, the slopes compared at 64 bits, and the
// reasoning --explain writes.  It relies on extended.cpp for every rounding.
#include "decision/decision.hpp"

#include "decision/integer_steps.hpp"

#include <limits>

namespace parallel_lines {
namespace {

pl_extended to_public(const extended& x) { return {x.negative ? 1 : 0, x.exponent, x.significand}; }

}  // namespace

reasoning reason(const coordinates& c, working w) {
    reasoning r{};
    if (w == working::answer_only && decide_common_case(c.data(), r.answer)) return r;
    for (unsigned i = 0; i < 8; ++i) {
        if (!is_finite(c[i])) {
            r.answer = PL_NOT_FINITE;
            r.which = static_cast<std::int32_t>(i);
            return r;
        }
    }

    for (unsigned i = 0; i < 4; ++i) {
        r.differences[i] = difference_via_64_bits(c[difference_operands[i][0]], c[difference_operands[i][1]]);
    }
    const auto [ux, uy, vx, vy] = r.differences;
    if (!(is_finite(ux) && is_finite(uy) && is_finite(vx) && is_finite(vy))) {
        // Report the first that overflowed.  (An overflow makes the rest
        // meaningless; they are formed anyway, which costs less than
        // testing each on the way.)
        r.which = !is_finite(ux) ? 0 : !is_finite(uy) ? 1 : !is_finite(vx) ? 2 : 3;
        r.answer = PL_DIFFERENCE_OVERFLOW;
        return r;
    }

    if (is_zero(ux) || is_zero(vx)) {
        r.rule = PL_RULE_ZERO_X;
        r.answer = is_zero(ux) && is_zero(vx) ? PL_YES : PL_NO;
        return r;
    }

    // Neither line is vertical, so neither division is by zero.
    r.rule = PL_RULE_SLOPES;
    const slope_relation exact = compare_slopes(uy, ux, vy, vx);
    r.exact_slopes_equal = exact == slope_relation::equal ? 1 : 0;
    if (w == working::answer_only && exact != slope_relation::near) {
        r.answer = exact == slope_relation::equal ? PL_YES : PL_NO;
        return r;
    }
    const extended slope_u = divide_to_64_bits(uy, ux);
    const extended slope_v = divide_to_64_bits(vy, vx);
    r.slopes[0] = to_public(slope_u);
    r.slopes[1] = to_public(slope_v);
    r.answer = same_value(slope_u, slope_v) ? PL_YES : PL_NO;
    return r;
}

}  // namespace parallel_lines

// ---- The library's interface ------------------------------------------------

extern "C" {

pl_answer pl_explain(const double coordinates[8], pl_reasoning* reasoning) {
    parallel_lines::coordinates c;
    for (unsigned i = 0; i < 8; ++i) c[i] = coordinates[i];
    *reasoning = parallel_lines::reason(c, parallel_lines::working::every_step);
    return reasoning->answer;
}

double pl_difference(double a, double b) {
    if (!parallel_lines::is_finite(a) || !parallel_lines::is_finite(b)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return parallel_lines::difference_via_64_bits(a, b);
}

const char* pl_version(void) { return PARALLEL_LINES_VERSION; }
}
