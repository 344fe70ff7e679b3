// The reader: number forms, separators, refusals and their messages, each
// fed whole, one byte at a time, and cut in two at every position; correct
// rounding on decimal midpoints written out in full; and the two stages of
// reading text (where tokens begin, then their conversion) against the
// full reader.
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "check.hpp"
#include "reader/conversion/decimal_conversion.hpp"
#include "reader/loops/reading_loops.hpp"
#include "reader/reader.hpp"
#include "reader/record_reader.hpp"
#include "reader/structure/text_structure.hpp"
#include "records_check.hpp"

namespace {

using check::binary64;
using check::hex;
using parallel_lines::reading;

// The bytes that end a token of text, as the conversion takes them.
constexpr parallel_lines::token_ends white_space_ends = {
    false, false, false, false, false, false, false, false, false, true,  true,
    true,  true,  true,  false, false, false, false, false, false, false, false,
    false, false, false, false, false, false, false, false, false, false, true,
};

// One token by a form (0 or 1) of the conversion of the reading loops this
// process reads with (PARALLEL_LINES_STRUCTURE chooses them), in the
// floating-point environment of the call.  The forms may leave different
// tokens to the full scanner, and give the same numbers.
constexpr int conversion_forms = 2;
const char* convert_token(int form, const char* s, double& value) {
    return parallel_lines::active_finder().loops->convert[form](s, value, white_space_ends);
}

struct outcome {
    reading state;
    int count;
    parallel_lines::coordinates values;
    std::string message;
    std::size_t consumed;  // bytes taken from the input
};

// Feeds text in pieces ending at the given cut positions, then the end of
// input if the reader still wants more.
outcome read_in_pieces(const std::string& text, const std::vector<std::size_t>& cuts) {
    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    std::size_t from = 0;
    std::size_t consumed = 0;
    for (std::size_t i = 0; i <= cuts.size() && r.state == reading::in_progress; ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
        const char* stop = parallel_lines::read_numbers(r, text.data() + from, text.data() + to);
        consumed += static_cast<std::size_t>(stop - (text.data() + from));
        from = to;
    }
    parallel_lines::finish_reading(r);
    outcome o{r.state, r.count, r.values, "", consumed};
    if (r.state != reading::complete) {
        parallel_lines::text_line line;
        parallel_lines::describe_failure(r, line);
        o.message = line.view();
    }
    return o;
}

std::string show(const outcome& o) {
    std::string text = "state " + std::to_string(static_cast<int>(o.state)) + ", " + std::to_string(o.count) +
                       " read, consumed " + std::to_string(o.consumed) + ":";
    for (int i = 0; i < o.count; ++i) text.append(" ").append(hex(o.values[static_cast<std::size_t>(i)]));
    if (!o.message.empty()) text.append(" [").append(o.message).append("]");
    return text;
}

std::string quoted(const std::string& text) { return std::string(1, '"').append(text).append(1, '"'); }

bool same(const outcome& a, const outcome& b) {
    if (a.state != b.state || a.count != b.count || a.message != b.message || a.consumed != b.consumed) return false;
    for (std::size_t i = 0; i < static_cast<std::size_t>(a.count); ++i) {
        if (!check::same_bits(a.values[i], b.values[i])) return false;
    }
    return true;
}

// Reads text whole, then checks that every other way of cutting it up gives
// the same outcome.  Returns the outcome of the whole read.
outcome read_every_way(const std::string& text) {
    outcome whole = read_in_pieces(text, {});
    std::vector<std::size_t> bytes;
    for (std::size_t i = 1; i < text.size(); ++i) bytes.push_back(i);
    EXPECT(same(read_in_pieces(text, bytes), whole), "byte by byte differs on " + quoted(text));
    if (text.size() <= 200) {
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            const outcome halves = read_in_pieces(text, {cut});
            if (!EXPECT(same(halves, whole), "cut at " + std::to_string(cut) + " differs on " + quoted(text) + ": " +
                                                 show(halves) + " vs " + show(whole))) {
                break;
            }
        }
    }
    return whole;
}

constexpr double least_subnormal = binary64(false, 0, 1);
constexpr double largest_finite = binary64(false, 2046, (std::uint64_t{1} << 52) - 1);

