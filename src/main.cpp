// parallel-lines: reads four points A, B, C, D from standard input and
// answers YES when the line through A and B is parallel to the line through
// C and D, NO otherwise.  The flow is read -> decide -> write; anything that
// keeps a trustworthy answer from being written is reported on standard
// error with exit status 1.
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#define PL_READ _read
#define PL_WRITE _write
#define PL_CLOSE _close
using io_size = unsigned int;
#else
#include <unistd.h>
#define PL_READ read
#define PL_WRITE write
#define PL_CLOSE close
using io_size = std::size_t;
#endif

#include "decision.hpp"
#include "reader.hpp"
#include "text_line.hpp"

namespace {

using namespace parallel_lines;

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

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
    return 1;
}

// A full pipe buffer per read(2): large inputs (long runs of white space)
// take few system calls, and a short question touches one page of it.
char input_buffer[1 << 16];

}  // namespace

int main() {
    // 1. Read until the eighth number is complete; nothing after it is read.
    reader r;
    start_reading(r);
    while (r.state == reading::in_progress) {
        const auto got = PL_READ(standard_input, input_buffer, static_cast<io_size>(sizeof input_buffer));
        if (got < 0) {
            if (errno == EINTR) continue;
            text_line line = message();
            return fail(line << "cannot read standard input: " << std::strerror(errno));
        }
        if (got == 0) {
            finish_reading(r);
            break;
        }
        read_numbers(r, input_buffer, input_buffer + got);
    }
    if (r.state != reading::complete) {
        text_line line = message();
        describe_failure(r, line);
        return fail(line);
    }

    // 2. Decide.
    const decision d = decide(r.values);
    if (d.result == answer::difference_overflow) {
        constexpr const char* names[] = {"x2 - x1", "y2 - y1", "x4 - x3", "y4 - y3"};
        text_line line = message();
        return fail(line << "the difference " << names[d.difference] << " is beyond the binary64 range");
    }

    // 3. Write the answer, and make sure it arrived: a full disk or a closed
    // standard output is an error, not a silent success.
    const std::string_view text = d.result == answer::yes ? "YES\n" : "NO\n";
    if (!write_all(standard_output, text.data(), text.size()) || PL_CLOSE(standard_output) != 0) {
        text_line line = message();
        return fail(line << "write error: " << std::strerror(errno));
    }
    return 0;
}
