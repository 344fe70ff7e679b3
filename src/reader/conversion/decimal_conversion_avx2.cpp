// Decimal tokens to binary64 with AVX2, and the reading loops
// (reading_loops.inc) compiled with it: the tokens of convert_decimal
// (decimal_conversion.hpp), the same numbers, their parse done on 32 bytes
// at once.
//
//  1. Classify.  32 bytes of the token: a digit, a point.  The first that
//     is neither ends the significand; before it stands one point at most.
//  2. Compact.  One shuffle of the 16 bytes from the digits, less '0',
//     drops the point and moves the digits among them to the last lanes,
//     zeros before: a 16-digit number with leading zeros.  Its control
//     comes from a table, by where the point stands and where the
//     significand ends.
//  3. Add up.  Products that add neighbours with their weights make pairs,
//     fours, then two halves of eight digits, h and l: the digits read h
//     10^8 + l.
//  4. Round.  A token of at most 15 digits and no exponent, where division
//     rounds to nearest: h and l are binary64 numbers exactly, so is h 10^8
//     + l (below 10^15 < 2^53), made by one FMA with nothing to round, and
//     one IEEE division by 10^f or -10^f, f <= 15 the digits after the
//     point (an exact power), rounds the decimal once, correctly, with its
//     sign: "-0" is -0.  Any other: w = h 10^8 + l as an integer, with the
//     digits past the first 16 bytes (four at most, 19 in all), and
//     finish_decimal takes the exponent and rounds, as the word conversion
//     does.
//
// Two forms of step 1, which give the same numbers: `conversion` classifies
// the 32 bytes from the token's first, its sign among them, and loads its
// digits again for step 2; digits_first_conversion classifies the 32 from
// the digits, past the sign, and takes step 2's lanes from them.  The
// second takes fewer instructions; the first finds where the token ends
// without waiting for where its digits begin, and a loop of token after
// token, which learns from that where the next begins, waits the less: the
// loops of records and of integers use it, those of decimals and of the
// two stages the second.
//
// What they do not take (more than 19 digits that count, a point past the
// 16th byte, two points, no digit) goes to the word conversion, or is left
// to the full scanner.
//
// Everything from here to the end of the region is compiled for AVX2, FMA,
// BMI1 and BMI2; the region is entered only through avx2_loops, which the
// AVX2 structure finder names, and active_finder uses only where the
// processor has all four.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/compiler_directives.hpp"
#include "reader/conversion/decimal_conversion.hpp"
#include "reader/conversion/short_numbers.hpp"
#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

#ifdef PARALLEL_LINES_X86_64_FEATURES
#include <immintrin.h>

PARALLEL_LINES_TARGET_BEGIN("avx2,fma,bmi,bmi2")

