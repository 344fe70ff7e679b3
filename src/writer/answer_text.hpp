// The answers of a batch as text: an answer line a question (after its
// reasoning, with --explain; REFUSED for a refused one, with --keep-going),
// and in its place among them each message for standard error.  The text
// is made in whichever thread read the questions, into memory of its own;
// only putting it out is left to the caller, in input order.  It relies on
// a decision kernel for the answers and on explanation.hpp for every word.
#ifndef PARALLEL_LINES_ANSWER_TEXT_HPP
#define PARALLEL_LINES_ANSWER_TEXT_HPP

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text_line.hpp"
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"

namespace parallel_lines {

// A message among the answers, for standard error.
struct answer_note {
    std::size_t offset = 0;  // bytes of the answers' text before it
    long long question = 0;
    long long line = 0;   // the line it names, 0 where it names none
    text_line message{};  // "question N, line L: why", after the program's name
    bool stops = false;   // the batch ends with it: no answer follows
};

// Answer lines and their notes; the bytes are not set before they are
// written, so that a block's answers cost no more than writing them.
class answer_text final : public block_answers {
  public:
    void clear() override {
        size_ = 0;
        notes.clear();
    }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // Room for `bytes` more at the end; throws std::bad_alloc.
    char* room(std::size_t bytes) {
        if (capacity_ - size_ < bytes) grow(bytes);
        return data_.get() + size_;
    }
    void wrote(std::size_t bytes) { size_ += bytes; }
    void append(std::string_view text);
    bool stopped() const { return !notes.empty() && notes.back().stops; }

    std::vector<answer_note> notes;

  private:
    void grow(std::size_t bytes);
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

struct answer_settings {
    const decision_kernel* kernel = nullptr;
    bool explain = false;     // each answer after its reasoning
    bool keep_going = false;  // REFUSED for a refused question, and on
};

// Appends to `out` the answers of run's questions, in order.  A question
// refused by the reader (among run.refusals) or by the decision: with
// keep_going, a REFUSED line and a note of its message after it (a
// question the reader refused is not reasoned about); without, a note that
// stops, after the answers before it (and the reasoning that ends in the
// refusal), and false.
bool answer_questions(const answer_settings& settings, const question_run& run, answer_text& out);

// A sink that answers every question of the pipeline, a block's in the
// thread that read it, the rest here, and hands the text to emit() in
// input order.
class answering_sink : public question_sink {
  public:
    explicit answering_sink(const answer_settings& settings) : settings_(settings) {}

    std::unique_ptr<block_answers> new_answers() override;
    void answer(block_answers& into, const question_run& run) override;
    bool put(block_answers& answers) override;
    bool take(const double (*questions)[8], std::size_t count, long long first) override;
    void number_lines(const long long* lines) override { lines_ = lines; }
    void refused(long long question, long long line, const text_line& message) override;

  protected:
    // The answers and notes of the questions before the next, in order:
    // false to stop (at a note that stops, or where putting them out
    // failed).
    virtual bool emit(const answer_text& text) = 0;

  private:
    answer_settings settings_;
    answer_text direct_;  // take()'s
    const long long* lines_ = nullptr;
    std::vector<question_refusal> refusals_;  // told for take()'s questions, in order
};

}  // namespace parallel_lines

#endif
