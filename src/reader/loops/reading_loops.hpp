// The loops that read text and records fast, compiled once for each way of
// converting numbers: reading_words.cpp with the conversion of
// decimal_conversion.hpp (every platform), decimal_conversion_avx2.cpp with
// the one on 32 bytes at once (x86-64 with AVX2).  Both give every number
// the full scanner gives, and stop at the same places; a structure finder
// (text_structure.hpp) names the loops it reads with.  They do no I/O, and
// rely on the text reaching conversion_reach bytes past any token they
// convert.
#ifndef PARALLEL_LINES_READING_LOOPS_HPP
#define PARALLEL_LINES_READING_LOOPS_HPP

#include <cstddef>
#include <cstdint>

#include "common/processor_features.hpp"
#include "reader/conversion/decimal_conversion.hpp"
#include "reader/reader.hpp"
#include "reader/record_reader.hpp"

namespace parallel_lines {

// The bytes that end a number in a record: white space and the separator.
struct record_bytes {
    char separator;
    token_ends ends{};
    token_ends field_end{};  // the separator alone
    bool blank[256]{};       // white space within a line that does not separate fields
    explicit record_bytes(char separator_) : separator(separator_) {
        for (const char c : {' ', '\t', '\n', '\v', '\f', '\r', separator}) ends[static_cast<unsigned char>(c)] = true;
        for (int c = 0; c < 256; ++c)
            blank[c] = is_blank(static_cast<unsigned char>(c)) && c != static_cast<unsigned char>(separator);
        field_end[static_cast<unsigned char>(separator)] = true;
    }
};

// How the two stages of text (reading_loops::structured) stopped.
enum class window_end {
    read,         // the room is full, or a window (4 KiB) was read up to the end of a question
    other_token,  // at a token the conversion does not take, p at its first byte
    near_end,     // too near the end of the text for the next 64 bytes
};

// The separators among 64 bytes, as a structure finder gives them.
using separators_of_chunk = std::uint64_t (*)(const char* text, unsigned char separator);

struct reading_loops {
    // One token at s, as the loops convert it (by each form of the
    // conversion they use, the same numbers), in the floating-point
    // environment of the call: its number and where it stops, or nullptr
    // for a token left to the full scanner.  For the tests.
    const char* (*convert[2])(const char* s, double& value, const token_ends& ends);

    // Whole questions of tokens one white-space byte apart, from p, a
    // token's start, into questions[count] on while there is room: of
    // short integers by a loop of their own where r.integers says the last
    // number was one and the conversion is the slower on them, else, or
    // where that reads no question, of any decimal token.  Returns the
    // count of questions then, p past them; where a token is not read (of
    // another form or layout), r holds the numbers of the question under
    // way before it.  Precondition: r holds no number.
    std::size_t (*whole_questions)(reader& r, const char*& p, const char* end, double (*questions)[8],
                                   std::size_t count, std::size_t room);

    // Stages 1 and 2 of read_questions on the text from p: whole questions
    // into questions[count] on, while there is room, going on with the
    // question r holds, the chunks' separators from `separators`.  Sets
    // count to the count of questions then, p moved past what was read and
    // r holding the numbers of the question not yet complete.  A token the
    // conversion does not take stops it, p at its first byte: the full
    // scanner must read that one.
    // Precondition: r stands between tokens, past any byte-order mark.
    window_end (*structured)(reader& r, const char*& p, const char* end, double (*questions)[8], std::size_t& count,
                             std::size_t room, separators_of_chunk separators);

    // The records of read_record_lines from p, a line's start, while they
    // are of the plainest shape (eight numbers, the separator after each but
    // the last, a line feed or CR LF after it, no blank): questions, and
    // their lines, into result.  Returns the start of the first line not
    // read so.
    const char* (*plain_records)(const char* p, const char* end, const record_bytes& bytes, double (*questions)[8],
                                 long long* lines, std::size_t room, record_lines& result);

    // The same, of the usual shape (blanks around the numbers, blank
    // lines, CR LF), in two stages, the separators from `separators`.
    const char* (*usual_records)(const char* p, const char* end, char separator, const record_bytes& bytes,
                                 double (*questions)[8], long long* lines, std::size_t room, record_lines& result,
                                 separators_of_chunk separators);
};

extern const reading_loops word_loops;
#ifdef PARALLEL_LINES_X86_64_FEATURES
extern const reading_loops avx2_loops;
#endif

}  // namespace parallel_lines

#endif