void questions_that_read() {
    struct row {
        const char* text;
        parallel_lines::coordinates expected;
        std::size_t consumed;  // where reading stops: nothing after the eighth number
    };
    const row rows[] = {
        {"0 0 3 1 0 0 6 2\n", {0, 0, 3, 1, 0, 0, 6, 2}, 16},
        {"0\t0\n3\r\n1\v0\f0   6\n\n2", {0, 0, 3, 1, 0, 0, 6, 2}, 19},
        {"1-2+3 4 5 6 7 8 and then anything", {1, -2, 3, 4, 5, 6, 7, 8}, 16},
        {"1 2 3 4 5 6 7 8-9", {1, 2, 3, 4, 5, 6, 7, 8}, 15},
        {"+1 -2 .5 3. 1e2 1E-2 -0 -.25e+1\n", {1, -2, 0.5, 3, 100, 0.01, -0.0, -2.5}, 32},
        {"0x1.8p1 -0X.8P1 0x10 0xAbC.dEfp-3 0x1p-1074 0x1p-1075 0x1.0000000000001p-1075 0x1.fffffffffffff8p0 ",
         {3, -1, 16, 0xABC.DEFp-3, least_subnormal, 0, least_subnormal, 2},
         99},
        {"2e-324 3e-324 -1e-400 1e-99999999999999999999 0e999999 00000.000001e6 007 1e0000000000000000000001 ",
         {0, least_subnormal, -0.0, 0, 0, 1, 7, 10},
         99},
        // Integers near 2^53, where exact conversion gives way to rounding.
        {"9007199254740992 9007199254740993 9007199254740995 -9007199254740997 9999999999999999 "
         "123456789012345678 0.9007199254740993e16 9007199254740993000e-3",
         {0x1p53, 0x1p53, 0x1.0000000000002p53, -0x1.0000000000002p53, 1e16, 123456789012345680.0, 0x1p53, 0x1p53},
         149},
        // A byte-order mark at the very start is skipped.
        {"\xef\xbb\xbf"
         "0 0 3 1 0 0 6 2\n",
         {0, 0, 3, 1, 0, 0, 6, 2},
         19},
        {"1.7976931348623157e308 -1.7976931348623158e308 4.9406564584124654e-324 2.2250738585072014e-308 0 0 0 0",
         {largest_finite, -largest_finite, least_subnormal, binary64(false, 1, 0), 0, 0, 0, 0},
         102},
    };
    for (const row& r : rows) {
        const outcome o = read_every_way(r.text);
        bool ok = o.state == reading::complete && o.consumed == r.consumed;
        for (std::size_t i = 0; ok && i < 8; ++i) ok = check::same_bits(o.values[i], r.expected[i]);
        EXPECT(ok, quoted(r.text) + ": " + show(o));
    }
}

