// --batch's answers: written in order, a block at a time, through the
// kernel of this process (or with --explain, each after its reasoning), and
// the reading that feeds them: standard input in this thread, or through
// the pipeline on many.  It relies on standard_streams.hpp for every read
// and write, and on the pipeline and the readers for the questions.
#ifndef PARALLEL_LINES_BATCH_ANSWERS_HPP
#define PARALLEL_LINES_BATCH_ANSWERS_HPP

#include <cstddef>
#include <deque>
#include <string_view>
#include <utility>

#include "cli/options.hpp"
#include "common/text_line.hpp"
#include "decision/decision.hpp"
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"

namespace parallel_lines {

// Answers waiting to be written, in blocks.
struct pending_output {
    char data[1 << 16];
    std::size_t size = 0;
};

// Writes the pending answers; false with errno set on failure.
bool flush(pending_output& out);

// Adds text, writing what is pending first where it would not fit.  Text
// is never larger than the block.
bool put(pending_output& out, std::string_view text);

// A message about one question of a batch, and the line it is on where
// that is known (records: 0 otherwise).
text_line question_message(long long question, long long line_number);

// The answers, in order, through the kernel a block at a time.
class answer_writer final : public question_sink {
  public:
    answer_writer(const options& o, const decision_kernel& decide, pending_output& out)
        : explain_(o.explain), keep_going_(o.keep_going), decide_(decide), out_(out) {}

    bool take(const double (*questions)[8], std::size_t count, long long first) override;
    bool idle() override;
    // The line of each question of the next take, for its message where it
    // is refused (records; 0 where the line is not told).
    void number_lines(const long long* lines) override { lines_ = lines; }
    // With --keep-going: the reader's message of a refused question, kept
    // until its REFUSED line is written.
    void refused(long long question, long long line, const text_line& message) override;

    // 0, or the exit status once writing failed or a question was refused.
    int status() const { return status_; }
    // Whether --keep-going wrote a REFUSED line.
    bool any_refused() const { return any_refused_; }

  private:
    std::size_t put_answers(const pl_answer* answers, std::size_t n);
    // With --keep-going: the line REFUSED for question `question`, c, then
    // its message.  0, or the status where writing failed.
    int put_refused(const coordinates& c, long long question, long long line);

    const long long* lines_ = nullptr;
    bool explain_;
    bool keep_going_;
    bool any_refused_ = false;
    std::deque<std::pair<long long, text_line>> messages_;  // the reader's, in order
    const decision_kernel& decide_;
    pending_output& out_;
    int status_ = 0;
};

// Reads every question of standard input and hands it to the writer: text
// in this thread, or through the pipeline on `jobs` threads (records, and
// text after a header, whatever `jobs` says).  Returns how reading ended.
batch_outcome read_batch_input(const options& o, int jobs, answer_writer& writer);

}  // namespace parallel_lines

#endif
