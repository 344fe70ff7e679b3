// parallel-lines: reads four points A, B, C, D and answers YES when the line
// through A and B is parallel to the line through C and D, NO otherwise.
// The flow is read -> decide -> write, once, or with --batch for every
// question of the input; anything that keeps a trustworthy answer from
// being written is reported on standard error with exit status 1.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define PL_READ _read
#define PL_WRITE _write
#define PL_CLOSE _close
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
#define PL_READ ::read
#define PL_WRITE write
#define PL_CLOSE close
#define PL_SEEK lseek
#define PL_FSTAT fstat
#define PL_ISREG(mode) S_ISREG(mode)
using io_size = std::size_t;
using file_status = struct stat;
using file_offset = off_t;
#endif

#include "batch_pipeline.hpp"
#include "decision.hpp"
#include "explanation.hpp"
#include "kernel.hpp"
#include "options.hpp"
#include "reader.hpp"
#include "record_reader.hpp"
#include "text_line.hpp"
#ifdef PARALLEL_LINES_BINARY64_KERNELS
#include "binary64_environment.hpp"
#endif

namespace {

using namespace parallel_lines;

constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

constexpr int status_refused = 1;
constexpr int status_usage = 2;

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

bool is_refused(pl_answer a) { return a != PL_YES && a != PL_NO; }

// What --version and --batch say of a PARALLEL_LINES_KERNEL that names no
// kernel (a typo would otherwise cost speed without a word).
constexpr std::string_view unknown_kernel_note =
    "note: PARALLEL_LINES_KERNEL names no kernel (avx512, avx2, simd128, portable or integer), "
    "so it limits the choice to integer";

// ---- Reading standard input ------------------------------------------------

// A full pipe buffer per read(2): large inputs take few system calls, and a
// short question touches one page of it.
char input_buffer[1 << 16];

// Standard input, read in blocks.  What the reader has not consumed yet,
// [next, end), belongs to the next question.
struct input {
    const char* next = input_buffer;
    const char* end = input_buffer;
    bool ended = false;
};

// Answers waiting to be written, in blocks.
struct pending_output {
    char data[1 << 16];
    std::size_t size = 0;
};

// Writes the pending answers; false with errno set on failure.
bool flush(pending_output& out) {
    const bool written = write_all(standard_output, out.data, out.size);
    out.size = 0;
    return written;
}

// Adds text, writing what is pending first where it would not fit.  Text
// is never larger than the block.
bool put(pending_output& out, std::string_view text) {
    if (sizeof out.data - out.size < text.size() && !flush(out)) return false;
    for (const char c : text) out.data[out.size++] = c;
    return true;
}

// Adds an answer line, copied as four bytes whatever its length (the
// shorter line's literal has its terminating null as a fourth), so that
// answers in random order cost no mispredicted branch.
bool put_answer(pending_output& out, pl_answer a) {
    if (sizeof out.data - out.size < 4 && !flush(out)) return false;
    const std::string_view line = answer_line(a);
    std::memcpy(out.data + out.size, line.data(), 4);
    out.size += line.size();
    return true;
}

// Reads the next block of standard input into `in`; false, with errno set,
// when reading failed.
bool read_more(input& in) {
    for (;;) {
        const auto got = PL_READ(standard_input, input_buffer, static_cast<io_size>(sizeof input_buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        in.next = input_buffer;
        in.end = input_buffer + got;
        in.ended = got == 0;
        return true;
    }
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
        while (p != in.end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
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
file_offset start_of_rereadable_input(bool regular_file) {
    if (!regular_file) return -1;
    const file_offset start = PL_SEEK(standard_input, 0, SEEK_CUR);
    return start < 0 ? -1 : start;
}

// The line of the token r refused, reading having stopped `offset` bytes
// past `start` in a regular file: the line feeds before it, read again
// into input_buffer, whose text is no longer needed.  0 where the file
// cannot be read again.
long long line_of_refused_token(const reader& r, file_offset start, std::size_t offset) {
    if (PL_SEEK(standard_input, start, SEEK_SET) < 0) return 0;
    std::size_t line_feeds = 0;
    char last = '\0';
    while (offset > 0) {
        const std::size_t want = std::min(offset, sizeof input_buffer);
        const auto got = PL_READ(standard_input, input_buffer, static_cast<io_size>(want));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        const auto size = static_cast<std::size_t>(got);
        line_feeds += count_line_feeds(input_buffer, input_buffer + size);
        last = input_buffer[size - 1];
        offset -= size;
    }
    // A number beyond binary64 is refused past the white space after it.
    const char* const end = &last + 1;
    if (refused_token_end(r, &last, end) != end && last == '\n') --line_feeds;
    return 1 + static_cast<long long>(line_feeds);
}

// ---- The two ways to run ---------------------------------------------------

// One question, from the operands or from standard input.
int answer_one(const options& o) {
    // 1. Read until the eighth number is complete.
    reader r;
    start_reading(r);
    if (o.operand_count != 0) {
        for (int i = 0; i < o.operand_count && r.state == reading::in_progress; ++i) read_operand(r, o.operands[i]);
    } else {
        input in;
        if (!fill(r, in)) return fail_to_read();
        give_back_unread(in);
    }
    if (r.state != reading::complete) {
        text_line line = message();
        describe_failure(r, line);
        return fail(line);
    }

    // 2. Decide.
    const reasoning d = reason(r.values, o.explain ? working::every_step : working::answer_only);

    // 3. Write the answer, after the reasoning that led to it.
    explanation_text text;
    if (o.explain) write_explanation(r.values, d, text);
    if (is_refused(d.answer)) {
        if (text.size > 0 && !write_all(standard_output, text.data, text.size)) return fail_to_write();
        text_line line = message();
        describe_refusal(d, line);
        return fail(line);
    }
    text << answer_line(d.answer);
    return write_last(text.view());
}

// A message about one question of a batch, and the line it is on where
// that is known (records: 0 otherwise).
text_line question_message(long long question, long long line_number) {
    text_line line = message();
    name_question(question, line_number, line);
    return line;
}

// Adds the answer to question number `question`, c, after the answers
// before it.  Returns 0, or the exit status where the answer is a refusal
// (its message written after every answer before it) or writing failed.
int put_answer(pending_output& out, pl_answer answer, const coordinates& c, long long question, long long line_number) {
    if (is_refused(answer)) {
        if (!flush(out)) return fail_to_write();
        text_line line = question_message(question, line_number);
        describe_refusal(reason(c, working::answer_only), line);
        return fail(line);
    }
    return put_answer(out, answer) ? 0 : fail_to_write();
}

// With --explain: the reasoning, then the answer, as put_answer.
int explain_question(pending_output& out, const coordinates& c, long long question, long long line_number) {
    const reasoning d = reason(c, working::every_step);
    explanation_text text;
    write_explanation(c, d, text);
    if (!put(out, text.view())) return fail_to_write();
    return put_answer(out, d.answer, c, question, line_number);
}

// The answers, in order, through the kernel a block at a time.
class answer_writer final : public question_sink {
  public:
    answer_writer(const options& o, const decision_kernel& decide, pending_output& out)
        : explain_(o.explain), decide_(decide), out_(out) {}

    bool take(const double (*questions)[8], std::size_t count, long long first) override {
        constexpr std::size_t block = 1024;
        pl_answer answers[block];
        for (std::size_t done = 0; done < count; done += block) {
            const std::size_t n = count - done < block ? count - done : block;
            std::size_t i = 0;
            if (!explain_) {
                decide_.decide_many(questions + done, n, answers);
                i = put_answers(answers, n);
                if (status_ != 0) return false;
            }
            for (; i < n; ++i) {
                coordinates c;
                std::memcpy(c.data(), questions[done + i], sizeof c);
                const long long question = first + static_cast<long long>(done + i);
                const long long line = lines_ != nullptr ? lines_[done + i] : 0;
                status_ = explain_ ? explain_question(out_, c, question, line)
                                   : put_answer(out_, answers[i], c, question, line);
                if (status_ != 0) return false;
            }
        }
        return true;
    }

    // Adds the answers in order up to the first refused one, and returns how
    // many it added (n where none is refused); sets status_ where writing
    // fails.  PL_YES and PL_NO are 0 and 1: each line is copied as four
    // bytes from a table (the shorter with its null), and its length is
    // 4 - answer, so that answers in random order cost no branch.
    std::size_t put_answers(const pl_answer* answers, std::size_t n) {
        static_assert(PL_YES == 0 && PL_NO == 1, "the answers index the table of lines");
        static constexpr char lines[2][4] = {{'Y', 'E', 'S', '\n'}, {'N', 'O', '\n', '\0'}};
        std::size_t i = 0;
        while (i < n) {
            if (sizeof out_.data - out_.size < 4 && !flush(out_)) {
                status_ = fail_to_write();
                return i;
            }
            const std::size_t stop = std::min(n, i + (sizeof out_.data - out_.size) / 4);
            for (; i < stop; ++i) {
                const auto a = static_cast<unsigned>(answers[i]);
                if (a > PL_NO) return i;
                std::memcpy(out_.data + out_.size, lines[a], 4);
                out_.size += 4 - a;
            }
        }
        return i;
    }

    bool idle() override {
        if (out_.size == 0 || flush(out_)) return true;
        status_ = fail_to_write();
        return false;
    }

    int status() const { return status_; }

    // The line of each question of the next take, for its message where it
    // is refused (records; 0 where the line is not told).
    void number_lines(const long long* lines) override { lines_ = lines; }

  private:
    const long long* lines_ = nullptr;
    bool explain_;
    const decision_kernel& decide_;
    pending_output& out_;
    int status_ = 0;
};

// Questions read in this thread and not yet answered, handed to the writer a
// block at a time; and the reads of standard input between them, each after
// every question read so far is answered where the read may wait.  Where it
// stops (the writer stopped, or a read failed), `end` says so.
class answer_queue {
  public:
    answer_queue(answer_writer& writer, batch_outcome& end)
        : writer_(writer), end_(end), reads_may_wait_(!reads_never_wait()) {}

    // Where read_questions may put questions, and how many.
    double (*space() const)[8] { return unanswered_ + count_; }
    std::size_t room() const { return std::size(unanswered_) - count_; }
    // count questions put in space(): false when the writer stopped.
    bool added(std::size_t count) {
        count_ += count;
        return count_ < std::size(unanswered_) || answer();
    }
    // One question, and the line it is on (records).
    bool add(const coordinates& values, long long line) {
        std::copy(values.begin(), values.end(), unanswered_[count_]);
        lines_[count_] = line;
        return added(1);
    }

    // Hands every question read to the writer: false when it stopped.
    bool answer() {
        writer_.number_lines(lines_);
        const bool answered = count_ == 0 || writer_.take(unanswered_, count_, first_);
        first_ += static_cast<long long>(count_);
        count_ = 0;
        if (!answered) end_.how = batch_end::stopped;
        return answered;
    }

    // The number of the next question.
    long long next_question() const { return first_ + static_cast<long long>(count_); }

    // Whether a read of standard input may wait: not a regular file.
    bool reads_may_wait() const { return reads_may_wait_; }

    // Reads the next block into `in`, every answer out first: false, with
    // `end` set, when the writer stopped or the read failed.
    bool read_block(input& in) {
        if (!answer()) return false;
        if (reads_may_wait_ && !writer_.idle()) {
            end_.how = batch_end::stopped;
            return false;
        }
        if (!read_more(in)) {
            end_.how = batch_end::read_error;
            end_.error = errno;
            return false;
        }
        return true;
    }

  private:
    answer_writer& writer_;
    batch_outcome& end_;
    bool reads_may_wait_;
    static inline double unanswered_[256][8];
    static inline long long lines_[256];  // the line of each, for records (0 otherwise)
    std::size_t count_ = 0;
    long long first_ = 1;  // the number of unanswered_[0]
};

// Every question of standard input, until it ends, read in this thread and
// handed to `writer` a block at a time; every question read is answered
// before any read that may wait.  Returns how reading ended, as the
// pipeline does.
batch_outcome read_in_one_thread(answer_writer& writer) {
    batch_outcome end;
    answer_queue queue(writer, end);
    input in;
    reader& r = end.failure;
    start_reading(r);
    // For the line of a refused token: the line feeds in the blocks before
    // this one where the input cannot be read again; else their bytes.
    const file_offset start = start_of_rereadable_input(!queue.reads_may_wait());
    long long line_feeds = 0;
    std::size_t bytes_before = 0;
    for (;;) {
        if (!queue.added(read_questions(r, in.next, in.end, queue.space(), queue.room()))) return end;
        if (r.state != reading::in_progress) break;
        if (in.next != in.end) continue;
        if (in.ended) {
            finish_reading(r);
            if (r.state == reading::complete) {
                if (!queue.add(r.values, 0)) return end;
                next_question(r);
                r.state = reading::too_few;  // and none after it
            }
            break;
        }
        if (start < 0) line_feeds += static_cast<long long>(count_line_feeds(input_buffer, in.end));
        bytes_before += static_cast<std::size_t>(in.end - input_buffer);
        if (!queue.read_block(in)) return end;
    }
    if (!queue.answer()) return end;
    // The input ended between questions, or the next question is refused.
    if (r.state != reading::too_few || r.count != 0) {
        end.how = batch_end::refused;
        end.question = queue.next_question();
        if (refuses_a_token(r) && start >= 0) {
            end.line = line_of_refused_token(r, start, bytes_before + static_cast<std::size_t>(in.next - input_buffer));
        } else if (refuses_a_token(r)) {
            const char* const token_end = refused_token_end(r, input_buffer, in.next);
            end.line = 1 + line_feeds + static_cast<long long>(count_line_feeds(input_buffer, token_end));
        }
    }
    return end;
}

// ---- --batch on many threads ----------------------------------------------

// Standard input as the pipeline reads it.
class input_descriptor final : public text_source {
  public:
    explicit input_descriptor(bool never_waits) : never_waits_(never_waits) {
#ifdef F_SETPIPE_SZ
        // A larger pipe lets its writer run ahead in larger steps: fewer
        // switches between it and the threads.  Where it cannot grow, it
        // works as it is.
        if (!never_waits) (void)fcntl(standard_input, F_SETPIPE_SZ, 1 << 20);
#endif
    }

    long long read(char* into, std::size_t room) override {
        return PL_READ(standard_input, into, static_cast<io_size>(room < INT_MAX ? room : INT_MAX));
    }

    // A pipe that a fast writer fills can be empty for a moment: a short
    // wait for it keeps the threads fed, and the answers still go out
    // before any wait a person at the other end would notice.
    bool ready() override {
        if (never_waits_) return true;
#ifdef _WIN32
        return false;  // no cheap way to ask a console or a pipe: answer first
#else
        pollfd descriptor{standard_input, POLLIN, 0};
        return poll(&descriptor, 1, 2) != 0;  // an error, too, is for read to report
#endif
    }

  private:
    bool never_waits_;
};

// Reads every question of standard input and hands it to the writer: text
// in this thread, or through the pipeline on `jobs` threads (records, and
// text after a header, whatever `jobs` says).  Returns how reading ended.
batch_outcome read_batch_input(const options& o, int jobs, answer_writer& writer) {
    if ((jobs == 1 || !pipeline_threads) && o.separator == '\0' && !o.header) return read_in_one_thread(writer);
    const bool regular_file = reads_never_wait();
    input_descriptor source(regular_file);
    const file_offset start = start_of_rereadable_input(regular_file);
    pipeline_settings settings;
    settings.jobs = jobs;
    settings.count_lines = start < 0;
    settings.separator = o.separator;
    settings.header = o.header;
    // Tests make blocks small, so that their boundaries fall everywhere.
    if (const char* const size = std::getenv("PARALLEL_LINES_TEST_BLOCK_SIZE")) {
        constexpr unsigned long long most = 1U << 30;
        const unsigned long long bytes = std::strtoull(size, nullptr, 10);
        settings.block_size = static_cast<std::size_t>(std::clamp(bytes, 1ULL, most));
    }
    batch_outcome end = run_batch_pipeline(source, writer, settings);
    if (end.how == batch_end::refused && refuses_a_token(end.failure) && start >= 0) {
        end.line = line_of_refused_token(end.failure, start, end.offset);
    }
    return end;
}

// Every question of standard input, until it ends.  Without --explain the
// questions go through the kernel of the library's interface, a block at a
// time, in the floating-point environment it wants, set once for the run.
// The input is read by the threads --jobs asks for, or by this one.
int answer_batch(const options& o) {
    const int jobs = o.jobs != 0 ? o.jobs : available_processors();
    const decision_kernel& decide = active_kernel();
    if (unknown_kernel_limit() != nullptr) {
        // A note, once: the run goes on, and its status is not changed.
        text_line line = message();
        line << unknown_kernel_note << "\n";
        (void)write_all(standard_error, line.data, line.size);
    }
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    [[maybe_unused]] const binary64_environment environment;
#endif
    static pending_output out;
    answer_writer writer(o, decide, out);
    batch_outcome end;
#if defined(__cpp_exceptions)
    try {
        end = read_batch_input(o, jobs, writer);
    } catch (const std::bad_alloc&) {
        // The blocks of many threads, or a record line longer than memory:
        // the answers so far, then the reason.
        if (!flush(out)) return fail_to_write();
        text_line line = message();
        return fail(line << "out of memory");
    }
#else
    // Built without exceptions (WebAssembly), a failed allocation ends the
    // process.
    end = read_batch_input(o, jobs, writer);
#endif
    // Whatever goes wrong, the answers so far are written first.
    switch (end.how) {
        case batch_end::stopped:
            return writer.status();
        case batch_end::ended:
            return flush(out) ? write_last({}) : fail_to_write();
        case batch_end::read_error:
            if (!flush(out)) return fail_to_write();
            errno = end.error;
            return fail_to_read();
        case batch_end::refused:
            break;
    }
    if (!flush(out)) return fail_to_write();
    text_line line = message();
    if (end.why.size != 0) {
        line = question_message(end.question, end.line);
        line << end.why.view();
    } else {
        describe_refused_question(end.question, end.line, end.failure, line);
    }
    if (may_be_a_header(end, o.header)) line << header_hint;
    return fail(line);
}

int usage_error(const options& o) {
    text_line line = message();
    line << o.error.view() << "\nTry 'parallel-lines --help'.";
    (void)fail(line);
    return status_usage;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = parse_options(argc, argv);
    switch (o.what) {
        case action::help:
            return write_last(help_text);
        case action::version: {
            // The version and the license, then the kernel that decides
            // --batch's questions and the library's here.
            text_of<1024> text;
            text << version_text << "\nkernel: " << pl_kernel() << "\n";
            if (unknown_kernel_limit() != nullptr) text << unknown_kernel_note << "\n";
            return write_last(text.view());
        }
        case action::usage_error:
            return usage_error(o);
        case action::answer:
            break;
    }
#ifdef _WIN32
    // Standard input as bytes: the reader takes CR for the white space it
    // is, and an offset given back to a file counts the bytes of the file.
    (void)_setmode(standard_input, _O_BINARY);
#endif
    return o.batch ? answer_batch(o) : answer_one(o);
}
