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
// A regular file is read another way: its blocks by the threads, at
// offsets (text_source::read_at).  run_from_file checks that path against
// one reader the same way, with short reads, a read that fails at a given
// byte, and a file that shrank after its size was taken; and
// answers_of/same_answers compare the answers' text and its messages,
// made by the threads into each block's own answers, with those of the
// whole text read as one piece in one thread.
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
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"
#include "writer/answer_text.hpp"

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
// with nothing to read.  With `hands`, it hands text over as a pipe does
// (text_source::hands_over): as much waits as the script says, all that is
// left now and then; a move stops part way now and then, and at the
// failing byte; the threads read a holder in short reads.
struct scripted_source final : parallel_lines::text_source {
    std::string_view text;
    std::string_view script;
    std::size_t fail_at = std::string_view::npos;  // bytes read before a read fails
    std::size_t given = 0;                         // read or handed over
    std::size_t step = 0;
    bool quiet = false;  // ready() said no: the next read comes after the wait
    bool hands = false;
    struct holder {
        std::string text;
        std::size_t read = 0;
    };
    std::vector<holder> holders;
    std::string fault;  // the pipeline handed text to a holder not yet read to its end

    std::size_t readable() const { return std::min(text.size(), fail_at) - given; }

    bool hands_over(std::size_t count) override {
        if (hands) holders.resize(count);
        return hands;
    }
    std::size_t waiting() override {
        if (quiet) return 0;
        const unsigned s = next_step();
        return s % 4 == 0 ? 0
                          : std::min<std::size_t>(readable(), s % 4 == 1 ? readable() : std::size_t{s % 64 + 1} * 8);
    }
    long long peek(char* into, std::size_t room, std::size_t at) override {
        if (at + room > readable()) return -1;
        std::copy_n(text.data() + given + at, room, into);
        return static_cast<long long>(room);
    }
    long long hand_over(std::size_t h, std::size_t bytes) override {
        holder& to = holders.at(h);
        if (to.read != to.text.size() && fault.empty()) fault = "text handed to a holder not yet read";
        std::size_t count = std::min(bytes, readable());
        if (next_step() % 8 == 5) count /= 2;  // the move stops part way
        if (count == 0) {
            errno = EIO;
            return -1;
        }
        to.text.assign(text.data() + given, count);
        to.read = 0;
        given += count;
        return static_cast<long long>(count);
    }
    long long read_handed(std::size_t h, char* into, std::size_t room) override {
        holder& from = holders.at(h);
        const std::size_t count = std::min({room, from.text.size() - from.read, from.read % 61 + 1});
        std::copy_n(from.text.data() + from.read, count, into);
        from.read += count;
        return static_cast<long long>(count);
    }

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

// The questions a run gave and how it ended, against what one reader made
// of the text (up to a failed read, where `fails`): the same questions, and
// the same refusal (message, place and line), read error or end.  Returns
// what is wrong, or "".
inline std::string against_one_reader(std::string_view text, const std::vector<parallel_lines::coordinates>& questions,
                                      const reading_of& one, const parallel_lines::batch_outcome& end, bool fails) {
    if (!same_questions(questions, one.questions)) {
        return "gave " + std::to_string(questions.size()) + " questions where one reader completes " +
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

// Runs the pipeline over `text`, read as `script` says (failing after
// fail_at bytes, where that is within the text; handing text over, with
// `hands`), on `jobs` threads with blocks of block_size bytes.  Returns
// what is wrong, or "".
inline std::string run(std::string_view text, std::string_view script, std::size_t fail_at, int jobs,
                       std::size_t block_size, bool hands = false) {
    scripted_source source;
    source.text = text;
    source.script = script;
    source.fail_at = fail_at < text.size() ? fail_at : std::string_view::npos;
    source.hands = hands;
    checking_sink sink;
    sink.source = &source;
    const parallel_lines::batch_outcome end =
        parallel_lines::run_batch_pipeline(source, sink, parallel_lines::pipeline_settings{jobs, block_size});
    if (!sink.fault.empty()) return sink.fault;
    if (!source.fault.empty()) return source.fault;

    const bool fails = source.fail_at != std::string_view::npos;
    const reading_of one = read_as_one(text.substr(0, fails ? source.fail_at : text.size()), !fails);
    return against_one_reader(text, sink.questions, one, end, fails);
}

// A regular file in memory, read at offsets by any thread: each read
// short, by a length that the offset decides (so that no state is shared);
// every read that reaches byte fail_at fails with EIO; and it may say it
// is longer than it is (it shrank after its size was taken).
struct file_source final : parallel_lines::text_source {
    std::string_view text;
    std::size_t fail_at = std::string_view::npos;
    std::size_t claimed_extra = 0;  // bytes size_to_read() claims beyond the text
    std::size_t given = 0;          // by read(), where the platform has no threads

    long long read(char* into, std::size_t room) override {
        const long long got = read_at(into, room, static_cast<long long>(given));
        if (got > 0) given += static_cast<std::size_t>(got);
        return got;
    }
    bool ready() override { return true; }
    long long size_to_read() override {
        return static_cast<long long>(text.size()) + static_cast<long long>(claimed_extra);
    }
    long long read_at(char* into, std::size_t room, long long offset) override {
        const auto at = static_cast<std::size_t>(offset);
        if (at >= text.size()) return 0;
        std::size_t count = std::min(room, text.size() - at);
        if (fail_at != std::string_view::npos && at + count > fail_at) {
            errno = EIO;
            return -1;
        }
        const std::size_t shorter = (at * 2654435761U >> 7) % 4096 + 1;  // now and then less than asked
        if (at % 3 == 0) count = std::min(count, shorter);
        std::copy_n(text.data() + at, count, into);
        return static_cast<long long>(count);
    }
};

// The questions given in order, whichever thread read them.
struct question_collector final : parallel_lines::question_sink {
    std::vector<parallel_lines::coordinates> questions;
    bool in_order = true;
    bool take(const double (*q)[8], std::size_t count, long long first) override {
        in_order = in_order && first == static_cast<long long>(questions.size()) + 1;
        for (std::size_t i = 0; i < count; ++i) {
            questions.emplace_back();
            std::copy_n(q[i], 8, questions.back().begin());
        }
        return true;
    }
};

// The pipeline over `text` as a regular file (failing at fail_at, where
// that is within it; claiming claimed_extra bytes more than it has), on
// `jobs` threads with blocks of block_size bytes, against one reader.
// Returns what is wrong, or "".
inline std::string run_from_file(std::string_view text, std::size_t fail_at, std::size_t claimed_extra, int jobs,
                                 std::size_t block_size) {
    file_source source;
    source.text = text;
    source.fail_at = fail_at < text.size() ? fail_at : std::string_view::npos;
    source.claimed_extra = claimed_extra;
    question_collector sink;
    const parallel_lines::batch_outcome end =
        parallel_lines::run_batch_pipeline(source, sink, parallel_lines::pipeline_settings{jobs, block_size});
    if (!sink.in_order) return "questions out of order";
    const bool fails = source.fail_at != std::string_view::npos;
    const reading_of one = read_as_one(text, true);
    if (fails) {
        // The block that holds the failing byte is lost whole, and the one
        // before it where the end of that block was looked for there: every
        // question before those, and none that is not one reader's.
        const std::size_t sure = fail_at > 2 * block_size ? fail_at - 2 * block_size : 0;
        const std::size_t before = read_as_one(text.substr(0, sure), false).questions.size();
        const bool prefix =
            sink.questions.size() <= one.questions.size() &&
            same_questions(
                sink.questions,
                {one.questions.begin(), one.questions.begin() + static_cast<std::ptrdiff_t>(sink.questions.size())});
        if (!prefix) return "a read error gave questions one reader does not read";
        if (sink.questions.size() < before) return "a read error lost questions read before it";
        if (end.how == parallel_lines::batch_end::refused) return "";  // a refusal before the failing block
        return end.how == parallel_lines::batch_end::read_error && end.error == EIO ? "" : "the read error is lost";
    }
    return against_one_reader(text, sink.questions, one, end, false);
}

// The answers' text as --batch writes it, each message in its place, as
// one transcript: what the program's two streams, read together, say.
struct transcript_sink final : parallel_lines::answering_sink {
    explicit transcript_sink(const parallel_lines::answer_settings& settings) : answering_sink(settings) {}
    std::string said;
    bool emit(const parallel_lines::answer_text& text) override {
        std::size_t done = 0;
        for (const parallel_lines::answer_note& note : text.notes) {
            said.append(text.data() + done, note.offset - done);
            done = note.offset;
            said += '[';
            said += note.message.view();
            said += note.stops ? "; stop]\n" : "]\n";
            if (note.stops) return false;
        }
        said.append(text.data() + done, text.size() - done);
        return true;
    }
};

// How a batch is read and answered.
struct answer_way {
    int jobs = 1;
    std::size_t block_size = std::size_t{1} << 30;  // the whole text one block
    bool from_file = false;                         // a regular file, read at offsets; else text in memory
    char separator = '\0';
    bool keep_going = false;
    bool explain = false;
};

// The transcript of `text` read and answered `way`, its outcome after it.
inline std::string answers_of(std::string_view text, const answer_way& way) {
    parallel_lines::answer_settings answering;
    answering.kernel = &parallel_lines::active_kernel();
    answering.keep_going = way.keep_going;
    answering.explain = way.explain;
    transcript_sink sink(answering);
    parallel_lines::pipeline_settings settings{way.jobs, way.block_size};
    settings.separator = way.separator;
    settings.keep_going = way.keep_going;
    parallel_lines::batch_outcome end;
    if (way.from_file) {
        file_source source;
        source.text = text;
        end = parallel_lines::run_batch_pipeline(source, sink, settings);
    } else {
        end = parallel_lines::run_batch_pipeline(text.data(), text.data() + text.size(), sink, settings);
    }
    parallel_lines::text_line refusal;
    if (end.how == parallel_lines::batch_end::refused) parallel_lines::describe_batch_refusal(end, false, refusal);
    return sink.said + "(end " + std::to_string(static_cast<int>(end.how)) + ": " + std::string(refusal.view()) + ")";
}

// The answers `way` gives against the whole text answered in one piece in
// one thread: "" where they are the same bytes.
inline std::string same_answers(std::string_view text, const answer_way& way) {
    answer_way one = way;
    one.jobs = 1;
    one.block_size = std::size_t{1} << 30;
    one.from_file = false;
    const std::string expected = answers_of(text, one);
    const std::string got = answers_of(text, way);
    if (got == expected) return "";
    const auto at = static_cast<std::size_t>(
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin());
    return "answers differ at byte " + std::to_string(at) + ": \"" + got.substr(at, 60) +
           "\" where one reader's are \"" + expected.substr(at, 60) + "\"";
}

}  // namespace source_check

#endif
