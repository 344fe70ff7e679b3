#include "record_reader.hpp"

#include <algorithm>

namespace parallel_lines {
namespace {

// White space inside a line.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// "','", or "tabs" for a tab, which quotes would not show.
text_line& name_separator(text_line& line, char separator) {
    if (separator == '\t') return line << "tabs";
    return line << "'" << std::string_view(&separator, 1) << "'";
}

}  // namespace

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