void questions_refused() {
    struct row {
        std::string text;
        reading state;
        const char* message;
    };
    const std::string long_token(100, 'a');
    const row rows[] = {
        {"", reading::too_few, "expected 8 numbers, the input ended after 0"},
        {" \n\t ", reading::too_few, "expected 8 numbers, the input ended after 0"},
        {"1 2 3", reading::too_few, "expected 8 numbers, the input ended after 3"},
        {"1 2 3 4 5 6 7", reading::too_few, "expected 8 numbers, the input ended after 7"},
        {"1 2 abc 4", reading::not_a_number, "number 3 (x2): \"abc\" is not a number"},
        {"1x", reading::not_a_number, "number 1 (x1): \"1x\" is not a number"},
        {"1 2 3 4 5 6 7 8x", reading::not_a_number, "number 8 (y4): \"8x\" is not a number"},
        {"1.5.3", reading::not_a_number, "number 1 (x1): \"1.5.3\" is not a number"},
        {"1e", reading::not_a_number, "number 1 (x1): \"1e\" is not a number"},
        {"1e+ 2", reading::not_a_number, "number 1 (x1): \"1e+\" is not a number"},
        {"1e+-2", reading::not_a_number, "number 1 (x1): \"1e+-2\" is not a number"},
        {".", reading::not_a_number, "number 1 (x1): \".\" is not a number"},
        {"- 1", reading::not_a_number, "number 1 (x1): \"-\" is not a number"},
        {"+-1", reading::not_a_number, "number 1 (x1): \"+-1\" is not a number"},
        {"1 --1", reading::not_a_number, "number 2 (y1): \"--1\" is not a number"},
        {"0x", reading::not_a_number, "number 1 (x1): \"0x\" is not a number"},
        {"0xg", reading::not_a_number, "number 1 (x1): \"0xg\" is not a number"},
        {"0x1p", reading::not_a_number, "number 1 (x1): \"0x1p\" is not a number"},
        {"0x1p+-5 1", reading::not_a_number, "number 1 (x1): \"0x1p+-5\" is not a number"},
        {"0x.p1", reading::not_a_number, "number 1 (x1): \"0x.p1\" is not a number"},
        {"1,5", reading::not_a_number, "number 1 (x1): \"1,5\" is not a number"},
        {"infinit", reading::not_a_number, "number 1 (x1): \"infinit\" is not a number"},
        {"nan(1", reading::not_a_number, "number 1 (x1): \"nan(1\" is not a number"},
        {"inf", reading::not_finite, "number 1 (x1): \"inf\" is not a finite binary64 number"},
        {"1 -Infinity", reading::not_finite, "number 2 (y1): \"-Infinity\" is not a finite binary64 number"},
        {"NaN", reading::not_finite, "number 1 (x1): \"NaN\" is not a finite binary64 number"},
        {"nan(0x_1) 2", reading::not_finite, "number 1 (x1): \"nan(0x_1)\" is not a finite binary64 number"},
        {"1 2 1e400", reading::not_finite, "number 3 (x2): \"1e400\" is not a finite binary64 number"},
        {"-1.8e308", reading::not_finite, "number 1 (x1): \"-1.8e308\" is not a finite binary64 number"},
        {"0x1p1024", reading::not_finite, "number 1 (x1): \"0x1p1024\" is not a finite binary64 number"},
        {"1e99999999999999999999999", reading::not_finite,
         "number 1 (x1): \"1e99999999999999999999999\" is not a finite binary64 number"},
        {"1 " + long_token + " 3", reading::not_a_number,
         "number 2 (y1): \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"... is not a number"},
        {std::string("1\x01\xff\"\\z"), reading::not_a_number,
         "number 1 (x1): \"1\\x01\\xff\\\"\\\\z\" is not a number"},
        // A byte-order mark anywhere but at the very start, or cut short.
        {"\xef\xbb\xbf", reading::too_few, "expected 8 numbers, the input ended after 0"},
        {"\xef\xbb", reading::not_a_number, "number 1 (x1): \"\\xef\\xbb\" is not a number"},
        {"\xef"
         "0 1",
         reading::not_a_number, "number 1 (x1): \"\\xef0\" is not a number"},
        {" \xef\xbb\xbf"
         "0",
         reading::not_a_number, "number 1 (x1): \"\\xef\\xbb\\xbf0\" is not a number"},
        {"\xef\xbb\xbf\xef\xbb\xbf"
         "0",
         reading::not_a_number, "number 1 (x1): \"\\xef\\xbb\\xbf0\" is not a number"},
        {"1" + std::string(20, '\x7f'), reading::not_a_number,
         "number 1 (x1): \"1\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\\x7f\"... is not a number"},
    };
    for (const row& r : rows) {
        const outcome o = read_every_way(r.text);
        EXPECT(o.state == r.state && o.message == r.message, quoted(r.text) + ": " + show(o));
    }
}

// Operands: each must be exactly one number, read as standard input reads it.
void operands() {
    struct row {
        const char* operand;
        reading state;  // after this operand, the first of the question
        double value;   // when it is a number
        const char* message;
    };
    const row rows[] = {
        {"-3", reading::in_progress, -3, ""},
        {"0x1.8p1", reading::in_progress, 3, ""},
        {"-.5e1", reading::in_progress, -5, ""},
        {"", reading::not_a_number, 0, "number 1 (x1): \"\" is not a number"},
        {" 1", reading::not_a_number, 0, "number 1 (x1): \" 1\" is not a number"},
        {"1 ", reading::not_a_number, 0, "number 1 (x1): \"1 \" is not a number"},
        {"1 2", reading::not_a_number, 0, "number 1 (x1): \"1 2\" is not a number"},
        {"1-2", reading::not_a_number, 0, "number 1 (x1): \"1-2\" is not a number"},
        {"\xef\xbb\xbf"
         "1",
         reading::not_a_number, 0, "number 1 (x1): \"\\xef\\xbb\\xbf1\" is not a number"},
        {"abc", reading::not_a_number, 0, "number 1 (x1): \"abc\" is not a number"},
        {"1e400", reading::not_finite, 0, "number 1 (x1): \"1e400\" is not a finite binary64 number"},
        {"-nan", reading::not_finite, 0, "number 1 (x1): \"-nan\" is not a finite binary64 number"},
    };
    for (const row& r : rows) {
        parallel_lines::reader reader;
        parallel_lines::start_reading(reader);
        parallel_lines::read_operand(reader, r.operand);
        parallel_lines::text_line line;
        if (reader.state != reading::in_progress) parallel_lines::describe_failure(reader, line);
        const bool value_ok =
            reader.state != reading::in_progress || (reader.count == 1 && check::same_bits(reader.values[0], r.value));
        EXPECT(reader.state == r.state && value_ok && line.view() == r.message,
               quoted(r.operand) + ": state " + std::to_string(static_cast<int>(reader.state)) + " [" +
                   std::string(line.view()) + "]");
    }
    // Eight operands make a question.
    parallel_lines::reader reader;
    parallel_lines::start_reading(reader);
    for (const char* operand : {"0", "0", "3", "1", "0", "0", "6", "2"}) parallel_lines::read_operand(reader, operand);
    const parallel_lines::coordinates question = {0, 0, 3, 1, 0, 0, 6, 2};
    EXPECT(reader.state == reading::complete && reader.values == question,
           "eight operands: state " + std::to_string(static_cast<int>(reader.state)));
}

// Questions one after another in one input, however it is cut: each reads as
// it would alone, and the next starts where the last one stopped.
void questions_in_a_stream() {
    const std::string text =
        "\xef\xbb\xbf"
        "0 0 3 1 0 0 6 2\n1 2 3 4\n5 6 7 8-9 -8 0x1p-1074 1e-400 .5 5. 1e2\n4";
    const parallel_lines::coordinates expected[] = {
        {0, 0, 3, 1, 0, 0, 6, 2}, {1, 2, 3, 4, 5, 6, 7, 8}, {-9, -8, least_subnormal, 0, 0.5, 5, 100, 4}};
    for (std::size_t piece = 1; piece <= text.size(); ++piece) {
        parallel_lines::reader r;
        parallel_lines::start_reading(r);
        std::size_t questions = 0;
        bool ok = true;
        for (std::size_t from = 0; from < text.size();) {
            const std::size_t to = std::min(from + piece, text.size());
            from = static_cast<std::size_t>(parallel_lines::read_numbers(r, text.data() + from, text.data() + to) -
                                            text.data());
            if (from == text.size()) parallel_lines::finish_reading(r);
            if (r.state == reading::complete) {
                ok = ok && questions < 3 && r.values == expected[questions];
                ++questions;
                parallel_lines::next_question(r);
            }
        }
        parallel_lines::finish_reading(r);
        EXPECT(ok && questions == 3 && r.state == reading::too_few && r.count == 0,
               "pieces of " + std::to_string(piece) + ": " + std::to_string(questions) + " questions, state " +
                   std::to_string(static_cast<int>(r.state)));
    }
}

// ---- Decimal midpoints ------------------------------------------------------

// The exact decimal digits of an odd integer times 2^power, and the number
// of them that stand before the decimal point.
struct exact_decimal {
    std::string digits;
    long integer_digits;
};

exact_decimal decimal_of(std::uint64_t odd, int power) {
    // Little-endian limbs of nine decimal digits.
    std::vector<std::uint64_t> limbs{odd % 1'000'000'000, odd / 1'000'000'000 % 1'000'000'000,
                                     odd / 1'000'000'000'000'000'000};
    auto multiply = [&limbs](std::uint64_t factor) {
        std::uint64_t carry = 0;
        for (std::uint64_t& limb : limbs) {
            const std::uint64_t product = limb * factor + carry;
            limb = product % 1'000'000'000;
            carry = product / 1'000'000'000;
        }
        while (carry != 0) {
            limbs.push_back(carry % 1'000'000'000);
            carry /= 1'000'000'000;
        }
    };
    // odd * 2^power, or odd * 5^-power / 10^-power.
    for (int i = 0; i < (power < 0 ? -power : power); ++i) multiply(power < 0 ? 5 : 2);
    std::string digits;
    for (auto it = limbs.rbegin(); it != limbs.rend(); ++it) {
        std::string limb = std::to_string(*it);
        digits += std::string(9 - limb.size(), '0') + limb;
    }
    const std::size_t first = digits.find_first_not_of('0');
    digits.erase(0, first);
    return {digits, static_cast<long>(digits.size()) + (power < 0 ? power : 0)};
}

// Writes the digits as ordinary decimal text, with an exponent only when it
// is short enough to be readable, else with leading zeros.
std::string as_text(const exact_decimal& d, std::mt19937_64& rng) {
    std::string text;
    if (rng() % 2 == 0) return text.append("0.").append(d.digits).append("e").append(std::to_string(d.integer_digits));
    if (d.integer_digits <= 0) {
        return text.append("0.").append(static_cast<std::size_t>(-d.integer_digits), '0').append(d.digits);
    }
    if (static_cast<std::size_t>(d.integer_digits) >= d.digits.size()) {
        return text.append(d.digits)
            .append(static_cast<std::size_t>(d.integer_digits) - d.digits.size(), '0')
            .append(".");
    }
    const auto point = static_cast<std::size_t>(d.integer_digits);
    return text.append(d.digits, 0, point).append(".").append(d.digits, point);
}

// For random x, the midpoint m between x and its successor, written out
// exactly: m ties to the even one of the two, m followed by a digit 1 (after
// a short or a very long run of zeros) rounds up, and m less one unit in its
// last digit, followed by many nines, rounds down.  The long runs reach
// past the digits the reader keeps.
void midpoints_round_correctly() {
    std::mt19937_64 rng(1075);
    int cases = 0;
    for (int i = 0; i < 3000; ++i) {
        // Biased exponents 0 (subnormal) to 2046, the extremes more often.
        const unsigned biased = i % 10 == 0 ? 0 : i % 10 == 1 ? 2046 : static_cast<unsigned>(rng() % 2047);
        const std::uint64_t fraction = rng() >> 12;
        const double x = binary64(false, biased, fraction);
        // x = m * 2^e with the quantum 2^e; the midpoint is (2m + 1) * 2^(e-1).
        const std::uint64_t m = biased == 0 ? fraction : fraction | (std::uint64_t{1} << 52);
        const int e = (biased == 0 ? 1 : static_cast<int>(biased)) - 1075;
        const exact_decimal mid = decimal_of(2 * m + 1, e - 1);
        const double below = x;
        const double above = binary64(false, biased, fraction) == largest_finite
                                 ? binary64(false, 2047, 0)
                                 : std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) + 1);
        const double even = (m & 1U) == 0 ? below : above;

        exact_decimal up_near = mid;
        exact_decimal up_far = mid;
        exact_decimal down_far = mid;
        up_near.digits += "1";
        up_far.digits += std::string(1000, '0') + "1";
        // One unit less in the last place, then a long run of nines.
        std::size_t last = down_far.digits.size() - 1;
        for (; down_far.digits[last] == '0'; --last) down_far.digits[last] = '9';
        --down_far.digits[last];
        down_far.digits += std::string(1000, '9');

        const struct {
            const char* name;
            exact_decimal text;
            double expected;
        } variants[] = {{"midpoint", mid, even},
                        {"midpoint then 1", up_near, above},
                        {"midpoint, 1000 zeros, 1", up_far, above},
                        {"just below the midpoint", down_far, below}};
        for (const auto& v : variants) {
            const std::string text = as_text(v.text, rng);
            // The number is x1 of a question; seven zeros complete it.
            const outcome o = read_in_pieces(text + " 0 0 0 0 0 0 0\n", {});
            const double got = o.values[0];
            const bool infinite_expected = !std::isfinite(v.expected);
            const bool ok = infinite_expected ? o.state == reading::not_finite
                                              : o.state == reading::complete && check::same_bits(got, v.expected);
            EXPECT(ok, std::string(v.name) + " of " + hex(x) + " read as " + hex(got) + ", expected " +
                           hex(v.expected) + " from " + text.substr(0, 80) + "...");
            ++cases;
        }
    }
    (void)std::printf("  %d midpoint readings\n", cases);
}

