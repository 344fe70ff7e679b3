// The WebAssembly module behind the JavaScript package: the program's own
// reader, decision and explanation writer, exported for a few calls from
// JavaScript, which passes data through one scratch buffer in the module's
// memory.  It does no I/O and needs nothing from its host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "decision/decision.hpp"
#include "decision/explanation.hpp"
#include "pipeline/batch_pipeline.hpp"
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

// The refusals of the last read_batch that kept going past them: the
// question, its line (0 where the message names none) and the message.
struct kept_refusal {
    std::uint32_t question;
    std::uint32_t line;
    parallel_lines::text_line message;
};
static std::vector<kept_refusal> kept_refusals;

// The questions the pipeline reads, into the room JavaScript gave.
class into_values final : public parallel_lines::question_sink {
  public:
    void refused(long long question, long long line, const parallel_lines::text_line& message) override {
        kept_refusal kept{static_cast<std::uint32_t>(question), static_cast<std::uint32_t>(line), {}};
        kept.message << "parallel-lines: " << message.view();
        kept_refusals.push_back(kept);
    }
    into_values(double* values, std::size_t capacity) : values_(values), capacity_(capacity) {}
    bool take(const double (*questions)[8], std::size_t count, long long /*first*/) override {
        if (count > capacity_ - count_) return false;  // never: a question takes 15 bytes at least
        std::memcpy(values_ + 8 * count_, questions, count * sizeof *questions);
        count_ += count;
        return true;
    }
    std::size_t count() const { return count_; }

  private:
    double* values_;
    std::size_t capacity_;
    std::size_t count_ = 0;
};

// Reads every question of `length` bytes of text as --batch reads its
// standard input (with `separator` not 0, records separated by it; with
// `header`, a first line checked and skipped, as --header), writing the
// eight numbers of each to `values` (room for `capacity` questions: a
// question takes at least 15 bytes, so length / 15 + 1 is always enough).
// Returns how many it read; where --batch would refuse a question, also
// writes the program's message, "parallel-lines: " and why, its hints in
// JavaScript's spelling, to `message` (room for `message_capacity` bytes),
// its length to failure[0] and the line at fault to failure[1] (0 where
// the text ended in a question); failure[0] is 0 otherwise.
// With keep_going, every question (a refused one with NaN in place of what
// was refused), and the reader's refusals kept for refusal_at.
PARALLEL_LINES_EXPORT(read_batch)
std::size_t read_batch(const char* text, std::size_t length, double* values, std::size_t capacity, char* message,
                       std::size_t message_capacity, std::uint32_t* failure, char separator, int header,
                       int keep_going) {
    static constexpr parallel_lines::option_spelling javascript_spelling{"{header: true}", "{separator: \"", "\"}"};
    kept_refusals.clear();
    into_values sink(values, capacity);
    parallel_lines::pipeline_settings settings;
    settings.separator = separator;
    settings.header = header != 0;
    settings.keep_going = keep_going != 0;
    settings.spelling = &javascript_spelling;
    const parallel_lines::batch_outcome end = parallel_lines::run_batch_pipeline(text, text + length, sink, settings);
    failure[0] = 0;
    failure[1] = 0;
    if (end.how != parallel_lines::batch_end::refused) return sink.count();
    parallel_lines::text_line line;
    line << "parallel-lines: ";
    parallel_lines::describe_batch_refusal(end, settings.header, line, javascript_spelling);
    const std::size_t n = line.size < message_capacity ? line.size : message_capacity;
    std::memcpy(message, line.data, n);
    failure[0] = static_cast<std::uint32_t>(n);
    failure[1] = static_cast<std::uint32_t>(end.line);
    return sink.count();
}

// How many refusals the last read_batch kept going past.
PARALLEL_LINES_EXPORT(refusal_count) std::size_t refusal_count() { return kept_refusals.size(); }

// Refusal i of the last read_batch: its message into `message` (room for
// `capacity` bytes), its question and line into where[0] and where[1];
// returns the message's length.
PARALLEL_LINES_EXPORT(refusal_at)
std::size_t refusal_at(std::size_t i, char* message, std::size_t capacity, std::uint32_t* where) {
    const kept_refusal& kept = kept_refusals[i];
    const std::size_t n = kept.message.size < capacity ? kept.message.size : capacity;
    std::memcpy(message, kept.message.data, n);
    where[0] = kept.question;
    where[1] = kept.line;
    return n;
}