namespace parallel_lines::avx2 {
namespace {

// The most digits before the word conversion: 10^19 < 2^64.  (The most
// that step 4 divides, most_divided_digits, are those that magnitude_of
// divides: 10^15 < 2^53.)
constexpr unsigned most_digits = 19;

// 1 <= n <= most (never where most is 0), in one comparison: for n = 0,
// n - 1 wraps round to the greatest unsigned.
constexpr bool from_1_to(unsigned n, unsigned most) { return n - 1 < most; }

// The shuffle controls of step 2, by the places of the point, p (p >= e:
// none), and of the significand's end, e, from where its digits begin, both
// up to 20: lane j of the result is the k-th digit of the first min(e, 16)
// bytes, k = j - (16 - n) for the n digits among them; a lane before them
// is zero (a control byte with its top bit set).
struct alignas(16) shuffle_control {
    std::uint8_t lane[16];
};
constexpr int most_places = 21;
constexpr auto compactions = [] {
    std::array<std::array<shuffle_control, most_places>, most_places> table{};
    for (int p = 0; p < most_places; ++p) {
        for (int e = 0; e < most_places; ++e) {
            std::array<int, 16> digit_lanes{};
            int n = 0;
            for (int lane = 0; lane < std::min(e, 16); ++lane) {
                if (lane != p) digit_lanes[static_cast<std::size_t>(n++)] = lane;
            }
            auto& control = table[static_cast<std::size_t>(p)][static_cast<std::size_t>(e)];
            for (int j = 0; j < 16; ++j) {
                const int k = j - (16 - n);
                control.lane[j] = static_cast<std::uint8_t>(k < 0 ? 0x80 : digit_lanes[static_cast<std::size_t>(k)]);
            }
        }
    }
    return table;
}();

// The divisors of step 4: at 2f, 10^f; at 2f + 1, -10^f; f from 0 to 15,
// each exact (5^15 < 2^53).  A token's sign_kinds entry shifted right by
// one picks the sign.
constexpr auto signed_powers_of_ten = [] {
    std::array<double, 2 * std::size_t{most_divided_digits + 1}> table{};
    double power = 1;
    for (std::size_t f = 0; f <= most_divided_digits; ++f) {
        table[2 * f] = power;
        table[2 * f + 1] = -power;
        power *= 10;
    }
    return table;
}();

// The sign of an integer of step 4 as a bit, by its token's sign_kinds
// entry: 0, 1 ('+') or 3 ('-').
constexpr double sign_bits[4] = {0.0, 0.0, 0.0, -0.0};

struct digits_first_conversion;

struct conversion {
    static constexpr bool slower_on_short_integers = true;
    using for_decimals = digits_first_conversion;
    struct setting {
        conversion_setting words;  // for finish_decimal and the word conversion
        unsigned divided_digits;   // most_divided_digits where division rounds to nearest, else 0
        __m256i zeros = _mm256_set1_epi8('0');
        // Adding 0x80 - '0' takes the digits to the ten least signed
        // bytes, -128 to -119, and every other byte above them.
        __m256i digits_to_least = _mm256_set1_epi8(static_cast<char>(0x80 - '0'));
        __m256i above_nine = _mm256_set1_epi8(-128 + 10);
        __m256i points = _mm256_set1_epi8('.');
        __m128i ten_one = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
        __m128i hundred_one = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
        __m128i myriad_one = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
        __m128d hundred_million = _mm_set1_pd(1e8);
    };

    static setting prepare() {
        const bool nearest = division_rounds_to_nearest();
        return {{in_registers({}), nearest}, nearest ? most_divided_digits : 0U};
    }

