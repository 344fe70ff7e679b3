// The full scanner (reader.hpp): every form a number may be written in,
// a byte at a time through a state machine where need be, each number
// rounded correctly once, and every refusal with its message.  The faster
// readers (text_reading.cpp, record_reader.cpp) leave to it every token they
// do not take.  It relies on std::from_chars or strtod for long decimal
// significands and on extended.hpp's round-and-pack for hexadecimal ones.
#include "reader/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <numeric>
#include <system_error>

#include "common/binary64_environment.hpp"
#include "decision/extended.hpp"
#include "reader/conversion/decimal_conversion.hpp"
#include "reader/conversion/short_numbers.hpp"

// Where the standard library converts decimal text to floating point with
// std::from_chars (libstdc++), that does the one rounding of each decimal
// number; where it does not (libc++ 14, and so WebAssembly), the C
// library's strtod does, which rounds decimals correctly in glibc and in
// musl (WASI's libc) alike, and reads the decimal point of the "C" locale,
// which this program never leaves.  (musl's strtod does not round long
// hexadecimal significands correctly; those never reach it.)
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
#define PARALLEL_LINES_FROM_CHARS 1
#else
#include <cmath>
#include <cstdlib>
#endif

namespace parallel_lines {

namespace {

#ifdef PARALLEL_LINES_FROM_CHARS
// std::from_chars in the environment it rounds correctly in, whatever the
// caller's: to nearest, subnormals kept, and no exception unmasked (its
// arithmetic is inexact by design, and an unmasked trap would end the
// process).
[[gnu::noinline]] std::from_chars_result library_conversion(const char* begin, const char* end, double& value,
                                                            std::chars_format format) {
    [[maybe_unused]] const binary64_environment environment;
    return std::from_chars(begin, end, value, format);
}
#endif

static_assert(coordinate_count == std::tuple_size_v<coordinates>);
// An exponent this large settles overflow or underflow for any significand
// that fits in memory, and exponent * 10 + 9 stays far inside int64.
constexpr std::int64_t exponent_saturation = 100'000'000'000'000'000;

bool is_space(unsigned char c) { return is_white_space(c); }

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    const unsigned char lower = c | 0x20U;
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

unsigned char to_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c | 0x20U) : c; }

// True when c is, ignoring case, the letter of word at index.
bool letter_of(unsigned char c, const char* word, int index) {
    return to_lower(c) == static_cast<unsigned char>(word[index]);
}

bool is_sign(unsigned char c) { return c == '+' || c == '-'; }

void begin_token(reader& r) {
    r.phase = token_phase::start;
    r.negative = false;
    r.exponent_negative = false;
    r.sticky = false;
    r.digit_count = 0;
    r.word_length = 0;
    r.hex_number = false;
    r.point = 0;
    r.exponent = 0;
    r.text_length = 0;
    r.text_truncated = false;
}

void remember(reader& r, unsigned char c) {
    if (r.text_length < reader::text_capacity) {
        r.text[r.text_length++] = static_cast<char>(c);
    } else {
        r.text_truncated = true;
    }
}

// Appends one digit of the significand.  The value is kept as
// 0.digits * base^point with the first kept digit non-zero; `weight` is how
// much one digit moves the point (1 for decimal, 4 bits for hex).
//
// Only the leading max digits are kept; a non-zero digit past them sets the
// sticky flag, which conversion turns into one extra digit 1.  That cannot
// change the rounding: every midpoint between adjacent binary64 values is a
// decimal of at most 767 significant digits (an odd multiple of 2^-1075
// written out), or a hex number of at most 54 bits, 15 hex digits; the true
// value and the value with the extra digit lie strictly on the same side of
// each of them.
void add_digit(reader& r, char digit, bool before_point, int max_digits, int weight) {
    if (r.digit_count == 0 && digit == '0') {
        if (!before_point) r.point -= weight;  // leading zeros after the point scale the value down
        return;
    }
    if (before_point) r.point += weight;
    if (r.digit_count < max_digits) {
        r.digits[r.digit_count++] = digit;
    } else if (digit != '0') {
        r.sticky = true;
    }
}

void add_decimal(reader& r, unsigned char c, bool before_point) {
    add_digit(r, static_cast<char>(c), before_point, reader::max_decimal_digits, 1);
}