// The fast paths (whole tokens read in one go: short integers, decimals of
// up to 19 digits converted in integers) against the state machine, which
// reads an operand byte by byte and converts it by the full conversion:
// generated tokens at the fast paths' limits, each with every sign.
//   - random binary64 numbers written with 1 to 20 significant digits, with
//     and without an exponent, across the whole range;
//   - midpoints between neighbours cut to 17, 18 and 19 digits, and one
//     unit up in the last of them: a hair from a rounding boundary;
//   - the edges: the range's ends, subnormals, 19 and 20 digits, 2^64,
//     exponents past the table's, leading zeros.
// digit_run, which reads the integer part and the fraction of every token
// the conversion takes, on runs of every length from 0 to 22, followed by
// the bytes next to the digits ('/' and ':'), a digit with its high bit set,
// and the bytes that end a number part: the length (counted as far as 20)
// and, up to 19 digits, the value.
void digit_runs_of_every_length() {
    std::mt19937_64 rng(23);
    const char after[] = {' ', '.', 'e', '/', ':', '\0', static_cast<char>(0xB5), '\n'};
    int checked = 0;
    for (unsigned length = 0; length <= 22; ++length) {
        for (const char end : after) {
            for (int trial = 0; trial < 20; ++trial) {
                std::string text;
                std::uint64_t expected = 0;
                for (unsigned i = 0; i < length; ++i) {
                    // Now and then a run of nines or of zeros, the rest at random.
                    const char digit = trial == 0 ? '9' : trial == 1 ? '0' : static_cast<char>('0' + rng() % 10);
                    text += digit;
                    if (i < 19) expected = expected * 10 + static_cast<std::uint64_t>(digit - '0');
                }
                text += end;
                text += std::string(30, '5');
                std::uint64_t value = 0;
                const unsigned run = parallel_lines::digit_run(text.data(), value, {});
                const bool right = run == std::min(length, 20U) && (length > 19 || value == expected);
                EXPECT(right, "digit_run on " + quoted(text.substr(0, length + 1)) + " counts " + std::to_string(run) +
                                  ", value " + std::to_string(value));
                ++checked;
            }
        }
    }
    (void)std::printf("  %d runs of digits, of every length\n", checked);
}

