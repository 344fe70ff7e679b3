#include "decimal_conversion.hpp"

namespace parallel_lines {

// 1. parse the token into w * 10^q, w its digits as an integer;
// 2. compute w * 10^q, exactly for an integer below 2^53, else by
//    decimal_to_binary64;
// 3. set the sign, as a bit.
// Up to 19 digits are counted from the first that is not zero: they fit
// the 64-bit significand (w < 10^19 < 2^64).
const char* convert_decimal_token(const char* s, double& value, const token_ends& ends) {
    constexpr int most_digits = 19;
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
    const digit_constants k;
    const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
    s += kind & 1U;
    // The digits of a part, eight a word: at most three words, as a 20th
    // digit already refuses the token.
    std::uint64_t w = 0;
    int digits = 0;
    const auto append = [&](const char* t) {
        for (;;) {
            const std::uint64_t word = load_eight(t);
            const std::uint64_t not_digit = not_digits(word, k);
            const unsigned n = not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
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
        const unsigned exponent_kind = sign_kinds[static_cast<unsigned char>(t[1])];
        t += 1 + (exponent_kind & 1U);
        const std::uint64_t word = load_eight(t);
        const unsigned count = leading_digits_below_eight(word, k);
        if (count == 0 || count > 4) return nullptr;
        const auto exponent = static_cast<int>(value_of_few_digits(word, count));
        q += (exponent_kind >> 1) != 0 ? -exponent : exponent;
        t += count;
    }
    if (!ends[static_cast<unsigned char>(*t)]) return nullptr;
    // 2. The magnitude.
    double magnitude = 0.0;
    if (q == 0 && w <= exact_limit) {
        magnitude = static_cast<double>(static_cast<std::int64_t>(w));
    } else if (!decimal_to_binary64(w, q, magnitude)) {
        return nullptr;
    }
    // 3. The sign.
    value = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) | std::uint64_t{kind >> 1} << 63);
    return t;
}

}  // namespace parallel_lines