void add_hex(reader& r, unsigned char c, bool before_point) {
    add_digit(r, static_cast<char>(c), before_point, reader::max_hex_digits, 4);
}

void add_exponent_digit(reader& r, unsigned char c) {
    r.exponent = r.exponent * 10 + (c - '0');
    if (r.exponent > exponent_saturation) r.exponent = exponent_saturation;
}

// Tries to extend the token with c.  Returns false, without changing the
// phase, when c cannot continue the number.
// Inlined into the scanning loop, its one hot caller.
[[gnu::always_inline]] inline bool extend(reader& r, unsigned char c) {
    switch (r.phase) {
        case token_phase::start:
            if (is_sign(c)) {
                r.negative = c == '-';
                r.phase = token_phase::after_sign;
                return true;
            }
            [[fallthrough]];
        case token_phase::after_sign:
            if (c == '0') {
                r.phase = token_phase::leading_zero;
            } else if (is_digit(c)) {
                add_decimal(r, c, true);
                r.phase = token_phase::integer;
            } else if (c == '.') {
                r.phase = token_phase::point_first;
            } else if (to_lower(c) == 'i') {
                r.phase = token_phase::infinity_word;
                r.word_length = 1;
            } else if (to_lower(c) == 'n') {
                r.phase = token_phase::nan_word;
                r.word_length = 1;
            } else {
                r.phase = token_phase::after_sign;
                return false;
            }
            return true;
        case token_phase::leading_zero:
            if (to_lower(c) == 'x') {
                r.hex_number = true;
                r.phase = token_phase::hex_start;
                return true;
            }
            r.phase = token_phase::integer;
            [[fallthrough]];
        case token_phase::integer:
            if (is_digit(c)) {
                add_decimal(r, c, true);
            } else if (c == '.') {
                r.phase = token_phase::fraction;
            } else if (to_lower(c) == 'e') {
                r.phase = token_phase::exponent_start;
            } else {
                return false;
            }
            return true;
        case token_phase::point_first:
            if (!is_digit(c)) return false;
            add_decimal(r, c, false);
            r.phase = token_phase::fraction;
            return true;
        case token_phase::fraction:
            if (is_digit(c)) {
                add_decimal(r, c, false);
            } else if (to_lower(c) == 'e') {
                r.phase = token_phase::exponent_start;
            } else {
                return false;
            }
            return true;
        case token_phase::exponent_start:
            if (is_sign(c)) {
                r.exponent_negative = c == '-';
                r.phase = token_phase::exponent_sign;
                return true;
            }
            [[fallthrough]];
        case token_phase::exponent_sign:
        case token_phase::exponent_digits:
            if (!is_digit(c)) return false;
            add_exponent_digit(r, c);
            r.phase = token_phase::exponent_digits;
            return true;
        case token_phase::hex_start:
            if (hex_value(c) >= 0) {
                add_hex(r, c, true);
                r.phase = token_phase::hex_integer;
            } else if (c == '.') {
                r.phase = token_phase::hex_point_first;
            } else {
                return false;
            }
            return true;
        case token_phase::hex_point_first:
            if (hex_value(c) < 0) return false;
            add_hex(r, c, false);
            r.phase = token_phase::hex_fraction;
            return true;
        case token_phase::hex_integer:
        case token_phase::hex_fraction: {
            const bool before_point = r.phase == token_phase::hex_integer;
            if (hex_value(c) >= 0) {
                add_hex(r, c, before_point);
            } else if (c == '.' && before_point) {
                r.phase = token_phase::hex_fraction;
            } else if (to_lower(c) == 'p') {
                r.phase = token_phase::exponent_start;
            } else {
                return false;
            }
            return true;
        }
        case token_phase::infinity_word:
            if (r.word_length < 8 && letter_of(c, "infinity", r.word_length)) {
                ++r.word_length;
                return true;
            }
            return false;
        case token_phase::nan_word:
            if (r.word_length < 3 && letter_of(c, "nan", r.word_length)) {
                ++r.word_length;
                return true;
            }
            if (r.word_length == 3 && c == '(') {
                r.phase = token_phase::nan_payload;
                return true;
            }
            return false;
        case token_phase::nan_payload:
            if (c == ')') {
                r.phase = token_phase::nan_closed;
                return true;
            }
            return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'z') || c == '_';
        case token_phase::nan_closed:
        case token_phase::between:
        case token_phase::bad:
            return false;
    }
    return false;
}

