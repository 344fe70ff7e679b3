// The out-of-line parts of the conversion of decimal_conversion.hpp: the
// general case for the loops that keep it out of line, and tokens of more
// than 19 digits as written.  It relies on magnitude_of for the one
// rounding, and on its callers for the bytes it reads past the token.
#include "reader/conversion/decimal_conversion.hpp"

namespace parallel_lines {

// Leading zeros, up to eight before the point and, where no other digit
// came before, eight after it, add nothing to w and are not counted
// (0.000123 has three digits).
const char* convert_long_decimal(const char* s, unsigned kind, double& value, const token_ends& ends,
                                 const conversion_setting& c) {
    const digit_constants& k = c.k;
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
            if (n < 8 || digits > static_cast<int>(most_significant_digits)) return t;
        }
    };
    const auto skip_zeros = [](const char* z) {
        for (int i = 0; i < 8 && *z == '0'; ++i) ++z;
        return z;
    };
    const char* t = append(skip_zeros(s));
    int q = 0;
    if (*t == '.') {
        const char* const fraction = t + 1;
        t = append(digits == 0 ? skip_zeros(fraction) : fraction);
        q = -static_cast<int>(t - fraction);
    }
    if (digits > static_cast<int>(most_significant_digits)) return nullptr;
    return finish_decimal(t, w, q, static_cast<unsigned>(digits), kind, value, ends, c);
}

const char* convert_decimal_token(const char* s, double& value, const token_ends& ends, const conversion_setting& c) {
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
    const char* const digits = s + (kind & 1U);
    const unsigned leading = static_cast<unsigned>(std::countr_zero(not_digits(load_eight(digits), c.k))) / 8;
    return convert_decimal_rest(digits, leading, kind, value, ends, c);
}

}  // namespace parallel_lines
