// --explain's text (explanation.hpp): the reasoning of decision.cpp, a
// labelled line a step, numbers in shortest decimal and exact hexadecimal.
// It relies on nothing but the reasoning it is given, and allocates nothing.
#include "decision/explanation.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace parallel_lines {
namespace {

constexpr const char* component_names[4] = {"ux", "uy", "vx", "vy"};

bool sign_of(double x) { return (std::bit_cast<std::uint64_t>(x) >> 63) != 0; }

double magnitude(double x) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & ~binary64_traits::sign_mask);
}

// Appends what std::to_chars writes for the arguments.
template <typename... Arguments>
void put_converted(explanation_text& out, Arguments... arguments) {
    char digits[32];
    const char* const end = std::to_chars(digits, digits + sizeof digits, arguments...).ptr;
    out << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

// "decimal = hexadecimal": the shortest decimal that reads back to x, and x
// exactly as a C hexadecimal constant (-0x1.8p+1).
void put_both(explanation_text& out, double x) {
    put_converted(out, x);
    out << (sign_of(x) ? " = -0x" : " = 0x");
    put_converted(out, magnitude(x), std::chars_format::hex);
}

// A 64-bit value exactly: its significand as a 64-bit hexadecimal integer
// and its power of two, which is also a C hexadecimal constant.
void put_extended(explanation_text& out, const pl_extended& x) {
    const bool negative = x.negative != 0;
    if (x.significand == 0) {
        out << (negative ? "-0" : "0");
        return;
    }
    out << (negative ? "-0x" : "0x");
    put_converted(out, x.significand, 16);
    out << "p" << (x.exponent < 0 ? "-" : "+") << (x.exponent < 0 ? -x.exponent : x.exponent);
}

bool same_binary64(double x, double y) {
    return (is_zero(x) && is_zero(y)) || std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y);
}

// What a zero test found, with the two cases a reader might doubt.
void put_zero_test(explanation_text& out, std::string_view name, double x) {
    out << name;
    if (!is_zero(x)) {
        const bool subnormal = (std::bit_cast<std::uint64_t>(x) & binary64_traits::exponent_field_mask) == 0;
        out << (subnormal ? " is not zero (a subnormal number, never flushed to zero)" : " is not zero");
    } else {
        out << (sign_of(x) ? " is zero (a negative zero is zero)" : " is zero");
    }
}

// What a segment with a zero x-difference is.
std::string_view zero_x_segment(std::string_view name, double x_difference, double y_difference) {
    if (!is_zero(x_difference)) return {};
    if (is_zero(y_difference)) return name == "AB" ? "A and B are the same point" : "C and D are the same point";
    return name == "AB" ? "AB is vertical" : "CD is vertical";
}

// A slope at 64 bits, exactly, and its binary64 rounding, approximately.
void put_slope(explanation_text& out, std::string_view name, const pl_extended& slope, double approximate) {
    out << name << " = ";
    put_extended(out, slope);
    if (!is_finite(approximate)) {
        out << ", beyond the binary64 range\n";
        return;
    }
    out << ", about ";
    put_converted(out, approximate);
    out << "\n";
}

}  // namespace

void write_explanation(const coordinates& c, const reasoning& d, explanation_text& out) {
    // 1. The coordinates as read.
    for (unsigned i = 0; i < 8; ++i) {
        out << coordinate_names[i] << " = ";
        put_both(out, c[i]);
        out << "\n";
    }

    // 2. The differences, and where rounding twice differs from rounding once.
    const bool overflow = d.answer == PL_DIFFERENCE_OVERFLOW;
    const unsigned formed = overflow ? static_cast<unsigned>(d.which) + 1 : 4;
    for (unsigned i = 0; i < formed; ++i) {
        const double value = d.differences[i];
        out << component_names[i] << " = " << difference_names[i] << " = ";
        if (!is_finite(value)) {
            out << "beyond the binary64 range\n";
            return;
        }
        put_both(out, value);
        out << "\n";
        const double plain = subtract_to_binary64(c[difference_operands[i][0]], c[difference_operands[i][1]]);
        if (!same_binary64(plain, value)) {
            // Rounding first to 64 bits changes the binary64 result only
            // when it lands exactly on a binary64 midpoint: any midpoint
            // strictly between the exact value and its 64-bit rounding would
            // be a nearer 64-bit value.
            out << "note: " << component_names[i]
                << " rounded to 64 bits lands exactly halfway between two binary64 values and ties to even; a "
                   "plain binary64 subtraction rounds once, to ";
            put_both(out, plain);
            out << "\n";
        }
    }
    if (overflow) return;
    const auto [ux, uy, vx, vy] = d.differences;

    // 3. The zero tests and the rule they choose.
    out << "zero tests: ";
    put_zero_test(out, "ux", ux);
    out << "; ";
    put_zero_test(out, "vx", vx);
    out << "\n";
    if (d.rule == PL_RULE_ZERO_X) {
        const std::string_view ab = zero_x_segment("AB", ux, uy), cd = zero_x_segment("CD", vx, vy);
        if (d.answer == PL_YES) {
            out << "rule: both x-differences are zero (" << ab << ", " << cd << "), so the lines count as parallel\n";
        } else {
            out << (ab.empty() ? "rule: only vx is zero (" : "rule: only ux is zero (") << (ab.empty() ? cd : ab)
                << (ab.empty() ? ", AB is not vertical" : ", CD is not vertical")
                << "), so the lines are not parallel\n";
        }
        return;
    }
    out << "rule: neither line is vertical, so the slopes decide, each rounded to 64 bits\n";

    // 4. The slopes at 64 bits, and the comparison.
    const double in_binary64[2] = {divide_to_binary64(uy, ux), divide_to_binary64(vy, vx)};
    put_slope(out, "uy / ux", d.slopes[0], in_binary64[0]);
    put_slope(out, "vy / vx", d.slopes[1], in_binary64[1]);
    const bool yes = d.answer == PL_YES;
    out << (yes ? "comparison: the slopes are equal at 64 bits, so the lines are parallel\n"
                : "comparison: the slopes differ at 64 bits, so the lines are not parallel\n");
    if (yes && d.exact_slopes_equal == 0) {
        out << "note: the exact slopes differ, by too little for 64 bits to tell: both round to the same "
               "64-bit value\n";
    }
    const bool equal_in_binary64 = same_binary64(in_binary64[0], in_binary64[1]);
    if (equal_in_binary64 != yes) {
        out << (equal_in_binary64 ? "note: both slopes round to the same binary64 value, so a comparison in "
                                    "binary64 would have answered YES\n"
                                  : "note: the slopes round to different binary64 values, so a comparison in "
                                    "binary64 would have answered NO\n");
    }
}

// (The reader refuses what is not finite before the decision could; the
// library's callers meet that refusal here.)
void describe_refusal(const reasoning& d, text_line& line) {
    if (d.answer == PL_DIFFERENCE_OVERFLOW) {
        line << "the difference " << difference_names[d.which] << " is beyond the binary64 range";
    } else {
        line << "number " << d.which + 1 << " (" << coordinate_names[d.which] << ") is not a finite binary64 number";
    }
}

}  // namespace parallel_lines