bool is_complete(const reader& r) {
    switch (r.phase) {
        case token_phase::leading_zero:
        case token_phase::integer:
        case token_phase::fraction:
        case token_phase::exponent_digits:
        case token_phase::hex_integer:
        case token_phase::hex_fraction:
        case token_phase::nan_closed:
            return true;
        case token_phase::infinity_word:
            return r.word_length == 3 || r.word_length == 8;
        case token_phase::nan_word:
            return r.word_length == 3;
        default:
            return false;
    }
}

// Negation only flips the sign bit: exact everywhere.  Set as a bit, not
// chosen by a branch, which random signs would make unpredictable.
double negated_if(double value, bool negative) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(value) | ((negative ? std::uint64_t{1} : 0) << 63));
}

// The common case, coordinates that are integers, needs no rounding at all:
// an integer up to 2^53 converts to binary64 exactly on every platform.
// Sets value and returns true for such a decimal 0.digits * 10^scale.
bool exact_integer_of_digits(const reader& r, std::int64_t scale, double& value) {
    constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
    int significant = r.digit_count;
    while (significant > 0 && r.digits[significant - 1] == '0') --significant;  // 6000e-3 is 6
    if (r.sticky || scale < significant || scale > 16) return false;
    std::uint64_t integer = 0;
    for (std::int64_t i = 0; i < scale; ++i) {
        integer = integer * 10 + static_cast<std::uint64_t>(i < significant ? r.digits[i] - '0' : 0);
    }
    if (integer > exact_limit) return false;
    value = static_cast<double>(integer);
    return true;
}

// Converts 0.digits * 2^scale, hexadecimal digits, to binary64 with the
// arithmetic's own round-and-pack step.  At most 16 digits are kept, 64
// bits; a non-zero tail dropped past them is jammed into bit 0, below the
// round bit of any binary64 result (which keeps at most 53 of the 64), so
// the one rounding is the correct rounding of the whole number.  Returns
// false when the value is beyond the binary64 range.  Precondition: a
// digit was kept, the first non-zero.
bool convert_hexadecimal(const reader& r, std::int64_t scale, double& value) {
    std::uint64_t digits = 0;
    for (int i = 0; i < r.digit_count; ++i) {
        digits = (digits << 4) | static_cast<std::uint64_t>(hex_value(static_cast<unsigned char>(r.digits[i])));
    }
    const int shift = std::countl_zero(digits);
    const std::uint64_t significand = (digits << shift) | (r.sticky ? 1U : 0U);
    const auto exponent = static_cast<std::int32_t>(scale - 4 * std::int64_t{r.digit_count} - shift);
    value = to_binary64({false, exponent, significand});
    return is_finite(value);
}

// Converts 0.digits * base^scale to binary64 with one correct rounding:
// hexadecimal digits by convert_hexadecimal, decimal ones by handing
// std::from_chars (or strtod) a short canonical text: the kept digits, a
// digit 1 standing for the dropped tail when it is non-zero, and the
// exponent.  Returns false when the value is beyond the binary64 range.
bool convert_significand(const reader& r, double& value) {
    if (r.digit_count == 0) {
        value = 0.0;
        return true;
    }
    const std::int64_t signed_exponent = r.exponent_negative ? -r.exponent : r.exponent;
    const std::int64_t scale = r.point + signed_exponent;
    // Beyond these bounds the value is far above the binary64 range (10^329,
    // 2^1096) or far below half the least subnormal (2^-1075, about
    // 2.5e-324); between them the exponent stays short.
    const std::int64_t overflow_scale = r.hex_number ? 1100 : 330;
    if (scale > overflow_scale) return false;
    if (scale < -overflow_scale) {
        value = 0.0;
        return true;
    }
    if (r.hex_number) return convert_hexadecimal(r, scale, value);
    if (exact_integer_of_digits(r, scale, value)) return true;

    // "0." + digits + sticky digit + 'e' + exponent + NUL.
    char text[2 + reader::max_decimal_digits + 1 + 1 + 20 + 1];
    char* out = text;
    *out++ = '0';
    *out++ = '.';
    for (int i = 0; i < r.digit_count; ++i) *out++ = r.digits[i];
    if (r.sticky) *out++ = '1';
    *out++ = 'e';
    out = std::to_chars(out, text + sizeof text - 1, scale).ptr;

#ifdef PARALLEL_LINES_FROM_CHARS
    const auto result = library_conversion(text, out, value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone when the result rounds to zero
        // or to infinity; the scale tells which.
        if (scale > 0) return false;
        value = 0.0;
    }
    return true;
#else
    *out = '\0';
    // strtod gives an infinity where the result rounds beyond binary64, and
    // zero or a subnormal number where it rounds below the least normal.
    {
        [[maybe_unused]] const binary64_environment environment;
        value = std::strtod(text, nullptr);
    }
    return std::isfinite(value);
#endif
}

