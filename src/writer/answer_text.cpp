// The answers of a batch as text (answer_text.hpp).
#include "writer/answer_text.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/binary64_environment.hpp"
#include "decision/decision.hpp"
#include "decision/explanation.hpp"

namespace parallel_lines {

void answer_text::append(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    size_ += text.size();
}

void answer_text::grow(std::size_t bytes) {
    const std::size_t capacity = std::max({capacity_ * 2, size_ + bytes, std::size_t{1} << 12});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ != 0) std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    capacity_ = capacity;
}

namespace {

// Appends the answer lines of answers[0, n) up to the first refused one,
// and returns how many it appended (n where none is refused).  PL_YES and
// PL_NO are 0 and 1: each line is copied as four bytes from a table (the
// shorter with its null), and its length is 4 - answer, so that answers in
// random order cost no branch.
std::size_t put_answers(const pl_answer* answers, std::size_t n, answer_text& out) {
    static_assert(PL_YES == 0 && PL_NO == 1, "the answers index the table of lines");
    static constexpr char lines[2][4] = {{'Y', 'E', 'S', '\n'}, {'N', 'O', '\n', '\0'}};
    char* const begin = out.room(4 * n);
    char* p = begin;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto a = static_cast<unsigned>(answers[i]);
        if (a > PL_NO) break;
        std::memcpy(p, lines[a], 4);
        p += 4 - a;
    }
    out.wrote(static_cast<std::size_t>(p - begin));
    return i;
}

void add_note(answer_text& out, long long question, long long line, const text_line& message, bool stops) {
    answer_note note;
    note.offset = out.size();
    note.question = question;
    note.line = line;
    note.message = message;
    note.stops = stops;
    out.notes.push_back(note);
}

// The decision's message for a question it refuses.
text_line decision_message(const coordinates& c, long long question, long long line) {
    text_line message;
    name_question(question, line, message);
    describe_refusal(reason(c, working::answer_only), message);
    return message;
}

}  // namespace

bool answer_questions(const answer_settings& settings, const question_run& run, answer_text& out) {
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    // Whatever thread this is, the kernels compute in the environment they
    // are proved in.
    [[maybe_unused]] const binary64_environment environment;
#endif
    constexpr std::size_t block = 1024;
    pl_answer answers[block];
    const question_refusal* refusal = run.refusals;
    const question_refusal* const refusals_end = run.refusals + run.refusal_count;
    for (std::size_t done = 0; done < run.count; done += block) {
        const std::size_t n = std::min(run.count - done, block);
        if (!settings.explain) settings.kernel->decide_many(run.questions + done, n, answers);
        for (std::size_t i = 0; i < n; ++i) {
            // Without --explain, the answers as fast as ever, up to the next
            // refused one.
            if (!settings.explain) {
                i += put_answers(answers + i, n - i, out);
                if (i == n) break;
            }
            const long long question = run.first + static_cast<long long>(done + i);
            const long long line = run.lines != nullptr ? run.lines[done + i] : 0;
            coordinates c;
            std::memcpy(c.data(), run.questions[done + i], sizeof c);
            const bool read = refusal == refusals_end || refusal->question != question;
            pl_answer answer = settings.explain ? PL_NOT_FINITE : answers[i];
            if (read && settings.explain) {
                const reasoning d = reason(c, working::every_step);
                explanation_text text;
                write_explanation(c, d, text);
                out.append(text.view());
                answer = d.answer;
            }
            if (read && !is_refused(answer)) {
                out.append(answer_line(answer));
                continue;
            }
            if (!settings.keep_going) {
                add_note(out, question, line, decision_message(c, question, line), true);
                return false;
            }
            // The line REFUSED, then its message: the two streams, read
            // together, say it in order.
            out.append(refused_line);
            if (read) {
                add_note(out, question, line, decision_message(c, question, line), false);
            } else {
                add_note(out, question, refusal->line, refusal->message, false);
                ++refusal;
            }
        }
    }
    return true;
}

std::unique_ptr<block_answers> answering_sink::new_answers() { return std::make_unique<answer_text>(); }

void answering_sink::answer(block_answers& into, const question_run& run) {
    auto& text = static_cast<answer_text&>(into);
    if (!text.stopped()) (void)answer_questions(settings_, run, text);
}

bool answering_sink::put(block_answers& answers) { return emit(static_cast<const answer_text&>(answers)); }

bool answering_sink::take(const double (*questions)[8], std::size_t count, long long first) {
    question_run run;
    run.questions = questions;
    run.count = count;
    run.first = first;
    run.lines = lines_;
    const long long after = first + static_cast<long long>(count);
    const auto told = std::find_if(refusals_.begin(), refusals_.end(),
                                   [&](const question_refusal& r) { return r.question >= after; });
    run.refusals = refusals_.data();
    run.refusal_count = static_cast<std::size_t>(told - refusals_.begin());
    direct_.clear();
    (void)answer_questions(settings_, run, direct_);
    refusals_.erase(refusals_.begin(), told);
    return emit(direct_);
}

void answering_sink::refused(long long question, long long line, const text_line& message) {
    refusals_.push_back({question, line, message});
}

}  // namespace parallel_lines