void fast_paths_read_as_the_full_reader() {
    std::mt19937_64 rng(19);
    std::vector<std::string> tokens = {"1.7976931348623157e308",
                                       "1.7976931348623158e308",
                                       "1.7976931348623159e308",
                                       "1.8e308",
                                       "1e308",
                                       "1e309",
                                       "2.2250738585072014e-308",
                                       "2.2250738585072011e-308",
                                       "2.2250738585072012e-308",
                                       "4.9406564584124654e-324",
                                       "2.4703282292062327e-324",
                                       "2.4703282292062328e-324",
                                       "1e-400",
                                       "1e-342",
                                       "1e-343",
                                       "1e-324",
                                       "9999999999999999999",
                                       "9999999999999999999e-19",
                                       "18446744073709551615",
                                       "18446744073709551616",
                                       "12345678901234567890",
                                       "1234567",
                                       "12345678",
                                       "123456789012345",
                                       "9007199254740993",
                                       "9007199254740995",
                                       "0.0000000000000000000001",
                                       "000000000000000000001",
                                       "1E5",
                                       "1.e5",
                                       ".5e-3",
                                       "5.",
                                       "0",
                                       "00000000",
                                       "0.0e0",
                                       "1e00000000000000000000000000005",
                                       "1e99999",
                                       "1e-99999",
                                       "0.1",
                                       "0.3",
                                       "123.456e-7"};
    char text[64];
    for (int i = 0; i < 20000; ++i) {
        const unsigned biased = static_cast<unsigned>(rng() % 2047);
        const double x = binary64(false, biased, rng() >> 12);
        const int digits = static_cast<int>(rng() % 20) + 1;
        (void)std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
        tokens.emplace_back(text);
        if (std::fabs(x) > 1e-5 && std::fabs(x) < 1e15) {
            (void)std::snprintf(text, sizeof text, "%.*f", static_cast<int>(rng() % 8), x);
            tokens.emplace_back(text);
        }
    }
    for (int i = 0; i < 3000; ++i) {
        const unsigned biased = 1 + static_cast<unsigned>(rng() % 2045);
        const std::uint64_t m = (rng() >> 12) | (std::uint64_t{1} << 52);
        const exact_decimal mid = decimal_of(2 * m + 1, static_cast<int>(biased) - 1076);
        for (const std::size_t kept : {std::size_t{17}, std::size_t{18}, std::size_t{19}}) {
            exact_decimal cut{mid.digits.substr(0, kept), mid.integer_digits};
            tokens.push_back("0." + cut.digits + "e" + std::to_string(cut.integer_digits));
            std::size_t last = cut.digits.size() - 1;
            for (; cut.digits[last] == '9'; --last) cut.digits[last] = '0';
            ++cut.digits[last];
            tokens.push_back("0." + cut.digits + "e" + std::to_string(cut.integer_digits));
        }
    }
    // Every shape of significand a conversion on 32 bytes may see: 1 to
    // 22 digits, the point before each, after the last, or none, leading
    // zeros now and then, with and without an exponent.
    for (int length = 1; length <= 22; ++length) {
        for (int point = -1; point <= length; ++point) {
            for (int fill = 0; fill < 3; ++fill) {
                std::string token;
                for (int i = 0; i < length; ++i) {
                    if (i == point) token += '.';
                    token += static_cast<char>('0' + (i == 0 && fill == 1 ? 0 : rng() % 10));
                }
                if (point == length) token += '.';
                if (fill == 2) token += "e" + std::to_string(static_cast<int>(rng() % 41) - 20);
                tokens.push_back(token);
            }
        }
    }
    // Zeros that do not count, before the digits that do: 0.000123 and
    // 000.5, up to 24 bytes as written.
    for (int zeros = 1; zeros <= 12; ++zeros) {
        for (int length = 1; length <= 20; ++length) {
            std::string digits;
            for (int i = 0; i < length; ++i) digits += static_cast<char>('0' + (i == 0 ? 1 + rng() % 9 : rng() % 10));
            tokens.push_back("0." + std::string(static_cast<std::size_t>(zeros - 1), '0') + digits);
            tokens.push_back(std::string(static_cast<std::size_t>(zeros), '0') + "." + digits);
            tokens.push_back("0." + std::string(static_cast<std::size_t>(zeros), '0') + digits + "e" +
                             std::to_string(static_cast<int>(rng() % 41) - 20));
        }
    }
    int checked = 0;
    for (const std::string& token : tokens) {
        for (const char* sign : {"", "-", "+"}) {
            const std::string number = sign + token;
            const outcome fast = read_in_pieces(number + " 0 0 0 0 0 0 0\n", {});
            parallel_lines::reader r;
            parallel_lines::start_reading(r);
            parallel_lines::read_operand(r, number);
            const bool same_reading =
                r.state == reading::in_progress
                    ? fast.state == reading::complete && check::same_bits(fast.values[0], r.values[0])
                    : fast.state == r.state && fast.count == 0;
            EXPECT(same_reading, "the fast path reads " + quoted(number) + " as " + show(fast) +
                                     ", the full reader as " + hex(r.values[0]) + " (state " +
                                     std::to_string(static_cast<int>(r.state)) + ")");
            ++checked;
        }
    }
    (void)std::printf("  %d tokens by the fast paths and the full reader\n", checked);

    // The conversion of the two stages alone: where it answers, the full
    // reader's number and the token's end; where it declines, the full
    // reader reads the token.  Each token is followed by a byte that ends
    // it, then by other text, as in a window of a file.
    int answered = 0;
    for (const std::string& token : tokens) {
        for (const char* sign : {"", "-", "+"}) {
            const std::string number = sign + token;
            const std::string window = number + (number.size() % 2 == 0 ? "\r" : "\t") + std::string(100, '7');
            parallel_lines::reader r;
            parallel_lines::start_reading(r);
            parallel_lines::read_operand(r, number);
            for (int form = 0; form < conversion_forms; ++form) {
                double value = 0.0;
                const char* const stop = convert_token(form, window.data(), value);
                if (stop == nullptr) continue;
                ++answered;
                EXPECT(stop == window.data() + number.size() && r.state == reading::in_progress &&
                           check::same_bits(value, r.values[0]),
                       "form " + std::to_string(form) + " of the conversion reads " + quoted(number) + " as " +
                           hex(value) + ", " + std::to_string(stop - window.data()) + " bytes; the full reader as " +
                           hex(r.values[0]));
            }
        }
    }
    (void)std::printf("  %d of them converted by the two stages' conversion\n", answered);

    // Under another rounding direction the conversion divides no more (its
    // quotients would round that way): the same numbers as to nearest.
    // (WebAssembly has no other direction.)
#if defined(FE_UPWARD) && defined(FE_DOWNWARD) && defined(FE_TOWARDZERO)
    {
        struct reading_to_nearest {
            int form;
            std::string window;
            double value;
        };
        std::vector<reading_to_nearest> nearest;
        for (std::size_t i = 0; i < tokens.size(); i += 7) {
            const std::string window = tokens[i] + " " + std::string(100, '7');
            for (int form = 0; form < conversion_forms; ++form) {
                double value = 0.0;
                if (convert_token(form, window.data(), value) != nullptr) nearest.push_back({form, window, value});
            }
        }
        for (const int direction : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
            // Where the direction cannot be set (an emulator may keep to
            // nearest), there is nothing to see.
            if (std::fesetround(direction) != 0 || std::fegetround() != direction) {
                (void)std::fesetround(FE_TONEAREST);
                continue;
            }
            EXPECT(!parallel_lines::division_rounds_to_nearest(),
                   "division is taken to round to nearest under direction " + std::to_string(direction));
            for (const auto& [form, window, expected] : nearest) {
                double value = 0.0;
                const bool read = convert_token(form, window.data(), value) != nullptr;
                EXPECT(!read || check::same_bits(value, expected),
                       "under direction " + std::to_string(direction) + " " + quoted(window.substr(0, 30)) +
                           " converts to " + hex(value) + ", to nearest " + hex(expected));
            }
            (void)std::fesetround(FE_TONEAREST);
        }
    }
#endif
    // What it promises to answer, and what it leaves to the full reader.
    struct form {
        const char* text;
        bool answered;
    };
    const form forms[] = {{"12", true},
                          {"-0.25", true},
                          {"3.", true},
                          {".5", true},
                          {"+1.5e-7", true},
                          {"6.02E+23", true},
                          {"-0", true},
                          {"0.0009214881688047718", true},       // 19 digits after three zeros
                          {"00000001234567890123456789", true},  // 19 after seven zeros
                          {"1234567890123456789", true},
                          {"12345678901234567890", false},  // 20 digits
                          {"1e00005", false},               // a five-digit exponent
                          {"0x10", false},
                          {"inf", false},
                          {"1-2", false},
                          {"1e", false},
                          {".", false},
                          {"5e-324", false},  // subnormal
                          {"1e309", false}};
    for (const form& f : forms) {
        const std::string window = std::string(f.text) + " " + std::string(100, '7');
        for (int which = 0; which < conversion_forms; ++which) {
            double value = 0.0;
            const bool got = convert_token(which, window.data(), value) != nullptr;
            EXPECT(got == f.answered, quoted(f.text) + (f.answered ? " is left to the full reader" : " is converted") +
                                          " by form " + std::to_string(which));
        }
    }

    // The same tokens, eight to a question, through read_questions, which
    // reads the questions that follow a short integer, or any decimal, in
    // loops of their own: every number as the full reader reads it alone.
    // Now and then a tab, two blanks, CR LF or a line feed ends a token, so
    // that the loops and the two stages stop and resume at every kind of
    // token and separator.
    std::string questions_text;
    std::vector<double> expected;
    const char* const endings[] = {" ", " ", " ", "\n", "\t", "  ", "\r\n", " \v\f "};
    for (std::size_t i = 0; i < tokens.size() * 3; ++i) {
        const std::string number = std::string(i % 3 == 1 ? "-" : "") + tokens[i / 3];
        parallel_lines::reader r;
        parallel_lines::start_reading(r);
        parallel_lines::read_operand(r, number);
        if (r.state != reading::in_progress) continue;  // refused: it would end the reading
        questions_text += number;
        questions_text += expected.size() % 8 == 7 ? "\n" : endings[rng() % std::size(endings)];
        expected.push_back(r.values[0]);
    }
    expected.resize(expected.size() / 8 * 8);
    std::vector<double> got(expected.size());
    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    const char* p = questions_text.data();
    std::size_t questions = 0;
    while (questions < got.size() / 8) {
        const std::size_t n = parallel_lines::read_questions(r, p, questions_text.data() + questions_text.size(),
                                                             reinterpret_cast<double(*)[8]>(got.data() + 8 * questions),
                                                             got.size() / 8 - questions);
        if (n == 0) break;
        questions += n;
    }
    EXPECT(questions == got.size() / 8, "read_questions reads " + std::to_string(questions) + " of " +
                                            std::to_string(got.size() / 8) + " questions");
    for (std::size_t i = 0; i < 8 * questions; ++i) {
        EXPECT(check::same_bits(got[i], expected[i]), "in a question, number " + std::to_string(i) + " reads as " +
                                                          hex(got[i]) + ", alone as " + hex(expected[i]));
    }
    (void)std::printf("  %zu questions of them by read_questions\n", questions);
}

