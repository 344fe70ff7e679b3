// The general case of the conversion of decimal_conversion.hpp: a decimal
// token of any length up to 19 significant digits, with a point and an
// exponent.  It relies on decimal_to_binary64 and magnitude_of for the one
// rounding, and on its callers for the bytes it reads past the token.
#include "decimal_conversion.hpp"

namespace parallel_lines {

namespace {

constexpr unsigned most_digits = 19;

// A token of more than 19 digits as written: its leading zeros, up to
// eight before the point and, where no other digit came before, eight after
// it, add nothing to w and are not counted (0.000123 has three digits), so
// that up to 19 digits from the first that is not zero are read.  s is past
// the sign; the magnitude goes to magnitude, or nullptr is returned.
const char* convert_long_decimal(const char* s, double& magnitude, const token_ends& ends,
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
            if (n < 8 || digits > static_cast<int>(most_digits)) return t;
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
    if (digits > static_cast<int>(most_digits)) return nullptr;
    if ((static_cast<unsigned char>(*t) | 0x20U) == 'e') {
        t = add_short_exponent(t + 1, q, k);
        if (t == nullptr) return nullptr;
    }
    if (!ends[static_cast<unsigned char>(*t)]) return nullptr;
    return magnitude_of(w, q, c, magnitude) ? t : nullptr;
}

}  // namespace

// 1. parse the token into w * 10^q: the integer part and the fraction,
//    each a run of digits (digit_run), w the two read as one integer;
// 2. compute w * 10^q by magnitude_of;
// 3. set the sign, as a bit.
// Up to 19 digits as written fit the 64-bit significand (w < 10^19 <
// 2^64); a token of more, which may begin with zeros that do not count,
// goes to convert_long_decimal.
const char* convert_decimal_token(const char* s, double& value, const token_ends& ends, const conversion_setting& c) {
    const digit_constants& k = c.k;
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
    s += kind & 1U;
    double magnitude = 0.0;
    // 1. The integer part, then the fraction after a point.
    std::uint64_t w = 0;
    const unsigned whole = digit_run(s, w, k);
    const char* t = s + whole;
    unsigned fraction = 0;
    if (whole <= most_digits && *t == '.') {
        std::uint64_t part = 0;
        fraction = digit_run(t + 1, part, k);
        if (whole + fraction <= most_digits) w = w * powers_of_ten[fraction] + part;
        t += 1 + fraction;
    }
    if (whole + fraction > most_digits) {
        t = convert_long_decimal(s, magnitude, ends, c);
        if (t == nullptr) return nullptr;
    } else {
        if (whole + fraction == 0) return nullptr;
        int q = -static_cast<int>(fraction);
        if ((static_cast<unsigned char>(*t) | 0x20U) == 'e') {
            t = add_short_exponent(t + 1, q, k);
            if (t == nullptr) return nullptr;
        }
        if (!ends[static_cast<unsigned char>(*t)]) return nullptr;
        // 2. The magnitude.
        if (!magnitude_of(w, q, c, magnitude)) return nullptr;
    }
    // 3. The sign.
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{kind >> 1} << 63);
    return t;
}

}  // namespace parallel_lines
