#include "decision.hpp"

namespace parallel_lines {

decision decide(const coordinates& c, working w) {
    decision d{};
    // Minuend and subtrahend of ux, uy, vx, vy.
    constexpr unsigned operands[4][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}};
    for (unsigned i = 0; i < 4; ++i) {
        d.differences[i] = difference_via_64_bits(c[operands[i][0]], c[operands[i][1]]);
        if (!is_finite(d.differences[i])) {
            d.result = answer::difference_overflow;
            d.decided_by = rule::overflow;
            d.difference = static_cast<int>(i);
            return d;
        }
    }
    const auto [ux, uy, vx, vy] = d.differences;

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
