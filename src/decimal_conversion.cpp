// The general case of the conversion of decimal_conversion.hpp: a decimal
// token of any length up to 19 significant digits, with a point and an
// exponent.  It relies on decimal_to_binary64 and magnitude_of for the one
// rounding, and on its callers for the bytes it reads past the token.
#include "decimal_conversion.hpp"

namespace parallel_lines {

// 0. the common short form, digits around a point, in two words;
// 1. else parse the token into w * 10^q, w its digits as an integer;
// 2. compute w * 10^q by magnitude_of;
// 3. set the sign, as a bit.
// Up to 19 digits are counted from the first that is not zero: they fit
// the 64-bit significand (w < 10^19 < 2^64).
const char* convert_decimal_token(const char* s, double& value, const token_ends& ends, const conversion_setting& c) {
    constexpr int most_digits = 19;
    const digit_constants& k = c.k;
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
    s += kind & 1U;
    const auto with_sign = [&](double magnitude) {
        value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{kind >> 1} << 63);
    };

    // 0. The common short form: digits with a point among them (up to 14
    // digits, 15 bytes), and nothing else.  The point taken out, the
    // digits read as one integer, scaled by 10^-(the digits after it).
    const std::uint64_t first = load_eight(s);
    const std::uint64_t not_digit = not_digits(first, k);
    const unsigned point = static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
    if (point < 8 && s[point] == '.') {
        const std::uint64_t second = load_eight(s + 8);
        const std::uint64_t rest = not_digit & (not_digit - 1);
        const unsigned end = rest != 0 ? static_cast<unsigned>(std::countr_zero(rest)) / 8
                                       : 8 + static_cast<unsigned>(std::countr_zero(not_digits(second, k))) / 8;
        if (end < 16 && end > 1 && ends[static_cast<unsigned char>(s[end])]) {
            // The digits as a run of bytes: those before the point, then
            // those after it moved down a byte, the second word's first
            // byte coming into the first word's last.
            const std::uint64_t below = (std::uint64_t{1} << (8 * point)) - 1;
            const std::uint64_t low = (first & below) | ((first >> 8) & ~below) | (second << 56);
            const unsigned count = end - 1;
            const std::uint64_t w = count <= 8 ? value_of_digits(low, static_cast<int>(count), k)
                                               : value_of_eight_digits(low, k) * powers_of_ten[count - 8] +
                                                     value_of_digits(second >> 8, static_cast<int>(count - 8), k);
            double magnitude = 0.0;
            if (!magnitude_of(w, -static_cast<int>(count - point), c, magnitude)) return nullptr;
            with_sign(magnitude);
            return s + end;
        }
    }
    // The digits of a part, eight a word: at most three words, as a 20th
    // digit already refuses the token.
    std::uint64_t w = 0;
    int digits = 0;
    const auto append = [&](const char* t) {
        for (;;) {
            const std::uint64_t word = load_eight(t);
            const std::uint64_t other = not_digits(word, k);
            const unsigned n = other == 0 ? 8 : static_cast<unsigned>(std::countr_zero(other)) / 8;
            if (n == 0) return t;
            w = w * powers_of_ten[n] + value_of_digits(word, static_cast<int>(n), k);
            digits += static_cast<int>(n);
            t += n;
            if (n < 8 || digits > most_digits) return t;
        }
    };
    // Leading zeros, up to eight before the point and, where no other
    // digit came before, eight after it, add nothing to w: they are not
    // counted (0.000123 has three digits).
    const auto skip_zeros = [](const char* z) {
        for (int i = 0; i < 8 && *z == '0'; ++i) ++z;
        return z;
    };
    // 1. The integer part, the fraction, the exponent.
    const char* t = append(skip_zeros(s));
    bool any_digit = t != s;
    int q = 0;
    if (*t == '.') {
        const char* const fraction = t + 1;
        t = append(digits == 0 ? skip_zeros(fraction) : fraction);
        any_digit = any_digit || t != fraction;
        q = -static_cast<int>(t - fraction);
    }
    if (!any_digit || digits > most_digits) return nullptr;
    if ((static_cast<unsigned char>(*t) | 0x20U) == 'e') {
        t = add_short_exponent(t + 1, q, k);
        if (t == nullptr) return nullptr;
    }
    if (!ends[static_cast<unsigned char>(*t)]) return nullptr;
    // 2. The magnitude.
    double magnitude = 0.0;
    if (!magnitude_of(w, q, c, magnitude)) return nullptr;
    // 3. The sign.
    with_sign(magnitude);
    return t;
}

}  // namespace parallel_lines
