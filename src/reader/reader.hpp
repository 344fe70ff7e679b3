// Reading the eight coordinates from a stream of bytes.
//
// The reader is fed the input in pieces of any size, as they arrive, and
// stops as soon as the eighth number is complete, so an answer never waits
// for the end of the input.  It does no I/O itself.
//
// A number is written as C writes a floating constant: an optional sign,
// then decimal digits with an optional point and an optional exponent
// (1, -2.5, .5, 3., 1e-3), or a hexadecimal significand with an optional
// binary exponent (0x1.8p1).  Numbers are separated by white space (space,
// tab, line feed, carriage return, vertical tab, form feed); a sign also
// starts a new number, so 1-2 reads as 1 and -2.  Each number is rounded
// correctly to binary64.  Text that ends a number in any other way is not a
// number; infinities, NaNs and numbers beyond the binary64 range are refused.
// A UTF-8 byte-order mark at the very start of the input is skipped.
#ifndef PARALLEL_LINES_READER_HPP
#define PARALLEL_LINES_READER_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/text_line.hpp"
#include "decision/decision.hpp"

namespace parallel_lines {

// White space as C's isspace sees it in the "C" locale, which this program
// never leaves: space, tab, line feed, vertical tab, form feed, carriage
// return.  Every token ends at one.
inline bool is_white_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A blank: white space within a line, every white-space byte but the line
// feed (a CR of CR LF among them).
inline bool is_blank(unsigned char c) { return c != '\n' && is_white_space(c); }

enum class reading {
    in_progress,   // more input is needed
    complete,      // all eight numbers are read
    too_few,       // the input ended before the eighth number
    not_a_number,  // a token is not a number
    not_finite,    // a token is an infinity, a NaN, or beyond binary64
};

// Where the scanner stands inside a token.  "complete" below means that the
// text so far is a whole number if the token ends here.
enum class token_phase : std::uint8_t {
    between,          // white space between tokens
    start,            // the token's first character: a sign is allowed
    after_sign,       // a digit, '.', or the first letter of inf or nan
    leading_zero,     // "0", complete: may still become 0x...
    integer,          // digits before the point, complete
    point_first,      // "." with no digit before it
    fraction,         // digits after the point, complete
    exponent_start,   // after 'e' or 'p': a sign or a digit
    exponent_sign,    // after the exponent's sign: a digit
    exponent_digits,  // complete
    hex_start,        // after "0x": a hex digit or '.'
    hex_point_first,  // "0x." with no digit before it
    hex_integer,      // complete
    hex_fraction,     // complete
    infinity_word,    // complete after "inf" and after "infinity"
    nan_word,         // complete after "nan"
    nan_payload,      // inside "nan(...": not complete until ')'
    nan_closed,       // complete
    bad,              // not a number: collecting its text for the message
};

struct reader {
    static constexpr int max_decimal_digits = 800;
    static constexpr int max_hex_digits = 16;
    static constexpr int text_capacity = 48;

    reading state;
    int count;           // numbers converted so far
    int mark_matched;    // bytes of a byte-order mark seen at the start; -1 once past it
    bool integers;       // the last number was a short integer: the next one likely is too
    bool decimals;       // the last number was a short decimal, likewise
    coordinates values;  // the first count of them are set

    // The token being scanned.
    token_phase phase;
    bool negative;
    bool hex_number;
    bool exponent_negative;
    bool sticky;         // a non-zero digit was dropped past the kept ones
    int digit_count;     // significant digits kept, from the first non-zero one
    int word_length;     // letters of "infinity" or "nan" matched so far
    std::int64_t point;  // value = 0.digits * base^point, before the exponent
    std::int64_t exponent;
    char digits[max_decimal_digits];

