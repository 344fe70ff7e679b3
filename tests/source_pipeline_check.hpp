// The batch pipeline fed by a source that reads as a pipe may: short
// reads, reads interrupted by a signal, moments with nothing to read, and a
// read that fails after an exact number of bytes.  What it gives the sink
// is compared with one reader fed the same bytes in one piece:
//
//   - whenever the pipeline may wait (the sink's idle()), the sink holds
//     every question that one reader completes from the bytes read so far,
//     and no other: no answer is held back while the input waits;
//   - at the end, the questions, and the refusal, the read error or the
//     end of the input, are those of the one reader: where reading fails,
//     the questions completed before the failure and nothing else.
//
// Used by the tests (generated texts and scripts) and by the fuzz target
// (the fuzzer's bytes as both).
#ifndef PARALLEL_LINES_SOURCE_PIPELINE_CHECK_HPP
#define PARALLEL_LINES_SOURCE_PIPELINE_CHECK_HPP

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"

namespace source_check {

// What one reader makes of text: the questions it completes, and why it
// stops (in_progress where the text ran out in the middle of a question,
// or between questions, when `finished` is false).
struct reading_of {
    std::vector<parallel_lines::coordinates> questions;
    parallel_lines::reader last{};
    std::size_t stopped = 0;
};

inline reading_of read_as_one(std::string_view text, bool finished) {
    reading_of result;
    parallel_lines::reader& r = result.last;
    parallel_lines::start_reading(r);
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (;;) {
        p = parallel_lines::read_numbers(r, p, end);
        if (finished) parallel_lines::finish_reading(r);
        if (r.state != parallel_lines::reading::complete) break;
        result.questions.push_back(r.values);
        parallel_lines::next_question(r);
    }
    result.stopped = static_cast<std::size_t>(p - text.data());
    return result;
}

// The steps a source takes, from a script of bytes: each byte is a read of
// 1 to 64 bytes, or, for a few values, an interrupted read or a moment
// with nothing to read.
struct scripted_source final : parallel_lines::text_source {
    std::string_view text;
    std::string_view script;
    std::size_t fail_at = std::string_view::npos;  // bytes read before a read fails
    std::size_t given = 0;
    std::size_t step = 0;
    bool quiet = false;  // ready() said no: the next read comes after the wait

    unsigned next_step() { return step < script.size() ? static_cast<unsigned char>(script[step++]) : 64U; }

    long long read(char* into, std::size_t room) override {
        quiet = false;
        if (given == fail_at) {
            errno = EIO;
            return -1;
        }
        unsigned s = next_step();
        if (s % 16 == 15) {
            errno = EINTR;
            return -1;
        }
        std::size_t count = std::min<std::size_t>({s % 64 + 1, room, text.size() - given});
        if (fail_at != std::string_view::npos) count = std::min(count, fail_at - given);
        std::copy_n(text.data() + given, count, into);
        given += count;
        return static_cast<long long>(count);
    }

    // Nothing to read lasts until the next read, as with a pipe.
    bool ready() override {
        if (quiet) return false;
        if (given == text.size() || given == fail_at) return true;  // the end, or the failure, is there at once
        if (step < script.size() && static_cast<unsigned char>(script[step]) % 7 == 3) {
            ++step;
            quiet = true;
            return false;
        }
        return true;
    }
};

// A sink that checks, at every idle(), that it holds every question the
// bytes read so far complete.
struct checking_sink final : parallel_lines::question_sink {
    const scripted_source* source = nullptr;
    std::vector<parallel_lines::coordinates> questions;
    std::string fault;  // the first thing found wrong

    bool take(const double (*q)[8], std::size_t count, long long first) override {
        if (first != static_cast<long long>(questions.size()) + 1 && fault.empty()) fault = "questions out of order";
        for (std::size_t i = 0; i < count; ++i) {
            questions.emplace_back();
            std::copy_n(q[i], 8, questions.back().begin());
        }
        return true;
    }

    bool idle() override {
        const reading_of so_far = read_as_one(source->text.substr(0, source->given), false);
        if (so_far.questions.size() != questions.size() && fault.empty()) {
            fault = "at a wait after " + std::to_string(source->given) + " bytes, " + std::to_string(questions.size()) +
                    " questions given where one reader has " + std::to_string(so_far.questions.size());
        }
        return true;
    }
};

inline bool same_questions(const std::vector<parallel_lines::coordinates>& a,
                           const std::vector<parallel_lines::coordinates>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        for (std::size_t i = 0; i < 8; ++i) {
            if (!check::same_bits(a[k][i], b[k][i])) return false;
        }
    }
    return true;
}

// Runs the pipeline over `text`, read as `script` says (failing after
// fail_at bytes, where that is within the text), on `jobs` threads with
// blocks of block_size bytes.  Returns what is wrong, or "".
inline std::string run(std::string_view text, std::string_view script, std::size_t fail_at, int jobs,
                       std::size_t block_size) {
    scripted_source source;
    source.text = text;
    source.script = script;
    source.fail_at = fail_at < text.size() ? fail_at : std::string_view::npos;
    checking_sink sink;
    sink.source = &source;
    const parallel_lines::batch_outcome end =
        parallel_lines::run_batch_pipeline(source, sink, parallel_lines::pipeline_settings{jobs, block_size});
    if (!sink.fault.empty()) return sink.fault;

    const bool fails = source.fail_at != std::string_view::npos;
    const reading_of one = read_as_one(text.substr(0, fails ? source.fail_at : text.size()), !fails);
    if (!same_questions(sink.questions, one.questions)) {
        return "gave " + std::to_string(sink.questions.size()) + " questions where one reader completes " +
               std::to_string(one.questions.size());
    }
    const parallel_lines::reading state = one.last.state;
    const bool refused = state == parallel_lines::reading::not_a_number ||
                         state == parallel_lines::reading::not_finite ||
                         (state == parallel_lines::reading::too_few && one.last.count != 0);
    if (refused) {
        if (end.how != parallel_lines::batch_end::refused) return "not refused where one reader refuses";
        parallel_lines::text_line got, expected;
        parallel_lines::describe_failure(end.failure, got);
        parallel_lines::describe_failure(one.last, expected);
        if (got.view() != expected.view()) {
            return "refused with \"" + std::string(got.view()) + "\" where one reader says \"" +
                   std::string(expected.view()) + "\"";
        }
        if (end.offset != one.stopped) return "refused at another place";
        // The refused token's line; 0 where the input ended in a question.
        const char* const stop = text.data() + one.stopped;
        const long long line =
            parallel_lines::refuses_a_token(one.last)
                ? 1 + static_cast<long long>(parallel_lines::count_line_feeds(
                          text.data(), parallel_lines::refused_token_end(one.last, text.data(), stop)))
                : 0;
        if (end.line != line) {
            return "refused on line " + std::to_string(end.line) + " where the token is on line " +
                   std::to_string(line);
        }
        return "";
    }
    if (fails) {
        return end.how == parallel_lines::batch_end::read_error && end.error == EIO ? "" : "the read error is lost";
    }
    return end.how == parallel_lines::batch_end::ended ? "" : "did not end with the input";
}

}  // namespace source_check

#endif
