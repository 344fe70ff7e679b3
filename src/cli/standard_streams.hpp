// The program's standard streams: writing all of a text, failure messages
// on standard error, standard input read in blocks (and given back to a
// file past one question), and standard input as the batch pipeline's
// source, a regular file read at offsets by its threads.  It relies on
// the system's read, pread, write, lseek, fstat and poll (their Windows
// forms there, where a file is read in order); no other file of the
// program does I/O.
#ifndef PARALLEL_LINES_STANDARD_STREAMS_HPP
#define PARALLEL_LINES_STANDARD_STREAMS_HPP

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/text_line.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"

namespace parallel_lines {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

inline constexpr int status_refused = 1;
inline constexpr int status_usage = 2;

// Writes all of [data, data + size); false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size);

// A line for standard error, begun with the program's name.
text_line message();

// With --batch FILE...: the file now read.  Its messages name it:
// "parallel-lines: FILE: " begins a message about a question of it where
// `in_every_message` (more than one file is read), and always one about
// opening or reading it.  Null: standard input, named in no message.
void name_input(const char* file, bool in_every_message);

// A line for standard error about the input now read: message(), then
// "FILE: " where name_input asks for it.
text_line input_message();

// Makes `file` standard input, "-" the standard input the program began
// with; false, with errno set, where it cannot be opened.
bool open_as_standard_input(const char* file);

// The message of a failure to open or read the named file (FILE: reason),
// or of standard input (cannot read standard input: reason); returns the
// exit status.
int fail_to_read_input();

// Writes a line begun by message() to standard error, ending it with a line
// feed; returns the exit status of a failure.
int fail(text_line& line);

int fail_to_write();
int fail_to_read();

// Writes the last of standard output and makes sure it arrived: a full
// disk or a closed standard output is an error, not a silent success.
int write_last(std::string_view text);

// A full pipe buffer per read(2): large inputs take few system calls, and a
// short question touches one page of it.
extern char input_buffer[1 << 16];

// Standard input, read in blocks.  What the reader has not consumed yet,
// [next, end), belongs to the next question.
struct input {
    const char* next = input_buffer;
    const char* end = input_buffer;
    bool ended = false;
};

// Reads the next block of standard input into `in`; false, with errno set,
// when reading failed.
bool read_more(input& in);

// Feeds standard input to r until its question is complete, refused, or the
// input ends; false, with errno set, when reading failed.
bool fill(reader& r, input& in);

// Leaves a seekable standard input just past the question (see the
// definition); a pipe cannot give text back.
void give_back_unread(const input& in);

// A regular file never makes a read wait, so answers to it can wait for a
// full block.
bool reads_never_wait();

// Where reading a regular file (reads_never_wait()) starts, so that the
// line of a refused token can be found by reading the file again, and
// reading need count no line feeds; -1 for input that cannot be read again.
long long start_of_rereadable_input(bool regular_file);

// The line of the token r refused, reading having stopped `offset` bytes
// past `start` in a regular file; 0 where the file cannot be read again.
long long line_of_refused_token(const reader& r, long long start, std::size_t offset);

// Standard input as bytes, where text streams would translate line ends
// (Windows).
void read_input_as_bytes();

// Standard input as the pipeline reads it: a regular file at any offset
// from where it stands, by any thread (pread), where the system can;
// anything else in order.
class input_descriptor final : public text_source {
  public:
    explicit input_descriptor(bool never_waits);
    ~input_descriptor() override;
    input_descriptor(const input_descriptor&) = delete;
    input_descriptor& operator=(const input_descriptor&) = delete;
    long long read(char* into, std::size_t room) override;
    bool ready() override;
    long long size_to_read() override;
    long long read_at(char* into, std::size_t room, long long offset) override;
    // Leaves the file just past what was read, as reading it in order would.
    void read_up_to(long long consumed) override;
    // A pipe's text is handed over by the system (Linux: tee and splice).
    bool hands_over(std::size_t holders) override;
    std::size_t waiting() override;
    long long peek(char* into, std::size_t room, std::size_t at) override;
    long long hand_over(std::size_t holder, std::size_t bytes) override;
    long long read_handed(std::size_t holder, char* into, std::size_t room) override;

  private:
    bool never_waits_;
    long long start_ = -1;  // where the file stood, for read_at
#ifdef __linux__
    // Handing over: a pipe of the input's size to look into it, /dev/null,
    // and a pipe for each block in flight, made at its first use.  Any
    // failure ends handing over, and the input is read as ever.
    bool handing_ = false;
    int pipe_size_ = 0;
    std::array<int, 2> scratch_{-1, -1};
    int null_ = -1;
    std::vector<std::array<int, 2>> holders_;
#endif
};

}  // namespace parallel_lines

#endif
