#include "decision.hpp"

#include "extended.hpp"

namespace parallel_lines {

decision decide(const coordinates& c) {
    const std::array<double, 4> d = {
        difference_via_64_bits(c[2], c[0]),  // ux
        difference_via_64_bits(c[3], c[1]),  // uy
        difference_via_64_bits(c[6], c[4]),  // vx
        difference_via_64_bits(c[7], c[5]),  // vy
    };
    for (int i = 0; i < 4; ++i) {
        if (!is_finite(d[static_cast<unsigned>(i)])) return {answer::difference_overflow, i};
    }
    const auto [ux, uy, vx, vy] = d;

    if (!is_zero(ux) && !is_zero(vx)) {
        // Neither line is vertical, so neither division is by zero.
        const bool equal = same_value(divide_to_64_bits(uy, ux), divide_to_64_bits(vy, vx));
        return {equal ? answer::yes : answer::no, 0};
    }
    return {is_zero(ux) && is_zero(vx) ? answer::yes : answer::no, 0};
}

}  // namespace parallel_lines
