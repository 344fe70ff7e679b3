// Records (record_reader.hpp): a line at a time by read_record, and lines of
// the plainest shape by the conversion alone, of the usual shape in two
// stages, by read_record_lines.  It relies on the
// full scanner for every number read_record reads, and on the structure
// finders and the conversion for the two stages.
#include "record_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compiler_directives.hpp"
#include "decimal_conversion.hpp"
#include "text_structure.hpp"

namespace parallel_lines {
namespace {

// White space inside a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// "','", or "tabs" for a tab, which quotes would not show.
text_line& name_separator(text_line& line, char separator) {
    if (separator == '\t') return line << "tabs";
    return line << "'" << std::string_view(&separator, 1) << "'";
}

// The bytes that end a number in a record: white space and the separator.
struct record_bytes {
    token_ends ends{};
    bool blank[256]{};  // white space within a line that does not separate fields
    explicit record_bytes(char separator) {
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r', separator}) ends[static_cast<unsigned char>(c)] = true;
        for (const char c : {' ', '\t', '\v', '\f', '\r'}) blank[static_cast<unsigned char>(c)] = c != separator;
    }
};

// The plainest lines from p, a line start: eight numbers, each followed by
// the separator but the last by a line feed, no blank anywhere, as most
// programs write records.  Each is converted in turn with no look at the
// structure, straight into its question, while a line's longest text and
// the conversion's reach lie ahead and there is room.  Returns the start of
// the first line not read so: one of another shape (the two stages read
// it), one too near the end, or one for which there is no room.
const char* read_plain_records(const char* p, const char* end, char separator, const record_bytes& bytes,
                               double (*questions)[8], long long* lines, std::size_t room, record_lines& result) {
    constexpr std::ptrdiff_t reach = 8 * longest_converted + conversion_reach;
    const conversion_setting setting{in_registers({}), division_rounds_to_nearest()};
    while (result.questions < room && end - p >= reach) {
        double* const question = questions[result.questions];
        const char* s = p;
        int k = 0;
        // Unrolled: each number's place, and the byte after it, a constant.
        PARALLEL_LINES_UNROLL_8
        for (; k < 8; ++k) {
            const char* const t = convert_decimal<true>(s, question[k], bytes.ends, setting);
            if (t == nullptr || *t != (k < 7 ? separator : '\n')) break;
            s = t + 1;
        }
        if (k < 8) break;  // the numbers written so far are written again
        lines[result.questions++] = result.lines++;
        p = s;
    }
    return p;
}

// The usual lines from p, a line start, in two stages (see the header),
// while a token's start lies a conversion's reach before end: questions
// and their lines into result, up to room.  Returns the start of the first
// line not read: one of another shape, one too near the end, or one for
// which there is no room.
const char* read_usual_records(const char* p, const char* end, char separator, const record_bytes& bytes,
                               double (*questions)[8], long long* lines, std::size_t room, record_lines& result) {
    if (end - p < conversion_reach + 64) return p;
    const char* const last_chunk = end - conversion_reach - 64;
    const auto separators = active_finder().separators;
    const conversion_setting setting{{}, division_rounds_to_nearest()};
    const auto mark = static_cast<unsigned char>(separator);
    // The numbers go one after another into the questions, which lie one
    // after another.
    double* out = questions[result.questions];
    double* const full = questions[room];
    double* question = out;  // the first number of the line under way
    long long* line_of = lines + result.questions;
    long long line_number = result.lines;
    const char* line = p;      // the start of the line under way
    const char* expect = p;    // where its next number should begin
    std::uint64_t before = 1;  // p is a line's start
    for (const char* chunk = p; chunk <= last_chunk; chunk += 64) {
        // 1. Structure: where the numbers of the chunk begin.
        for (std::uint64_t starts = token_starts(separators(chunk, mark), before); starts != 0; starts &= starts - 1) {
            const char* const s = chunk + std::countr_zero(starts);
            if (s != expect) {
                // Only before a line's first field: blanks, and blank lines.
                if (out != question) goto other_shape;
                for (const char* t = expect; t != s; ++t) {
                    if (*t == '\n') {
                        ++line_number;
                        line = t + 1;
                    } else if (!bytes.blank[static_cast<unsigned char>(*t)]) {
                        goto other_shape;
                    }
                }
            }
            if (out == full) goto other_shape;
            // 2. Conversion, then the separator or the line feed after it.
            const char* t = convert_decimal<true>(s, *out++, bytes.ends, setting);
            if (t == nullptr) goto other_shape;
            // Blanks are rare: a look at one byte, the loop only after one.
            if (bytes.blank[static_cast<unsigned char>(*t)]) {
                while (t != end && bytes.blank[static_cast<unsigned char>(*t)]) ++t;
                if (t == end) goto other_shape;
            }
            if (*t == separator && out - question < 8) {
                ++t;
                if (bytes.blank[static_cast<unsigned char>(*t)]) {
                    while (t != end && bytes.blank[static_cast<unsigned char>(*t)]) ++t;
                }
            } else if (*t == '\n' && out - question == 8) {
                *line_of++ = line_number++;
                question = out;
                line = ++t;
            } else {
                goto other_shape;
            }
            expect = t;
        }
    }
other_shape:
    result.questions = static_cast<std::size_t>(question - questions[0]) / 8;
    result.lines = line_number;
    return line;
}

}  // namespace

const char* read_record_lines(const char* begin, const char* end, char separator, bool at_input_start,
                              double (*questions)[8], long long* lines, std::size_t room, record_lines& result) {
    const record_bytes bytes(separator);
    std::string scratch;
    reader r;
    const char* p = begin;
    while (p != end && result.questions < room) {
        // 1. The plainest lines, then the usual ones.
        p = read_plain_records(p, end, separator, bytes, questions, lines, room, result);
        p = read_usual_records(p, end, separator, bytes, questions, lines, room, result);
        if (p == end || result.questions == room) break;
        // 2. One line alone.
        const auto* const line_feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* const line_end = line_feed == nullptr ? end : line_feed;
        start_reading(r);
        text_line why;
        switch (read_record(r, std::string_view(p, static_cast<std::size_t>(line_end - p)), separator,
                            at_input_start && p == begin, scratch, why)) {
            case record_read::blank:
                break;
            case record_read::refused:
                result.refused = true;
                result.token_refused = r.state == reading::not_a_number;
                result.why = why;
                return p;
            case record_read::question:
                std::copy(r.values.begin(), r.values.end(), questions[result.questions]);
                lines[result.questions++] = result.lines;
                break;
        }
        ++result.lines;
        p = line_feed == nullptr ? end : line_feed + 1;
    }
    return p;
}

bool check_header(std::string_view line, char separator, text_line& why) {
    reader r;
    start_reading(r);
    std::string scratch;
    bool numbers = false;
    if (separator != '\0') {
        text_line ignored;
        numbers = read_record(r, line, separator, true, scratch, ignored) == record_read::question;
    } else {
        // Every token a number, one at least.
        scratch.assign(line);
        scratch.push_back('\n');
        const char* p = scratch.data();
        const char* const end = p + scratch.size();
        long long read = 0;
        for (;;) {
            p = read_numbers(r, p, end);
            if (r.state != reading::complete) break;
            read += 8;
            next_question(r);
        }
        finish_reading(r);
        numbers = !refuses_a_token(r) && read + r.count > 0;
    }
    if (numbers) why << "this line holds only numbers, not a header: without --header it is read as questions";
    return !numbers;
}

record_read read_record(reader& r, std::string_view line, char separator, bool may_skip_mark, std::string& scratch,
                        text_line& why) {
    // 1. The fields: blanks alone make no record; eight, none empty.
    // (A tab that separates is no blank here.)
    const auto blank_here = [separator](char c) { return c != separator && is_blank(c); };
    if (std::all_of(line.begin(), line.end(), blank_here)) return record_read::blank;
    const auto fields = 1 + std::count(line.begin(), line.end(), separator);
    if (fields != 8) {
        name_separator(why << "expected 8 numbers separated by ", separator)
            << ", found " << static_cast<long long>(fields) << (fields == 1 ? " field" : " fields");
        return record_read::refused;
    }
    long long field = 1;
    bool filled = false;
    for (const char c : line) {
        if (c == separator) {
            if (!filled) break;
            ++field;
            filled = false;
        } else {
            filled = filled || !is_blank(c);
        }
    }
    if (!filled) {
        why << "field " << field << " is empty";
        return record_read::refused;
    }

    // 2. The numbers: the line read whole, its separators as blanks.
    scratch.assign(line);
    std::replace(scratch.begin(), scratch.end(), separator, ' ');
    scratch.push_back('\n');
    start_reading(r);
    if (!may_skip_mark) r.mark_matched = -1;
    const char* const rest = read_numbers(r, scratch.data(), scratch.data() + scratch.size());
    finish_reading(r);
    if (r.state != reading::complete) {
        describe_failure(r, why);
        return record_read::refused;
    }
    // 3. The eighth number ends the line: more would be a second in a field.
    if (!std::all_of(rest, static_cast<const char*>(scratch.data() + scratch.size()),
                     [](char c) { return is_blank(c) || c == '\n'; })) {
        why << "a field holds more than one number";
        return record_read::refused;
    }
    return record_read::question;
}

}  // namespace parallel_lines
