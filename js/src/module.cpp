// The WebAssembly module behind the JavaScript package: the program's own
// reader, decision and explanation writer, exported for a few calls from
// JavaScript, which passes data through one scratch buffer in the module's
// memory.  It does no I/O and needs nothing from its host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "decision/decision.hpp"
#include "decision/explanation.hpp"
#include "reader/reader.hpp"

#define PARALLEL_LINES_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

void* scratch = nullptr;
std::size_t scratch_size = 0;

}  // namespace

// Returns a buffer of at least `bytes` bytes, the same one each time while
// it is large enough; 0 when the memory cannot grow.  Its address changes
// when it grows, and the module's memory may move: JavaScript takes a new
// view after each call.
PARALLEL_LINES_EXPORT(buffer) void* buffer(std::size_t bytes) {
    if (bytes == 0) bytes = 1;  // an empty request still gets a buffer: 0 means failure
    if (bytes > scratch_size) {
        void* const larger = std::realloc(scratch, bytes);
        if (larger == nullptr) return nullptr;
        scratch = larger;
        scratch_size = bytes;
    }
    return scratch;
}

// Decides `count` questions of eight doubles at `questions` and writes one
// answer code a byte to `answers`, as pl_decide_many does.
PARALLEL_LINES_EXPORT(decide) void decide(const double* questions, std::size_t count, std::uint8_t* answers) {
    constexpr std::size_t block = 256;
    pl_answer coded[block];
    for (std::size_t done = 0; done < count; done += block) {
        const std::size_t n = count - done < block ? count - done : block;
        pl_decide_many(reinterpret_cast<const double(*)[8]>(questions + 8 * done), n, coded);
        for (std::size_t i = 0; i < n; ++i) answers[done + i] = static_cast<std::uint8_t>(coded[i]);
    }
}

PARALLEL_LINES_EXPORT(difference) double difference(double a, double b) { return pl_difference(a, b); }

// The name of the kernel that decides in this module, a NUL-terminated
// string in the module's memory.
PARALLEL_LINES_EXPORT(kernel) const char* kernel() { return pl_kernel(); }

// Writes the program's --explain output for the question at `question`
// (eight doubles) to `out` (room for `capacity` bytes) and returns its
// length: the reasoning and the answer line, or for a refusal, the
// reasoning up to it and then "parallel-lines: " and the message, on a line
// of its own after a NUL byte, which JavaScript splits off.
PARALLEL_LINES_EXPORT(explain) std::size_t explain(const double* question, char* out, std::size_t capacity) {
    parallel_lines::coordinates c{};
    for (std::size_t i = 0; i < 8; ++i) c[i] = question[i];
    pl_reasoning r{};
    (void)pl_explain(c.data(), &r);
    parallel_lines::explanation_text text;
    if (r.answer != PL_NOT_FINITE) parallel_lines::write_explanation(c, r, text);
    parallel_lines::text_line message;
    if (r.answer == PL_YES || r.answer == PL_NO) {
        text << parallel_lines::answer_line(r.answer);
    } else {
        message << "parallel-lines: ";
        parallel_lines::describe_refusal(r, message);
    }
    std::size_t length = 0;
    auto put = [&](const char* data, std::size_t size) {
        const std::size_t n = size < capacity - length ? size : capacity - length;
        std::memcpy(out + length, data, n);
        length += n;
    };
    put(text.data, text.size);
    if (message.size != 0) {
        put("", 1);
        put(message.data, message.size);
    }
    return length;
}

// Reads the eight numbers of a question from `length` bytes of text, as
// the program reads standard input.  Returns 0 with the numbers at
// `values`; otherwise the length of the program's message, "parallel-lines: "
// and why, written to `message` (room for `capacity` bytes).
PARALLEL_LINES_EXPORT(read)
std::size_t read(const char* text, std::size_t length, double* values, char* message, std::size_t capacity) {
    parallel_lines::reader r{};
    parallel_lines::start_reading(r);
    (void)parallel_lines::read_numbers(r, text, text + length);
    if (r.state == parallel_lines::reading::in_progress) parallel_lines::finish_reading(r);
    if (r.state == parallel_lines::reading::complete) {
        for (std::size_t i = 0; i < 8; ++i) values[i] = r.values[i];
        return 0;
    }
    parallel_lines::text_line line;
    line << "parallel-lines: ";
    parallel_lines::describe_failure(r, line);
    const std::size_t n = line.size < capacity ? line.size : capacity;
    std::memcpy(message, line.data, n);
    return n;
}

// Reads every question of `length` bytes of text as --batch reads its
// standard input, writing the eight numbers of each to `values` (room for
// `capacity` questions: a question takes at least 15 bytes, so length / 15
// + 1 is always enough).  Returns how many it read; where --batch would
// refuse a question, also writes the program's message, "parallel-lines: "
// and why, to `message` (room for `message_capacity` bytes) and its length
// to `*failure`, which is 0 otherwise.
PARALLEL_LINES_EXPORT(read_batch)
std::size_t read_batch(const char* text, std::size_t length, double* values, std::size_t capacity, char* message,
                       std::size_t message_capacity, std::size_t* failure) {
    parallel_lines::reader r{};
    parallel_lines::start_reading(r);
    const char* p = text;
    const char* const end = text + length;
    std::size_t count = 0;
    *failure = 0;
    for (;;) {
        p = parallel_lines::read_numbers(r, p, end);
        parallel_lines::finish_reading(r);
        if (r.state != parallel_lines::reading::complete) break;
        if (count == capacity) return count;  // never: a question takes 15 bytes at least
        for (std::size_t i = 0; i < 8; ++i) values[8 * count + i] = r.values[i];
        ++count;
        parallel_lines::next_question(r);
    }
    if (r.state == parallel_lines::reading::too_few && r.count == 0) return count;
    // A refused token's line, as --batch names it.
    const long long line_number = parallel_lines::refuses_a_token(r) ? parallel_lines::refused_token_line(r, text, p) : 0;
    parallel_lines::text_line line;
    line << "parallel-lines: ";
    parallel_lines::describe_refused_question(static_cast<long long>(count + 1), line_number, r, line);
    const std::size_t n = line.size < message_capacity ? line.size : message_capacity;
    std::memcpy(message, line.data, n);
    *failure = n;
    return count;
}