    template <bool = true>
    [[gnu::always_inline]] static const char* convert(const char* s, double& value, const token_ends& ends,
                                                      const setting& c) {
        const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
        const std::uint64_t sign = kind & 1U;
        // 1. Classify the 32 bytes from the token's first: its sign, if it
        // has one, in lane 0, counted with the significand.  Where the token
        // ends, and the next one of a loop of whole questions begins, is
        // then found without waiting for where its digits begin.
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
        const __m256i is_digit = _mm256_cmpgt_epi8(c.above_nine, _mm256_add_epi8(bytes, c.digits_to_least));
        const __m256i is_point = _mm256_cmpeq_epi8(bytes, c.points);
        const auto point_lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_point));
        const std::uint64_t significand =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_point))) | sign;
        const auto end = static_cast<unsigned>(std::countr_zero(~significand));
        const std::uint32_t points = _bzhi_u32(point_lanes, end);
        // An integer, the commonest token, apart: its steps know there is
        // no point.
        if (points == 0)
            return digits_to_binary64<true>(s, bytes, static_cast<unsigned>(sign), end, end, kind, value, ends, c);
        if (_blsr_u32(points) != 0) return convert_decimal_token(s, value, ends, c.words);
        const auto p = static_cast<unsigned>(std::countr_zero(points));
        return digits_to_binary64<false>(s, bytes, static_cast<unsigned>(sign), p, end, kind, value, ends, c);
    }

    // Steps 2 and 3 on `lanes`, the 16 bytes from a significand's digits less
    // '0', its point at p (p >= e: none), its end at e: the digits among them
    // read as two halves of eight, h in the first 32-bit lane, l in the
    // second.
    [[gnu::always_inline]] static __m128i halves_of(__m128i lanes, unsigned p, unsigned e, const setting& c) {
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(compactions[p][e].lane));
        const __m128i pairs = _mm_maddubs_epi16(_mm_shuffle_epi8(lanes, control), c.ten_one);
        const __m128i fours = _mm_madd_epi16(pairs, c.hundred_one);
        return _mm_madd_epi16(_mm_packus_epi32(fours, fours), c.myriad_one);
    }

    // The 16 bytes from t, less '0'.
    [[gnu::always_inline]] static __m128i lanes_at(const char* t, const setting& c) {
        return _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), _mm256_castsi256_si128(c.zeros));
    }

    // Step 4 of at most 15 digits read as `halves`, where the division
    // rounds to nearest and no exponent follows: h 10^8 + l in binary64,
    // exact, with its sign as a bit for an integer (-0 for "-0"), else
    // divided by +-10^fraction, the sign that of the divisor.
    template <bool integer>
    [[gnu::always_inline]] static double divided(__m128i halves, unsigned fraction, unsigned kind, const setting& c) {
        const __m128d both = _mm_cvtepi32_pd(halves);
        const __m128d w = _mm_fmadd_sd(both, c.hundred_million, _mm_unpackhi_pd(both, both));
        if constexpr (integer) {
            return _mm_cvtsd_f64(_mm_or_pd(w, _mm_load_sd(&sign_bits[kind])));
        } else {
            return _mm_cvtsd_f64(_mm_div_sd(w, _mm_load_sd(&signed_powers_of_ten[2 * fraction + (kind >> 1)])));
        }
    }

    // The whole significand as an integer: h 10^8 + l, with the digits of
    // the bytes past the first 16 from the digits, e - 16 of them (at most
    // four), where there are any.
    [[gnu::always_inline]] static std::uint64_t integer_of(__m128i halves, const char* digits, unsigned e) {
        const auto h_and_l = static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves));
        std::uint64_t w = (h_and_l & 0xFFFFFFFF) * 100000000 + (h_and_l >> 32);
        if (e > 16) {
            const unsigned more = e - 16;
            w = w * powers_of_ten[more] + value_of_few_digits(load_eight(digits + 16), more);
        }
        return w;
    }

    // Steps 2 to 4 of a token whose significand ends at lane `end` of
    // `bytes`, its bytes classified from s, the point at lane p (p = end:
    // none, as for an integer), its digits from lane `sign` on, and kind its
    // sign_kinds entry.
    template <bool integer>
    [[gnu::always_inline]] static const char* digits_to_binary64(const char* s, __m256i bytes, unsigned sign,
                                                                 unsigned p, unsigned end, unsigned kind, double& value,
                                                                 const token_ends& ends, const setting& c) {
        const char* const t = s + end;
        const unsigned n = end - sign - (integer ? 0U : 1U);  // its digits
        const unsigned fraction = integer ? 0U : end - 1 - p;
        // 1 to 15 digits, the token ending after them: the 16 bytes from the
        // digits compacted and added up (2, 3), the digits joined in
        // binary64 and divided (4).
        const char* const digits = s + sign;
        const unsigned e = end - sign;
        if (from_1_to(n, c.divided_digits) && ends[static_cast<unsigned char>(*t)]) {
            value = divided<integer>(halves_of(lanes_at(digits, c), p - sign, e, c), fraction, kind, c);
            return t;
        }
        if (!from_1_to(n, most_digits)) {
            if (integer) return convert_decimal_token(s, value, ends, c.words);
            return past_leading_zeros(s, digits, bytes, s, p - sign, e, kind, value, ends, c);
        }
        if (!integer && e > 16 && p - sign >= 16) return convert_decimal_token(s, value, ends, c.words);
        const __m128i halves = halves_of(lanes_at(digits, c), p - sign, e, c);
        return finish_decimal(t, integer_of(halves, digits, e), -static_cast<int>(fraction), n, kind, value, ends,
                              c.words);
    }

    // A decimal of more than 19 digits as written, `bytes` the 32 from
    // `classified`, its digits from `digits` to e, the point at p among
    // them, that may begin with zeros that do not count (0.000123): past the
    // zeros and the point before them, the digits that count read as an
    // integer, from a load of the bytes there, and shifted by all the digits
    // after the point.  Any other (zeros before the point, more than 19 digits that
    // count, a significand that may go on past the 32 bytes) goes to the
    // word conversion.
    [[gnu::always_inline]] static const char* past_leading_zeros(const char* s, const char* digits, __m256i bytes,
                                                                 const char* classified, unsigned p, unsigned e,
                                                                 unsigned kind, double& value, const token_ends& ends,
                                                                 const setting& c) {
        const auto zero_lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, c.zeros))) >>
                                (digits - classified);
        const auto leading = static_cast<unsigned>(std::countr_zero(~(zero_lanes | 1U << p)));
        const unsigned n = e - leading;
        if (digits + e >= classified + 32 || leading <= p || !from_1_to(n, most_digits)) {
            return convert_decimal_token(s, value, ends, c.words);
        }
        const char* const counted = digits + leading;
        const std::uint64_t w = integer_of(halves_of(lanes_at(counted, c), n, n, c), counted, n);
        return finish_decimal(digits + e, w, -static_cast<int>(e - 1 - p), n, kind, value, ends, c.words);
    }
};

