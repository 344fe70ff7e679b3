// Records (record_reader.hpp): a line at a time by read_record, and lines of
// the plainest and of the usual shape by the reading loops of the structure
// finder (reading_loops.hpp), in read_record_lines.  It relies on the full
// scanner for every number read_record reads.
#include "reader/record_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

namespace parallel_lines {
namespace {

// "','", or "tabs" for a tab, which quotes would not show.
text_line& name_separator(text_line& line, char separator) {
    if (separator == '\t') return line << "tabs";
    return line << "'" << std::string_view(&separator, 1) << "'";
}

}  // namespace

const char* read_record_lines(const char* begin, const char* end, char separator, bool at_input_start,
                              double (*questions)[8], long long* lines, std::size_t room, record_lines& result) {
    const record_bytes bytes(separator);
    const structure_finder& finder = active_finder();
    const reading_loops& loops = *finder.loops;
    std::string scratch;
    reader r;
    const char* p = begin;
    while (p != end && result.questions < room) {
        // 1. The plainest lines, then the usual ones.
        p = loops.plain_records(p, end, bytes, questions, lines, room, result);
        p = loops.usual_records(p, end, separator, bytes, questions, lines, room, result, finder.separators);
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
                result.look = look_of_refused_token(r);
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
    // 0. A byte-order mark before the input's first line is no part of it:
    // a mark and blanks make a blank line.
    if (constexpr std::string_view mark = "\xEF\xBB\xBF"; may_skip_mark && line.starts_with(mark)) {
        line.remove_prefix(mark.size());
        may_skip_mark = false;
    }
    // 1. The fields: blanks alone make no record; eight, none empty.
    // (A tab that separates is no blank here.)
    const auto blank_here = [separator](char c) { return c != separator && is_blank(static_cast<unsigned char>(c)); };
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
            filled = filled || !is_blank(static_cast<unsigned char>(c));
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
                     [](char c) { return is_blank(static_cast<unsigned char>(c)) || c == '\n'; })) {
        why << "a field holds more than one number";
        return record_read::refused;
    }
    return record_read::question;
}

}  // namespace parallel_lines