// The token is a whole number: convert and store it.
void finish_token(reader& r) {
    const bool is_word =
        r.phase == token_phase::infinity_word || r.phase == token_phase::nan_word || r.phase == token_phase::nan_closed;
    r.phase = token_phase::between;
    double value = 0.0;
    if (is_word || !convert_significand(r, value)) {
        r.state = reading::not_finite;
        return;
    }
    r.values[static_cast<std::size_t>(r.count++)] = negated_if(value, r.negative);
    if (r.count == coordinate_count) r.state = reading::complete;
}

// Writes c as it may appear inside a quoted token: printable ASCII as it is
// (quote and backslash escaped), anything else as \xHH.  Returns the length.
int escape(unsigned char c, char* out) {
    if (c == '"' || c == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    if (c >= 0x20 && c < 0x7F) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    constexpr const char* hex_digits = "0123456789abcdef";
    out[0] = '\\';
    out[1] = 'x';
    out[2] = hex_digits[c >> 4];
    out[3] = hex_digits[c & 0xFU];
    return 4;
}

// Reads the decimal digits that begin [p, p + 8), all eight bytes
// readable.  Returns the end of the digits and sets value to them when
// there are one to seven; returns p or p + 8 otherwise.
[[gnu::always_inline]] inline const char* leading_digits(const char* p, std::uint64_t& value) {
    const std::uint64_t word = load_eight(p);
    const std::uint64_t not_digit = not_digits(word);
    if (not_digit == 0) return p + 8;
    const int count = std::countr_zero(not_digit) / 8;
    if (count == 0) return p;
    value = value_of_digits(word, count);
    return p + count;
}

// Appends the decimal digits that begin at s, before end, to w (w * 10 +
// digit for each), eight at a time while eight bytes can be read, and adds
// their count to count.  Returns where they end.  Past 19 digits in all, w
// is no longer right: the caller gives up there.
[[gnu::always_inline]] inline const char* append_digits(const char* s, const char* end, std::uint64_t& w, int& count) {
    while (end - s >= 8) {
        // A byte's look first: runs of digits often end where a word of
        // eight did.
        if (!is_digit(static_cast<unsigned char>(*s))) return s;
        const std::uint64_t word = load_eight(s);
        const std::uint64_t not_digit = not_digits(word);
        const int n = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
        w = w * powers_of_ten[n] + value_of_digits(word, n);
        count += n;
        s += n;
        if (n < 8 || count > 19) return s;
    }
    for (; s != end && is_digit(static_cast<unsigned char>(*s)); ++s) {
        w = w * 10 + static_cast<std::uint64_t>(*s - '0');
        ++count;
    }
    return s;
}

// A decimal of at most 19 digits with an optional point and exponent
// (12, 1.5, .5, 3., 1.25e-7), unsigned, lying whole in [p, end) and ended
// there by white space or a sign: sets value and returns where it ends.
// Returns nullptr for anything else (more digits, another form, a token cut
// off or not a number) and for values decimal_to_binary64 leaves alone.
// The first `digits` of it, from p on, are read already: their value is w.
const char* read_short_decimal(const char* p, const char* end, double& value, std::uint64_t w, int digits) {
    constexpr int most_digits = 19;
    int q = 0;
    const char* s = append_digits(p + digits, end, w, digits);
    if (s != end && *s == '.') {
        const char* const fraction = s + 1;
        s = append_digits(fraction, end, w, digits);
        q -= static_cast<int>(s - fraction);
    }
    if (digits > most_digits) return nullptr;
    if (digits == 0) return nullptr;
    if (s != end && to_lower(static_cast<unsigned char>(*s)) == 'e') {
        ++s;
        const bool negative = s != end && *s == '-';
        if (s != end && is_sign(static_cast<unsigned char>(*s))) ++s;
        if (s == end || !is_digit(static_cast<unsigned char>(*s))) return nullptr;
        // Past 10^5 the value is far beyond binary64 either way.
        int exponent = 0;
        for (; s != end && is_digit(static_cast<unsigned char>(*s)); ++s) {
            if (exponent < 100'000) exponent = exponent * 10 + (*s - '0');
        }
        q += negative ? -exponent : exponent;
    }
    if (s == end || !(is_space(static_cast<unsigned char>(*s)) || is_sign(static_cast<unsigned char>(*s)))) {
        return nullptr;
    }
    return decimal_to_binary64(w, q, value) ? s : nullptr;
}

// The common case read in one go rather than byte by byte through the state
// machine: a decimal or hexadecimal number (no words) lying whole in
// [p, end), with the white space or sign that ends it.  Stores the number
// and returns where reading goes on, as the state machine would; returns
// nullptr, having changed nothing, for anything else (another form, a token
// that is not a number, one that the piece cuts off, one out of range), and
// the state machine then reads it from its first byte.  Records in
// r.integers and r.decimals whether the number was a short integer or a
// short decimal.
const char* read_whole_token(reader& r, const char* p, const char* end) {
    const bool negative = *p == '-';
    const char* const first = is_sign(static_cast<unsigned char>(*p)) ? p + 1 : p;

    // An integer of one to seven digits, the commonest token, is exact in
    // binary64; longer ones, and decimals of up to 19 digits, are read by
    // read_short_decimal.
    std::uint64_t integer = 0;
    const char* q = first;
    if (end - first >= 8) {
        q = leading_digits(first, integer);
    } else {
        // Near the end of the piece (a question typed or piped alone ends
        // so): one by one.
        for (; q != end && is_digit(static_cast<unsigned char>(*q)); ++q) {
            integer = integer * 10 + static_cast<std::uint64_t>(*q - '0');
        }
    }
    double value = 0.0;
    // A decimal of up to 19 digits, from the digits read above where they
    // end before the eighth (leading_digits reads no more); null where it is
    // none, and after "0x".
    const auto short_decimal = [&]() __attribute__((always_inline))->const char* {
        if (q != end && to_lower(static_cast<unsigned char>(*q)) == 'x') return nullptr;
        const bool from_start = q == first + 8;
        return read_short_decimal(first, end, value, from_start ? 0 : integer,
                                  from_start ? 0 : static_cast<int>(q - first));
    };
    bool short_integer_read = false, short_decimal_read = false;
    if (q != first && q != first + 8 && q != end &&
        (is_space(static_cast<unsigned char>(*q)) || is_sign(static_cast<unsigned char>(*q)))) {
        value = static_cast<double>(static_cast<std::int64_t>(integer));
        short_integer_read = true;
    } else if (const char* const stop = short_decimal()) {
        q = stop;
        short_decimal_read = true;
    } else {
#ifndef PARALLEL_LINES_FROM_CHARS
        // Without from_chars for doubles, the byte-at-a-time reader takes
        // everything but the integers above.
        return nullptr;
#else
        // Anything else is rounded once by from_chars, decimal or, after
        // its "0x", hexadecimal.  Its grammar, from a digit or a point on,
        // is the one here, except that it stops early where this one refuses
        // ("1e+", "1.5.3", "0x1p"): the byte it stops at must end the number.
        // It takes no sign, and no words once a digit or a point is required.
        const bool hex = end - first > 2 && first[0] == '0' && to_lower(static_cast<unsigned char>(first[1])) == 'x';
        const char* const text = hex ? first + 2 : first;
        if (text == end) return nullptr;
        const auto c = static_cast<unsigned char>(*text);
        if (!(c == '.' || (hex ? hex_value(c) >= 0 : is_digit(c)))) return nullptr;
        const auto result =
            library_conversion(text, end, value, hex ? std::chars_format::hex : std::chars_format::general);
        q = result.ptr;
        if (result.ec != std::errc{} || q == end ||
            !(is_space(static_cast<unsigned char>(*q)) || is_sign(static_cast<unsigned char>(*q)))) {
            return nullptr;
        }
        // This from_chars also reads "0x1p+-5" as 2^-5; an exponent takes
        // one sign at most.  Two signs in a row can stand only there, just
        // before the exponent's digits, which end the number.
        if (hex) {
            const char* digits = q;
            while (digits - text > 2 && is_digit(static_cast<unsigned char>(digits[-1]))) --digits;
            if (is_sign(static_cast<unsigned char>(digits[-1])) && is_sign(static_cast<unsigned char>(digits[-2]))) {
                return nullptr;
            }
        }
#endif
    }
    r.values[static_cast<std::size_t>(r.count++)] = negated_if(value, negative);
    r.integers = short_integer_read;
    r.decimals = short_decimal_read;
    if (r.count == coordinate_count) r.state = reading::complete;
    return is_space(static_cast<unsigned char>(*q)) ? q + 1 : q;
}

// The commonest tokens of all, read in a loop of their own once one of them
// has come, with the question's count in a register, while 16 bytes of the
// piece lie ahead.  Stops at the first token of any other kind, which it
// leaves to read_whole_token and the state machine, or when the question is
// complete.  Returns where reading goes on.
const char* read_short_integers(reader& r, const char* p, const char* end) {
    int count = r.count;
    while (end - p >= 16) {
        const char* const next = short_integer(p, r.values[static_cast<std::size_t>(count)]);
        if (next == nullptr) break;
        p = next;
        if (++count == coordinate_count) {
            r.state = reading::complete;
            break;
        }
    }
    r.count = count;
    return p;
}

// A UTF-8 byte-order mark, which some editors put at the start of a file.
constexpr unsigned char byte_order_mark[] = {0xEF, 0xBB, 0xBF};
constexpr int byte_order_mark_size = 3;

// The bytes of a byte-order mark matched so far, as the start of a token.
void remember_mark(reader& r) {
    for (int i = 0; i < r.mark_matched; ++i) remember(r, byte_order_mark[i]);
    r.mark_matched = -1;
}

// Skips a byte-order mark at the very start of the input, which may arrive
// split over pieces.  Bytes that begin one and then break off begin a token
// that is not a number.  Returns where reading goes on.
const char* skip_byte_order_mark(reader& r, const char* p, const char* end) {
    for (; p != end; ++p) {
        if (static_cast<unsigned char>(*p) != byte_order_mark[r.mark_matched]) {
            if (r.mark_matched > 0) {
                begin_token(r);
                r.phase = token_phase::bad;
                remember_mark(r);
            }
            r.mark_matched = -1;
            return p;
        }
        if (++r.mark_matched == byte_order_mark_size) {
            r.mark_matched = -1;
            return p + 1;
        }
    }
    return p;
}

}  // namespace

void start_reading(reader& r) {
    begin_token(r);
    r.phase = token_phase::between;
    r.state = reading::in_progress;
    r.count = 0;
    r.mark_matched = 0;
    r.integers = false;
    r.decimals = false;
    r.values = {};
}

void next_question(reader& r) {
    r.state = reading::in_progress;
    r.count = 0;
}

const char* read_numbers(reader& r, const char* begin, const char* end) {
    const char* p = r.mark_matched < 0 ? begin : skip_byte_order_mark(r, begin, end);
    // A question of short integers after one: straight to their loop, where
    // there is more than a question or two of text (a question alone is
    // read as cheaply without it).
    constexpr std::ptrdiff_t run_ahead = 64;
    if (r.integers && end - p >= run_ahead && r.phase == token_phase::between && r.state == reading::in_progress) {
        p = read_short_integers(r, p, end);
    }
    while (p != end && r.state == reading::in_progress) {
        const auto c = static_cast<unsigned char>(*p);
        if (r.phase == token_phase::between) {
            if (is_space(c)) {
                ++p;
                continue;
            }
            if (const char* const next = read_whole_token(r, p, end)) {
                // Where one integer came, more are likely: the loop for them.
                p = r.integers && end - next >= run_ahead && r.state == reading::in_progress
                        ? read_short_integers(r, next, end)
                        : next;
                continue;
            }
            begin_token(r);
        }
        if (r.phase == token_phase::bad) {
            // Gather the rest of the bad token, up to what a message shows.
            if (is_space(c) || r.text_truncated) {
                r.state = reading::not_a_number;
                break;
            }
            remember(r, c);
            ++p;
            continue;
        }
        if (extend(r, c)) {
            remember(r, c);
            ++p;
            continue;
        }
        // c ends the token.  A whole number must be followed by white space,
        // which is consumed, or by a sign, which starts the next number.
        if (!is_complete(r) || !(is_space(c) || is_sign(c))) {
            r.phase = token_phase::bad;
            continue;
        }
        if (is_space(c)) ++p;
        finish_token(r);
    }
    return p;
}

void finish_reading(reader& r) {
    if (r.state != reading::in_progress) return;
    if (r.mark_matched > 0) {
        // The input was only the start of a byte-order mark.
        begin_token(r);
        remember_mark(r);
        r.state = reading::not_a_number;
        return;
    }
    if (r.phase == token_phase::between) {
        r.state = reading::too_few;
        return;
    }
    if (r.phase == token_phase::bad || !is_complete(r)) {
        r.state = reading::not_a_number;
        return;
    }
    finish_token(r);
    if (r.state == reading::in_progress) r.state = reading::too_few;
}

void read_operand(reader& r, std::string_view text) {
    begin_token(r);
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        if (r.phase == token_phase::bad || !extend(r, c)) r.phase = token_phase::bad;
        remember(r, c);
    }
    if (r.phase == token_phase::bad || !is_complete(r)) {
        r.state = reading::not_a_number;
        return;
    }
    finish_token(r);
}

