// Records: one question a line, its eight numbers in eight fields separated
// by one separator byte (',', ';', '|' or a tab), blanks around them
// allowed, as a spreadsheet writes them.  A line of blanks is skipped.
//
// Lines are read as text is, by the loops of the structure finder
// (reading_loops.hpp): the plainest (eight numbers, one separator after
// each but the last, a line feed or CR LF after it, no blank) by the
// conversion alone, number after number; else in two
// stages: the structure finder marks where the fields' numbers begin, 64
// bytes at a time, and each is converted in place; a line whose shape is
// the usual one (eight numbers, one separator between each two, blanks
// around them, a line feed after the last, CR LF too) is taken whole that
// way.  Any other line is read alone by read_record, which refuses it with
// the reason or finds it a line of blanks: so every line reads the same
// either way.
#ifndef PARALLEL_LINES_RECORD_READER_HPP
#define PARALLEL_LINES_RECORD_READER_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "common/text_line.hpp"
#include "reader/reader.hpp"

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

// Where read_record_lines stopped, and why.
struct record_lines {
    std::size_t questions = 0;   // written
    long long lines = 0;         // lines read, each with its line feed (the last one may lack it)
    bool refused = false;        // at a line that is no record: its number (from 0) is `lines`
    bool token_refused = false;  // refused for a token that is not a number (not for the fields)
    token_look look;             // with token_refused: what the token looks like
    text_line why;               // with refused: what is wrong with the line
};

// Reads the records of [begin, end), whole lines (a text whose last line
// has no line feed ends at end): each question into `questions`, and the
// line it is on, counted from 0 at begin, into `lines`, while there is
// room.  Stops after the last line, at a refused line, or where the room
// is full, and returns where: the start of the line not read.  A
// byte-order mark is skipped at begin only where at_input_start.
const char* read_record_lines(const char* begin, const char* end, char separator, bool at_input_start,
                              double (*questions)[8], long long* lines, std::size_t room, record_lines& result);

// The first line of an input given as a header (--header), without its
// line feed: false, with `why` set, where it reads as a question of eight
// numbers (data that skipping it would lose).  `separator` is that of
// records, or '\0' for text.
bool check_header(std::string_view line, char separator, text_line& why);

}  // namespace parallel_lines

#endif