// Where tokens begin, by every structure finder this processor has,
// against the definition: a byte that is no separator after one that is
// (the first byte after one).  Random texts of separators (every white
// space byte and the record separator), digits, and bytes a vector compare
// could take for a separator: 0x89 to 0x8D, 0x08, 0x0E, 0xA0, 0x2C's
// neighbours.
void structure_finders_find_every_token() {
    std::mt19937_64 rng(34);
    const unsigned char alphabet[] = {' ',  '\t', '\n', '\v', '\f', '\r', ',',  ';',  '1',  '-',  '.',  'e',  0x08,
                                      0x0E, 0x1F, 0x21, 0x2B, 0x2D, 0x7F, 0x80, 0x89, 0x8D, 0x8E, 0xA0, 0xFF, 0x00};
    int compared = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto chunks = static_cast<std::size_t>(1 + rng() % 6);
        std::string text(64 * chunks, ' ');
        const bool dense = round % 2 == 0;
        std::generate(text.begin(), text.end(), [&] {
            return static_cast<char>(dense ? alphabet[rng() % std::size(alphabet)] : static_cast<unsigned char>(rng()));
        });
        const unsigned char separator = (round % 3 == 0) ? ',' : ' ';
        const auto separates = [&](char c) {
            const auto u = static_cast<unsigned char>(c);
            return parallel_lines::is_white_space(u) || u == separator;
        };
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!separates(text[i]) && (i == 0 || separates(text[i - 1]))) expected.push_back(i);
        }
        for (const char* name : {"portable", "sse2", "avx2", "neon"}) {
            const parallel_lines::structure_finder* const finder = parallel_lines::built_finder(name);
            if (finder == nullptr || !finder->supported()) continue;
            std::vector<std::size_t> starts;
            std::uint64_t before = 1;
            for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
                std::uint64_t bits =
                    parallel_lines::token_starts(finder->separators(text.data() + 64 * chunk, separator), before);
                for (; bits != 0; bits &= bits - 1) {
                    starts.push_back(64 * chunk + static_cast<std::size_t>(std::countr_zero(bits)));
                }
            }
            EXPECT(starts == expected, std::string(name) + " finds " + std::to_string(starts.size()) +
                                           " token starts, not " + std::to_string(expected.size()) + ", in round " +
                                           std::to_string(round));
            ++compared;
        }
    }
    (void)std::printf("  %d texts of 64 to 384 bytes by the structure finders (this process reads with %s)\n", compared,
                      parallel_lines::active_finder().name);
}