void describe_failure(const reader& r, text_line& line) {
    if (r.state == reading::too_few) {
        line << "expected " << coordinate_count << " numbers, the input ended after " << r.count;
        return;
    }
    line << "number " << r.count + 1 << " (" << coordinate_names[r.count] << "): ";
    // The token is quoted with at most max_quoted characters between the
    // quotes; "..." after the closing quote says that more was written.
    constexpr std::size_t max_quoted = 40;
    char quoted[max_quoted];
    std::size_t length = 0;
    bool cut = r.text_truncated;
    for (int i = 0; i < r.text_length; ++i) {
        char piece[4];
        const auto size = static_cast<std::size_t>(escape(static_cast<unsigned char>(r.text[i]), piece));
        if (length + size > max_quoted) {
            cut = true;
            break;
        }
        for (std::size_t k = 0; k < size; ++k) quoted[length++] = piece[k];
    }
    line << "\"" << std::string_view(quoted, length) << (cut ? "\"..." : "\"");
    line << (r.state == reading::not_finite ? " is not a finite binary64 number" : " is not a number");
}

std::size_t count_line_feeds(const char* begin, const char* end) {
    // A counter of a byte for each byte of a run of 64, so that the
    // compiler keeps them in vector registers and adds a whole run's
    // comparisons a register at a time (SSE2: 15 instructions a run); each
    // counts at most 255 runs before they are summed.  Then the bytes that
    // make no whole run.
    constexpr std::size_t lanes = 64;
    constexpr std::size_t most_runs = 255;
    std::size_t count = 0;
    while (static_cast<std::size_t>(end - begin) >= lanes) {
        const std::size_t runs = std::min(static_cast<std::size_t>(end - begin) / lanes, most_runs);
        unsigned char counters[lanes] = {};
        for (std::size_t run = 0; run < runs; ++run, begin += lanes) {
            for (std::size_t k = 0; k < lanes; ++k) {
                counters[k] = static_cast<unsigned char>(counters[k] + (begin[k] == '\n' ? 1 : 0));
            }
        }
        count = std::accumulate(std::begin(counters), std::end(counters), count);
    }
    for (; begin != end; ++begin) count += *begin == '\n' ? 1 : 0;
    return count;
}

void name_question(long long question, long long line_number, text_line& line) {
    line << "question " << question;
    if (line_number != 0) line << ", line " << line_number;
    line << ": ";
}

void describe_refused_question(long long question, long long line_number, const reader& r, text_line& line) {
    name_question(question, line_number, line);
    describe_failure(r, line);
}

}  // namespace parallel_lines
