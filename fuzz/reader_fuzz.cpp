// Fuzz target for the reader: arbitrary bytes as standard input.
//
// The first byte chooses the size of the pieces the rest is fed in, so that
// numbers are cut at every place.  The input lies in a buffer of exactly its
// size, so AddressSanitizer catches any read past it.  The reader must stop
// inside each piece, give a one-line message for every failure, and, when it
// accepts eight numbers, each must be bit for bit what strtod reads from the
// same text.  Read as a batch, question after question, each question must
// read as it does alone from where it starts, in one piece; and read by the
// batch pipeline, cut into blocks of the piece's size (on two threads for
// half the inputs), the questions and the refusal must be the same.  Fed
// as standard input feeds it, with short reads, interrupted reads, moments
// with nothing to read and, for a third of the inputs, a read that fails
// after an exact number of bytes (the input's own bytes make the script),
// the pipeline must give every question as soon as one reader has it, and
// end as one reader does (tests/source_pipeline_check.hpp), its text read
// by the calling thread or handed over to the threads; read as a
// regular file, by the threads at offsets, the same; and its answers' text
// and messages, made by the threads, those of the text answered in one
// piece, kept going past refusals or not, text or records.  Read as
// records, in two stages, every line must read as it does alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"
#include "records_check.hpp"
#include "source_pipeline_check.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    (void)std::fprintf(stderr, "reader_fuzz: %s\n  input: %s\n", what, text.c_str());
    std::abort();
}

struct outcome {
    parallel_lines::reading state;
    parallel_lines::coordinates values;
    std::size_t end;  // where the question's text ends
    std::string message;
};

outcome finish(const parallel_lines::reader& r, std::size_t end) {
    outcome o{r.state, r.values, end, ""};
    if (r.state != parallel_lines::reading::complete) {
        parallel_lines::text_line line;
        parallel_lines::describe_failure(r, line);
        o.message = line.view();
    }
    return o;
}

// The questions of input, read one after another by one reader fed in
// pieces of the given size; the last is the one that did not complete.
std::vector<outcome> read_batch(const std::vector<char>& input, std::size_t piece) {
    std::vector<outcome> questions;
    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    std::size_t position = 0;
    std::size_t piece_end = 0;
    for (;;) {
        if (position == piece_end) {
            if (piece_end == input.size()) {
                parallel_lines::finish_reading(r);
            } else {
                piece_end = std::min(piece_end + piece, input.size());
            }
        }
        if (r.state == parallel_lines::reading::in_progress) {
            const char* stop = parallel_lines::read_numbers(r, input.data() + position, input.data() + piece_end);
            position = static_cast<std::size_t>(stop - input.data());
            if (r.state == parallel_lines::reading::in_progress) continue;
        }
        questions.push_back(finish(r, position));
        if (r.state != parallel_lines::reading::complete) return questions;
        parallel_lines::next_question(r);
    }
}

// One question alone, read from `start` in one piece.  Past the start of
// the input, a byte-order mark is not skipped, as in a batch.
outcome read_alone(const std::vector<char>& input, std::size_t start) {
    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    if (start > 0) r.mark_matched = -1;
    const char* stop = parallel_lines::read_numbers(r, input.data() + start, input.data() + input.size());
    parallel_lines::finish_reading(r);
    return finish(r, static_cast<std::size_t>(stop - input.data()));
}

// The batch read by the pipeline must be the batch read by one reader.
void check_pipeline(const std::vector<char>& input, const std::vector<outcome>& batch, std::size_t piece, int jobs,
                    const std::string& shown) {
    source_check::question_collector collected;
    const parallel_lines::pipeline_settings settings{jobs, piece};
    const parallel_lines::batch_outcome end =
        parallel_lines::run_batch_pipeline(input.data(), input.data() + input.size(), collected, settings);
    if (!collected.in_order) fail("the pipeline gave questions out of order", shown);
    const std::size_t complete = batch.size() - 1;
    const auto& questions = collected.questions;
    bool same = questions.size() == complete;
    for (std::size_t k = 0; same && k < complete; ++k) {
        for (std::size_t i = 0; same && i < 8; ++i) same = check::same_bits(questions[k][i], batch[k].values[i]);
    }
    const outcome& last = batch.back();
    if (end.how == parallel_lines::batch_end::refused) {
        parallel_lines::text_line line;
        parallel_lines::describe_failure(end.failure, line);
        same = same && end.question == static_cast<long long>(batch.size()) && line.view() == last.message &&
               end.offset == last.end;
    } else {
        // Ended between questions: the one reader ran out with no number read.
        same = same && end.how == parallel_lines::batch_end::ended && last.state == parallel_lines::reading::too_few &&
               last.message == "expected 8 numbers, the input ended after 0";
    }
    if (!same) fail("the pipeline reads the batch differently", shown);
}

}  // namespace

// The input as records (its first byte's choice of separator), read in two
// stages by read_record_lines, a few questions a call, against each line
// read alone by read_record: the same numbers, lines and refusal.
void check_records(const std::vector<char>& input, char separator, std::size_t room, const std::string& shown) {
    const std::string_view text(input.data(), input.size());
    if (!records_check::in_two_stages(text, separator, room).same_as(records_check::line_by_line(text, separator))) {
        fail("records read in two stages differ from the lines read alone", shown);
    }
}

