// --batch's answers and the reading that feeds them (batch_answers.hpp).
#include "cli/batch_answers.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cli/standard_streams.hpp"
#include "decision/explanation.hpp"
#include "reader/reader.hpp"

namespace parallel_lines {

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

namespace {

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

}  // namespace

// A message about one question of a batch, and the line it is on where
// that is known (records: 0 otherwise).
text_line question_message(long long question, long long line_number) {
    text_line line = input_message();
    name_question(question, line_number, line);
    return line;
}

bool answer_writer::take(const double (*questions)[8], std::size_t count, long long first) {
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
            if (!keep_going_) {
                status_ = explain_ ? explain_question(out_, c, question, line)
                                   : put_answer(out_, answers[i], c, question, line);
                if (status_ != 0) return false;
                continue;
            }
            // --keep-going: a question the reader refused is not explained;
            // one the decision refuses is, up to the refusal.
            const bool read = messages_.empty() || messages_.front().first != question;
            if (explain_ && read) {
                const reasoning d = reason(c, working::every_step);
                explanation_text text;
                write_explanation(c, d, text);
                if (!put(out_, text.view())) status_ = fail_to_write();
                answers[i] = d.answer;
            }
            if (status_ == 0) {
                status_ = !read || is_refused(answers[i]) ? put_refused(c, question, line)
                                                          : (put(out_, answer_line(answers[i])) ? 0 : fail_to_write());
            }
            if (status_ != 0) return false;
            if (!explain_) {
                // The rest of the block's answers, as fast as ever, up to
                // the next refused one.
                i += put_answers(answers + i + 1, n - i - 1);
                if (status_ != 0) return false;
            }
        }
    }
    return true;
}

// Adds the answers in order up to the first refused one, and returns how
// many it added (n where none is refused); sets status_ where writing
// fails.  PL_YES and PL_NO are 0 and 1: each line is copied as four
// bytes from a table (the shorter with its null), and its length is
// 4 - answer, so that answers in random order cost no branch.
std::size_t answer_writer::put_answers(const pl_answer* answers, std::size_t n) {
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

void answer_writer::refused(long long question, long long /*line*/, const text_line& message) {
    messages_.emplace_back(question, message);
}

int answer_writer::put_refused(const coordinates& c, long long question, long long line) {
    any_refused_ = true;
    // The answers so far and this line, then the message, so that the two
    // streams, read together, say it in order.
    if (!put(out_, refused_line) || !flush(out_)) return fail_to_write();
    text_line line_of_message;
    if (!messages_.empty() && messages_.front().first == question) {
        line_of_message = input_message();
        line_of_message << messages_.front().second.view();
        messages_.pop_front();
    } else {
        line_of_message = question_message(question, line);
        describe_refusal(reason(c, working::answer_only), line_of_message);
    }
    (void)fail(line_of_message);
    return 0;
}

bool answer_writer::idle() {
    if (out_.size == 0 || flush(out_)) return true;
    status_ = fail_to_write();
    return false;
}

namespace {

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
    const long long start = start_of_rereadable_input(!queue.reads_may_wait());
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

}  // namespace

// Reads every question of standard input and hands it to the writer: text
// in this thread, or through the pipeline on `jobs` threads (records, and
// text after a header, whatever `jobs` says).  Returns how reading ended.
batch_outcome read_batch_input(const options& o, int jobs, answer_writer& writer) {
    if ((jobs == 1 || !pipeline_threads) && o.separator == '\0' && !o.header && !o.keep_going) {
        return read_in_one_thread(writer);
    }
    const bool regular_file = reads_never_wait();
    input_descriptor source(regular_file);
    const long long start = start_of_rereadable_input(regular_file);
    pipeline_settings settings;
    settings.jobs = jobs;
    settings.count_lines = start < 0;
    settings.separator = o.separator;
    settings.header = o.header;
    settings.keep_going = o.keep_going;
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

}  // namespace parallel_lines