// The same steps with the 32 bytes classified from where the digits begin
// (see the opening comment).
struct digits_first_conversion : conversion {
    template <bool = true>
    [[gnu::always_inline]] static const char* convert(const char* s, double& value, const token_ends& ends,
                                                      const setting& c) {
        const unsigned kind = sign_kinds[static_cast<unsigned char>(*s)];
        const char* const digits = s + (kind & 1U);
        // 1. Classify.
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits));
        const __m256i is_digit = _mm256_cmpgt_epi8(c.above_nine, _mm256_add_epi8(bytes, c.digits_to_least));
        const __m256i is_point = _mm256_cmpeq_epi8(bytes, c.points);
        const auto point_lanes = static_cast<std::uint32_t>(_mm256_movemask_epi8(is_point));
        const auto significand = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(is_digit, is_point)));
        const auto e = static_cast<unsigned>(std::countr_zero(~std::uint64_t{significand}));
        const std::uint32_t points = _bzhi_u32(point_lanes, e);
        const __m128i lanes = _mm_sub_epi8(_mm256_castsi256_si128(bytes), _mm256_castsi256_si128(c.zeros));
        if (points == 0) {
            if (!from_1_to(e, most_digits)) return convert_decimal_token(s, value, ends, c.words);
            return at_digits<true>(s, digits, lanes, e, e, kind, value, ends, c);
        }
        if (_blsr_u32(points) != 0) return convert_decimal_token(s, value, ends, c.words);
        const auto p = static_cast<unsigned>(std::countr_zero(points));
        // Up to most_digits digits and the point: 2 to 20 bytes.
        if (!from_1_to(e - 1, most_digits))
            return past_leading_zeros(s, digits, bytes, digits, p, e, kind, value, ends, c);
        return at_digits<false>(s, digits, lanes, p, e, kind, value, ends, c);
    }

    // Steps 2 to 4 of a token whose significand ends at e (1 to 20 digits
    // besides the point), the point at p (p = e: none, as for an integer),
    // `lanes` its digits' first 16 bytes less '0', and kind its sign_kinds
    // entry.
    template <bool integer>
    [[gnu::always_inline]] static const char* at_digits(const char* s, const char* digits, __m128i lanes, unsigned p,
                                                        unsigned e, unsigned kind, double& value,
                                                        const token_ends& ends, const setting& c) {
        const __m128i halves = halves_of(lanes, p, e, c);
        const char* const t = digits + e;
        const unsigned n = integer ? e : e - 1;
        const unsigned fraction = integer ? 0 : e - 1 - p;
        if (n <= c.divided_digits && ends[static_cast<unsigned char>(*t)]) {
            value = divided<integer>(halves, fraction, kind, c);
            return t;
        }
        if (!integer && e > 16 && p >= 16) return convert_decimal_token(s, value, ends, c.words);
        return finish_decimal(t, integer_of(halves, digits, e), -static_cast<int>(fraction), n, kind, value, ends,
                              c.words);
    }
};

}  // namespace

#include "reader/loops/reading_loops.inc"

}  // namespace parallel_lines::avx2

PARALLEL_LINES_TARGET_END

namespace parallel_lines {

const reading_loops avx2_loops = avx2::loops_of_this_conversion;

}  // namespace parallel_lines

#endif