// The input as records through the pipeline, in memory of exactly its
// size, in blocks of `block` bytes on `jobs` threads: the numbers, lines and
// refusal of the lines read alone.
void check_piped_records(const std::vector<char>& input, char separator, std::size_t block, int jobs,
                         const std::string& shown) {
    const std::string_view text(input.data(), input.size());
    if (!records_check::through_pipeline(text, separator, jobs, block)
             .same_as(records_check::line_by_line(text, separator))) {
        fail("records through the pipeline differ from the lines read alone", shown);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::vector<char> input(data + 1, data + size);
    const std::string shown(input.begin(), input.end());

    // Question after question, as --batch reads them.
    const std::vector<outcome> batch = read_batch(input, piece);
    std::size_t start = 0;
    for (std::size_t k = 0; k < batch.size(); ++k) {
        const outcome alone = read_alone(input, start);
        const outcome& got = batch[k];
        bool same = got.state == alone.state && got.message == alone.message &&
                    (got.state != parallel_lines::reading::complete || got.end == alone.end);
        for (std::size_t i = 0; same && got.state == parallel_lines::reading::complete && i < 8; ++i) {
            same = check::same_bits(got.values[i], alone.values[i]);
        }
        if (!same)
            fail("a question of a batch reads differently alone", shown + " -> question " + std::to_string(k + 1));
        start = got.end;
    }
    check_pipeline(input, batch, piece, data[0] / 16 % 2 + 1, shown);
    check_records(input, ",;|\t"[data[0] % 4], piece, shown);
    // Blocks around the reading loops' reach (160 bytes ahead; the loop of
    // plain records about 480), so that the vector loops meet block edges.
    static constexpr std::size_t near_reach[] = {96, 97, 159, 160, 161, 255, 479, 481, 1000, 4095};
    const std::size_t block = near_reach[data[0] % std::size(near_reach)];
    check_pipeline(input, batch, block, data[0] / 16 % 2 + 1, shown);
    check_piped_records(input, ",;|\t"[data[0] / 4 % 4], block, data[0] / 16 % 3 + 1, shown);
    {
        const std::string_view text(input.data(), input.size());
        const std::size_t fail_at = data[0] / 32 % 3 == 0 ? static_cast<std::size_t>(data[size - 1]) % (size) : size;
        const std::string fault = source_check::run(text, text, fail_at, data[0] / 16 % 2 + 1, piece);
        if (!fault.empty()) fail(("the pipeline fed as standard input: " + fault).c_str(), shown);
        // The same, its text handed over to the threads as a pipe's is.
        const std::string handed = source_check::run(text, text, fail_at, 2, piece, true);
        if (!handed.empty()) fail(("the pipeline handed a pipe's text: " + handed).c_str(), shown);
        // As a regular file, its blocks read by the threads at offsets,
        // failing at a byte or shrunk; and its answers' text, made in the
        // threads' own answers, against the text answered in one piece.
        const std::size_t claimed = data[0] / 64 == 1 ? piece : 0;
        const std::string from_file = source_check::run_from_file(text, fail_at, claimed, data[0] / 16 % 3 + 1, piece);
        if (!from_file.empty()) fail(("the pipeline reading a file: " + from_file).c_str(), shown);
        source_check::answer_way way;
        way.jobs = data[0] / 16 % 3 + 1;
        way.block_size = data[0] % 2 == 0 ? piece : block;
        way.from_file = data[0] / 8 % 2 == 0;
        way.keep_going = data[0] / 4 % 2 == 0;
        way.separator = data[0] / 128 == 1 ? ",;|\t"[data[0] % 4] : '\0';
        const std::string answers = source_check::same_answers(text, way);
        if (!answers.empty()) fail(("the pipeline's answers: " + answers).c_str(), shown);
    }

    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    std::size_t consumed = 0;
    for (std::size_t from = 0; from < input.size() && r.state == parallel_lines::reading::in_progress;) {
        const std::size_t to = from + piece < input.size() ? from + piece : input.size();
        const char* begin = input.data() + from;
        const char* stop = parallel_lines::read_numbers(r, begin, input.data() + to);
        if (stop < begin || stop > input.data() + to) fail("stopped outside its piece", shown);
        consumed += static_cast<std::size_t>(stop - begin);
        from = to;
    }
    parallel_lines::finish_reading(r);

    if (r.state != parallel_lines::reading::complete) {
        parallel_lines::text_line line;
        parallel_lines::describe_failure(r, line);
        const std::string message(line.view());
        if (message.empty() || message.find('\n') != std::string::npos) fail("bad message", shown + " -> " + message);
        return 0;
    }

    const std::string text(input.data(), consumed);
    // strtod knows nothing of the byte-order mark that the reader skips.
    const char* p = text.c_str() + (text.starts_with("\xef\xbb\xbf") ? 3 : 0);
    for (std::size_t i = 0; i < 8; ++i) {
        char* end = nullptr;
        const double expected = std::strtod(p, &end);
        if (end == p || !check::same_bits(expected, r.values[i])) {
            fail("differs from strtod", shown + " -> number " + std::to_string(i + 1) + " read as " +
                                            check::hex(r.values[i]) + ", strtod " + check::hex(expected));
        }
        p = end;
    }
    return 0;
}
