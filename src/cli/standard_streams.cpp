// The program's standard streams (standard_streams.hpp).
#include "cli/standard_streams.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define PL_READ _read
#define PL_WRITE _write
#define PL_CLOSE _close
#define PL_OPEN _open
#define PL_OPEN_FLAGS (_O_RDONLY | _O_BINARY)
#define PL_DUP _dup
#define PL_DUP2 _dup2
#define PL_SEEK _lseeki64
#define PL_FSTAT _fstat64
#define PL_ISREG(mode) (((mode)&_S_IFMT) == _S_IFREG)
using io_size = unsigned int;
using file_status = struct _stat64;
using file_offset = __int64;
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/ioctl.h>
#define PL_HANDS_OVER 1
#endif
#define PL_READ ::read
#define PL_WRITE write
#define PL_CLOSE close
#define PL_OPEN ::open
#define PL_OPEN_FLAGS (O_RDONLY | O_CLOEXEC)
#if defined(__wasi__)
// WASI has no dup: there the program reads its standard input alone, and a
// file named after --batch is not supported.
#define PL_DUP(fd) (errno = ENOTSUP, -1)
#define PL_DUP2(fd, to) (errno = ENOTSUP, -1)
#else
#define PL_DUP dup
#define PL_DUP2 dup2
#endif
#define PL_SEEK lseek
#define PL_FSTAT fstat
#define PL_ISREG(mode) S_ISREG(mode)
using io_size = std::size_t;
using file_status = struct stat;
using file_offset = off_t;
#endif

