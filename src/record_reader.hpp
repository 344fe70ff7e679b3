// Records: one question a line, its eight numbers in eight fields separated
// by one separator byte (',', ';', '|' or a tab), blanks around them
// allowed, as a spreadsheet writes them without a header.  A line of blanks
// is skipped.  Each line is read by the program's reader alone, its
// separators as blanks, and must make exactly one question.
#ifndef PARALLEL_LINES_RECORD_READER_HPP
#define PARALLEL_LINES_RECORD_READER_HPP

#include <string>
#include <string_view>

#include "reader.hpp"
#include "text_line.hpp"

namespace parallel_lines {

// The bytes that may separate fields.
inline bool is_record_separator(char c) { return c == ',' || c == ';' || c == '|' || c == '\t'; }

enum class record_read {
    question,  // r.values hold the line's eight numbers
    blank,     // a line of blanks: no question
    refused,   // `why` says what is wrong with the line
};

// Reads one line, without its line feed, as a record into r, which it
// starts afresh (a byte-order mark skipped only where may_skip_mark).  The
// checks come in this order, and the first that fails is the reason:
// eight fields; none empty; the reader's own (a token that is not a number
// or not finite); no field holding more than one number.  `scratch` is
// working space, kept by the caller from line to line.
record_read read_record(reader& r, std::string_view line, char separator, bool may_skip_mark, std::string& scratch,
                        text_line& why);

}  // namespace parallel_lines

#endif