    // The token's text as written, for messages.
    int text_length;
    bool text_truncated;
    char text[text_capacity];
};

// Prepares r to read eight numbers from the start of an input.
void start_reading(reader& r);

// After a complete question: prepares r to read the next eight numbers from
// where the last one ended, in the same input.
void next_question(reader& r);

// Consumes bytes from [begin, end) while r.state is in_progress.  Returns
// where it stopped: end, or just past what ended the eighth number, or at
// the failure.  Call it again with the next piece while in_progress.
const char* read_numbers(reader& r, const char* begin, const char* end);

// Reads question after question from [p, end) while r.state is
// in_progress, as read_numbers and next_question would one after another,
// storing each complete one in `questions`, at most room of them, and
// returns how many; p moves to where reading stopped.  It stops at end,
// after room questions, or where r.state becomes a failure; r then holds
// the question not yet complete.
std::size_t read_questions(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t room);

// Whether r stands between tokens, ready for a new one.
inline bool stands_between_tokens(const reader& r) { return r.phase == token_phase::between; }

// How far past a token's first byte the conversions of the reading loops
// (reading_loops.hpp) may read.
inline constexpr std::ptrdiff_t conversion_reach = 96;

// The longest token that they take, with the byte after it: a sign, eight
// zeros that do not count, a point, eight more, 19 digits and an exponent
// of six bytes make 43.
inline constexpr std::ptrdiff_t longest_converted = 48;

// The input has ended: completes the number being written, if any.
void finish_reading(reader& r);

// Reads text that must be exactly one number, with nothing around it (a
// command-line operand), as the next of the eight.  Anything else in it,
// white space or a second number included, makes it not a number.
// Precondition: r.state is in_progress.
void read_operand(reader& r, std::string_view text);

// Appends to line why reading failed, for too_few, not_a_number and
// not_finite: one line without the program's name or a line feed.
void describe_failure(const reader& r, text_line& line);

// Whether r stopped at a token it refuses (not_a_number, not_finite).
inline bool refuses_a_token(const reader& r) {
    return r.state == reading::not_a_number || r.state == reading::not_finite;
}

// Where the token r refuses ends, r having stopped at `stopped`, which
// lies in [begin, ...): past the white space that ends a number beyond
// binary64 (it is refused once that is read), at the white space or sign
// after any other token.  The line feeds before it give the token's line.
inline const char* refused_token_end(const reader& r, const char* begin, const char* stopped) {
    const bool past_it =
        r.state == reading::not_finite && stopped != begin && is_white_space(static_cast<unsigned char>(stopped[-1]));
    return past_it ? stopped - 1 : stopped;
}

// What the text of a token r refused looks like, for a hint after its
// message: a number in quotes, numbers joined by a separator of records
// (',', ';' or '|': the byte in `separator`), or a word (a header, perhaps).
struct token_look {
    enum kind_of : unsigned char { other, quoted_number, separated_numbers, word } kind = other;
    char separator = '\0';
};
inline token_look look_of_refused_token(const reader& r) {
    token_look look;
    if (r.state != reading::not_a_number || r.text_length == 0) return look;
    const auto starts_number = [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+'; };
    const char first = r.text[0];
    if ((first == '"' || first == '\'') && r.text_length > 1 && starts_number(r.text[1])) {
        look.kind = token_look::quoted_number;
    } else if (starts_number(first)) {
        for (int i = 1; i < r.text_length; ++i) {
            const char c = r.text[i];
            if (c == ',' || c == ';' || c == '|') {
                look.kind = token_look::separated_numbers;
                look.separator = c;
                break;
            }
        }
    } else if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_' || first == '"' ||
               first == '\'' || first == '#') {
        look.kind = token_look::word;
    }
    return look;
}

// The line feeds in [begin, end).
std::size_t count_line_feeds(const char* begin, const char* end);

// The line, counted from 1, of the token r refuses, r having stopped at
// `stopped` in text whose line 1 begins at `begin`: every caller's way of
// naming it.
inline long long refused_token_line(const reader& r, const char* begin, const char* stopped) {
    return 1 + static_cast<long long>(count_line_feeds(begin, refused_token_end(r, begin, stopped)));
}

// Appends to line "question N, line L: ", which begins every message of a
// batch about question number `question`; ", line L" only where
// `line_number`, the line at fault, is known (not 0).
void name_question(long long question, long long line_number, text_line& line);

// Appends to line the message of question number `question` of a batch,
// which r refuses: name_question's, then why.
void describe_refused_question(long long question, long long line_number, const reader& r, text_line& line);

}  // namespace parallel_lines

#endif