namespace parallel_lines {

// Writes all of [data, data + size); false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto written = PL_WRITE(fd, data, static_cast<io_size>(size));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;  // no progress and no reason: do not spin
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

namespace {
const char* input_name = nullptr;  // the file now read, or null for standard input
bool name_in_every_message = false;
int original_standard_input = -2;  // a copy of the program's standard input; -2: none made yet
}  // namespace

void name_input(const char* file, bool in_every_message) {
    input_name = file != nullptr && std::strcmp(file, "-") == 0 ? nullptr : file;
    name_in_every_message = in_every_message;
}

text_line input_message() {
    text_line line = message();
    if (input_name != nullptr && name_in_every_message) line << input_name << ": ";
    return line;
}

bool open_as_standard_input(const char* file) {
    if (original_standard_input == -2) original_standard_input = PL_DUP(standard_input);
    int fd = -1;
    if (std::strcmp(file, "-") == 0) {
        if (original_standard_input < 0) return true;  // closed from the start: reading it fails as ever
        fd = PL_DUP(original_standard_input);
    } else {
        fd = PL_OPEN(file, PL_OPEN_FLAGS);
    }
    if (fd < 0) return false;
    const int moved = fd == standard_input ? 0 : PL_DUP2(fd, standard_input);
    const int error = errno;
    if (fd != standard_input) (void)PL_CLOSE(fd);
    errno = error;
    return moved >= 0;
}

int fail_to_read_input() {
    if (input_name == nullptr) return fail_to_read();
    const int error = errno;
    text_line line = message();
    return fail(line << input_name << ": " << std::strerror(error));
}

// A line for standard error, begun with the program's name.
text_line message() {
    text_line line;
    line << "parallel-lines: ";
    return line;
}

// Writes a line begun by message() to standard error, ending it with a line
// feed; returns the exit status of a failure.
int fail(text_line& line) {
    if (line.size == text_line::capacity) --line.size;  // keep room for the line feed
    line << "\n";
    (void)write_all(standard_error, line.data, line.size);  // nowhere left to report a failure of this
    return status_refused;
}

int fail_to_write() {
    text_line line = message();
    return fail(line << "write error: " << std::strerror(errno));
}

int fail_to_read() {
    text_line line = message();
    return fail(line << "cannot read standard input: " << std::strerror(errno));
}

// Writes the last of standard output and makes sure it arrived: a full
// disk or a closed standard output is an error, not a silent success.
int write_last(std::string_view text) {
    if (!write_all(standard_output, text.data(), text.size()) || PL_CLOSE(standard_output) != 0) {
        return fail_to_write();
    }
    return 0;
}

char input_buffer[1 << 16];

namespace {

// read(2) of standard input: the count, 0 at its end, -1 with errno set on
// failure; an interrupted read is read again.  A descriptor that does not
// block (so set by whoever opened it, or by a WebAssembly host) may have
// nothing yet, which is no error: the read waits until something has come.
long long read_input(char* into, std::size_t room) {
    for (;;) {
        const auto got = PL_READ(standard_input, into, static_cast<io_size>(room < INT_MAX ? room : INT_MAX));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
#ifdef _WIN32
        return -1;
#else
        pollfd descriptor{standard_input, POLLIN, 0};
        if (poll(&descriptor, 1, -1) < 0 && errno != EINTR) return -1;
#endif
    }
}

}  // namespace

// Reads the next block of standard input into `in`; false, with errno set,
// when reading failed.
bool read_more(input& in) {
    const long long got = read_input(input_buffer, sizeof input_buffer);
    if (got < 0) return false;
    in.next = input_buffer;
    in.end = input_buffer + got;
    in.ended = got == 0;
    return true;
}

// Feeds standard input to r until its question is complete, refused, or the
// input ends; false, with errno set, when reading failed.
bool fill(reader& r, input& in) {
    while (r.state == reading::in_progress) {
        if (in.next != in.end) {
            in.next = read_numbers(r, in.next, in.end);
        } else if (in.ended) {
            finish_reading(r);
        } else if (!read_more(in)) {
            return false;
        }
    }
    return true;
}

// Leaves a seekable standard input just past the question, so that the
// next reader of the same file starts there: past the rest of the
// question's line, its line feed included, when nothing but blanks follow
// the eighth number on it (as far as the block read shows); otherwise just
// past the white space that ended the number, or at the sign that did.  A
// pipe cannot give text back: there the rest of the block is lost.
void give_back_unread(const input& in) {
    const char* keep = in.next;
    if (keep != in.end && keep > input_buffer && keep[-1] != '\n') {
        const char* p = keep;
        while (p != in.end && is_blank(static_cast<unsigned char>(*p))) ++p;
        if (p != in.end && *p == '\n') keep = p + 1;
    }
    if (keep != in.end) (void)PL_SEEK(standard_input, -(in.end - keep), SEEK_CUR);
}

// A regular file never makes a read wait, so answers to it can wait for a
// full block.
bool reads_never_wait() {
    file_status status{};
    return PL_FSTAT(standard_input, &status) == 0 && PL_ISREG(status.st_mode);
}

// Where reading a regular file (reads_never_wait()) starts, so that the
// line of a refused token can be found by reading the file again, and
// reading need count no line feeds; -1 for input that cannot be read again.
long long start_of_rereadable_input(bool regular_file) {
    if (!regular_file) return -1;
    const file_offset start = PL_SEEK(standard_input, 0, SEEK_CUR);
    return start < 0 ? -1 : start;
}

// The line of the token r refused, reading having stopped `offset` bytes
// past `start` in a regular file: the line feeds before it, read again
// into input_buffer, whose text is no longer needed.  0 where the file
// cannot be read again.
long long line_of_refused_token(const reader& r, long long start, std::size_t offset) {
    if (PL_SEEK(standard_input, static_cast<file_offset>(start), SEEK_SET) < 0) return 0;
    // The lines of every piece but the last, then the token's line in the
    // last (which ends where reading stopped), as text in memory is read.
    long long lines_before = 0;
    while (offset > 0) {
        const std::size_t want = std::min(offset, sizeof input_buffer);
        const auto got = PL_READ(standard_input, input_buffer, static_cast<io_size>(want));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        const auto size = static_cast<std::size_t>(got);
        offset -= size;
        if (offset == 0) return lines_before + refused_token_line(r, input_buffer, input_buffer + size);
        lines_before += static_cast<long long>(count_line_feeds(input_buffer, input_buffer + size));
    }
    return 1;
}

void read_input_as_bytes() {
#ifdef _WIN32
    // The reader takes CR for the white space it is, and an offset given
    // back to a file counts the bytes of the file.
    (void)_setmode(standard_input, _O_BINARY);
#endif
}

input_descriptor::input_descriptor(bool never_waits)
    : never_waits_(never_waits), start_(start_of_rereadable_input(never_waits)) {
#ifdef F_SETPIPE_SZ
    // A larger pipe lets its writer run ahead in larger steps: fewer
    // switches between it and the threads.  Where it cannot grow, it works
    // as it is.
    if (!never_waits) (void)fcntl(standard_input, F_SETPIPE_SZ, 1 << 20);
#endif
}

long long input_descriptor::read(char* into, std::size_t room) { return read_input(into, room); }

// A pipe that a fast writer fills can be empty for a moment: a short wait
// for it keeps the threads fed, and the answers still go out before any
// wait a person at the other end would notice.
bool input_descriptor::ready() {
    if (never_waits_) return true;
#if defined(_WIN32) || defined(__wasi__)
    return false;  // no cheap way to ask a console or a pipe (or the host): answer first
#else
    pollfd descriptor{standard_input, POLLIN, 0};
    return poll(&descriptor, 1, 2) != 0;  // an error, too, is for read to report
#endif
}

// A regular file is read at offsets by the threads (pread moves no file
// offset, so they do not disturb each other); on Windows, and where the
// offset cannot be had, it is read in order like a pipe.
long long input_descriptor::size_to_read() {
#if defined(_WIN32) || defined(__wasi__)
    return -1;
#else
    file_status status{};
    if (start_ < 0 || PL_FSTAT(standard_input, &status) != 0 || !PL_ISREG(status.st_mode)) return -1;
    return status.st_size > start_ ? static_cast<long long>(status.st_size) - start_ : 0;
#endif
}

long long input_descriptor::read_at(char* into, std::size_t room, long long offset) {
#if defined(_WIN32) || defined(__wasi__)
    (void)into;
    (void)room;
    (void)offset;
    errno = ENOTSUP;
    return -1;
#else
    return pread(standard_input, into, room < INT_MAX ? room : INT_MAX, static_cast<file_offset>(start_ + offset));
#endif
}

void input_descriptor::read_up_to(long long consumed) {
    if (start_ >= 0) (void)PL_SEEK(standard_input, static_cast<file_offset>(start_ + consumed), SEEK_SET);
}

// Handing over.  tee duplicates a pipe's pages into another pipe, splice
// moves them: the text of a block goes from the writer's pipe into its
// holder by reference, and the one copy of it is made by the thread that
// reads the block, into its own memory.  Each holder and the scratch pipe
// are as large as the input's pipe, so that whatever waits in it fits.
input_descriptor::~input_descriptor() {
#ifdef PL_HANDS_OVER
    for (const int fd : {scratch_[0], scratch_[1], null_}) {
        if (fd >= 0) (void)PL_CLOSE(fd);
    }
    for (const std::array<int, 2>& holder : holders_) {
        for (const int fd : holder) {
            if (fd >= 0) (void)PL_CLOSE(fd);
        }
    }
#endif
}

#ifdef PL_HANDS_OVER
namespace {

// A pipe of at least `size` bytes, closed again where it cannot have them.
bool make_pipe(std::array<int, 2>& ends, int size) {
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        ends[0] = ends[1] = -1;
        return false;
    }
    if (fcntl(ends[0], F_SETPIPE_SZ, size) >= size) return true;
    (void)PL_CLOSE(ends[0]);
    (void)PL_CLOSE(ends[1]);
    ends[0] = ends[1] = -1;
    return false;
}

// Moves `bytes` from one pipe to another without waiting: the count moved.
std::size_t splice_up_to(int from, int to, std::size_t bytes) {
    std::size_t moved = 0;
    while (moved < bytes) {
        const ssize_t n = splice(from, nullptr, to, nullptr, bytes - moved, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        moved += static_cast<std::size_t>(n);
    }
    return moved;
}

// Reads all of `room` bytes from a pipe that holds them.
bool read_all_from(int fd, char* into, std::size_t room) {
    while (room > 0) {
        const ssize_t n = PL_READ(fd, into, room);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        room -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace
#endif

bool input_descriptor::hands_over(std::size_t holders) {
#ifdef PL_HANDS_OVER
    file_status status{};
    if (never_waits_ || PL_FSTAT(standard_input, &status) != 0 || !S_ISFIFO(status.st_mode)) return false;
    pipe_size_ = fcntl(standard_input, F_GETPIPE_SZ);
    if (pipe_size_ <= 0 || !make_pipe(scratch_, pipe_size_)) return false;
    null_ = PL_OPEN("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_ < 0) return false;
    holders_.assign(holders, {-1, -1});
    handing_ = true;
    return true;
#else
    (void)holders;
    return false;
#endif
}

std::size_t input_descriptor::waiting() {
#ifdef PL_HANDS_OVER
    int bytes = 0;
    if (!handing_ || ioctl(standard_input, FIONREAD, &bytes) != 0 || bytes < 0) return 0;
    return static_cast<std::size_t>(bytes);
#else
    return 0;
#endif
}

// The bytes that wait are duplicated into the scratch pipe, those before
// `at` discarded, the window read: the scratch pipe is empty again.
long long input_descriptor::peek(char* into, std::size_t room, std::size_t at) {
#ifdef PL_HANDS_OVER
    if (!handing_) return -1;
    const ssize_t teed = tee(standard_input, scratch_[1], at + room, SPLICE_F_NONBLOCK);
    handing_ = teed == static_cast<ssize_t>(at + room) && splice_up_to(scratch_[0], null_, at) == at &&
               read_all_from(scratch_[0], into, room);
    return handing_ ? static_cast<long long>(room) : -1;
#else
    (void)into;
    (void)room;
    (void)at;
    return -1;
#endif
}

long long input_descriptor::hand_over(std::size_t holder, std::size_t bytes) {
#ifdef PL_HANDS_OVER
    if (!handing_ || holder >= holders_.size()) return -1;
    std::array<int, 2>& ends = holders_[holder];
    if (ends[0] < 0 && !make_pipe(ends, pipe_size_)) {
        handing_ = false;
        return -1;
    }
    const std::size_t moved = splice_up_to(standard_input, ends[1], bytes);
    if (moved != bytes) handing_ = false;
    return moved == 0 ? -1 : static_cast<long long>(moved);
#else
    (void)holder;
    (void)bytes;
    return -1;
#endif
}

long long input_descriptor::read_handed(std::size_t holder, char* into, std::size_t room) {
#ifdef PL_HANDS_OVER
    return PL_READ(holders_[holder][0], into, room < INT_MAX ? room : INT_MAX);
#else
    (void)holder;
    (void)into;
    (void)room;
    errno = ENOTSUP;
    return -1;
#endif
}

}  // namespace parallel_lines
