// --batch's answers: the pipeline's, written in order to standard output
// with each message on standard error in its place, and the reading that
// feeds them, from standard input through the pipeline.  It relies on
// standard_streams.hpp for every read and write, on answer_text.hpp for
// the answers' text, and on the pipeline and the readers for the
// questions.
#ifndef PARALLEL_LINES_BATCH_ANSWERS_HPP
#define PARALLEL_LINES_BATCH_ANSWERS_HPP

#include <cstddef>

#include "cli/options.hpp"
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "writer/answer_text.hpp"

namespace parallel_lines {

// Answers waiting to be written, in blocks.
struct pending_output {
    char data[1 << 16];
    std::size_t size = 0;
};

// Writes the pending answers; false with errno set on failure.
bool flush(pending_output& out);

// The answers, in order, to standard output; messages to standard error.
class answer_writer final : public answering_sink {
  public:
    answer_writer(const options& o, const decision_kernel& decide, pending_output& out);

    bool idle() override;

    // 0, or the exit status once writing failed or a question was refused.
    int status() const { return status_; }
    // Whether --keep-going wrote a REFUSED line.
    bool any_refused() const { return any_refused_; }

  protected:
    bool emit(const answer_text& text) override;

  private:
    // Adds text, writing what is pending first where it would not fit.
    bool write_text(const char* data, std::size_t size);

    pending_output& out_;
    bool any_refused_ = false;
    int status_ = 0;
};

// Reads every question of standard input through the pipeline on `jobs`
// threads and hands them to the writer.  Returns how reading ended.
batch_outcome read_batch_input(const options& o, int jobs, answer_writer& writer);

}  // namespace parallel_lines

#endif
