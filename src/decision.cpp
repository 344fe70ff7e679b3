#include "decision.hpp"

namespace parallel_lines {

decision decide(const coordinates& c, working w) {
    decision d{};
    // Minuend and subtrahend of ux, uy, vx, vy.
    constexpr unsigned operands[4][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}};
    for (unsigned i = 0; i < 4; ++i) d.differences[i] = difference_via_64_bits(c[operands[i][0]], c[operands[i][1]]);
    const auto [ux, uy, vx, vy] = d.differences;
    if (!(is_finite(ux) && is_finite(uy) && is_finite(vx) && is_finite(vy))) {
        // Report the first that overflowed.  (An overflow makes the rest
        // meaningless; they are formed anyway, which costs less than
        // testing each on the way.)
        d.difference = !is_finite(ux) ? 0 : !is_finite(uy) ? 1 : !is_finite(vx) ? 2 : 3;
        d.result = answer::difference_overflow;
        d.decided_by = rule::overflow;
        return d;
    }

    if (is_zero(ux) || is_zero(vx)) {
        d.decided_by = rule::zero_x;
        d.result = is_zero(ux) && is_zero(vx) ? answer::yes : answer::no;
        return d;
    }

    // Neither line is vertical, so neither division is by zero.
    d.decided_by = rule::slopes;
    d.exact = compare_slopes(uy, ux, vy, vx);
    if (w == working::answer_only && d.exact != slope_relation::near) {
        d.result = d.exact == slope_relation::equal ? answer::yes : answer::no;
        return d;
    }
    d.slopes_formed = true;
    d.slopes = {divide_to_64_bits(uy, ux), divide_to_64_bits(vy, vx)};
    d.result = same_value(d.slopes[0], d.slopes[1]) ? answer::yes : answer::no;
    return d;
}

}  // namespace parallel_lines