// Records read in two stages (read_record_lines) against the reference,
// each line read alone by read_record: the same questions, the same lines,
// the same refusal.  Generated texts of usual lines (integers and decimals,
// one separator between fields, LF or CR LF), among them now and then a line
// of another shape: blanks around fields, blank lines, an empty field, seven
// or nine fields, a number the conversion leaves to the full reader
// (hexadecimal, 25 digits), a word, two numbers in a field, a byte-order
// mark; for every separator, and with room for only a few questions.
void records_read_as_line_by_line() {
    std::mt19937_64 rng(341);
    const auto number = [&]() -> std::string {
        switch (rng() % 4) {
            case 0:
                return std::to_string(static_cast<long long>(rng() % 2000001) - 1000000);
            case 1: {
                char text[32];
                (void)std::snprintf(text, sizeof text, "%.17g", static_cast<double>(rng() % 100000) / 7.0 - 5000.0);
                return text;
            }
            case 2:
                return "-0.25";
            default:
                return std::to_string(rng() % 100);
        }
    };
    int texts = 0, lines_read = 0;
    for (int round = 0; round < 400; ++round) {
        const char separator = ",;|\t"[round % 4];
        const std::string sep(1, separator);
        std::string text = round % 50 == 0 ? "\xef\xbb\xbf" : "";
        const int line_count = 1 + static_cast<int>(rng() % 60);
        for (int line = 0; line < line_count; ++line) {
            std::vector<std::string> fields(8);
            for (std::string& f : fields) f = number();
            const auto shape = static_cast<unsigned>(rng() % 40);
            if (shape == 0) fields[rng() % 8] = " " + fields[rng() % 8] + " ";
            if (shape == 1) fields[rng() % 8] = "";
            if (shape == 2) fields.pop_back();
            if (shape == 3) fields.push_back("1");
            if (shape == 4) fields[rng() % 8] = "0x1.8p1";
            if (shape == 5) fields[rng() % 8] = "1234567890123456789012345";
            if (shape == 6) fields[rng() % 8] = "one";
            if (shape == 7) fields[rng() % 8] = "1 2";
            if (shape == 8) fields[rng() % 8] = "1e999";
            std::string joined;
            for (std::size_t i = 0; i < fields.size(); ++i) joined += (i == 0 ? "" : sep) + fields[i];
            if (shape == 9) joined = "   ";
            if (shape == 10) joined = "";
            text += joined + (rng() % 5 == 0 ? "\r\n" : "\n");
        }
        if (rng() % 4 == 0 && !text.empty()) text.pop_back();  // the last line without its line feed

        // The reference, line by line; then the two stages, all the room
        // there is, or a few questions a call.
        const records_check::records_read expected = records_check::line_by_line(text, separator);
        for (const std::size_t room : {std::size_t{1000}, std::size_t{3}}) {
            const records_check::records_read got = records_check::in_two_stages(text, separator, room);
            std::string what = "records (separator " + std::to_string(static_cast<int>(separator)) + ", room ";
            what += std::to_string(room) + "): " + std::to_string(got.numbers.size() / 8) + " questions, " +
                    quoted(got.why);
            what += "; line by line " + std::to_string(expected.numbers.size() / 8) + ", " + quoted(expected.why);
            EXPECT(got.same_as(expected), what);
            lines_read += static_cast<int>(got.lines.size());
        }
        ++texts;
    }
    (void)std::printf("  %d record texts, %d questions, in two stages and line by line\n", texts, lines_read);
}

}  // namespace

int main() {
    questions_that_read();
    questions_refused();
    operands();
    questions_in_a_stream();
    midpoints_round_correctly();
    digit_runs_of_every_length();
    fast_paths_read_as_the_full_reader();
    structure_finders_find_every_token();
    records_read_as_line_by_line();
    return check::finish("reader");
}
