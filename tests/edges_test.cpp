// The edges of the reader and the pipeline that the other tests do not
// reach:
//
//   - text that ends at an unreadable page (a guard page right after its
//     last byte), for every loop of the structure finder this process runs
//     (CTest runs it once per finder): not a byte past the end is read, and
//     the result is that of the same text with readable bytes after it;
//   - records of every shape the loops of plain and usual records treat
//     apart (every class of byte where a field or a line ends, a
//     byte-order mark, an exponent cut short, long runs of blanks), long
//     enough for those loops to take them, read in two stages, and through
//     the pipeline with blocks around the loops' reach, against each line
//     read alone: the same numbers, lines and refusal, past the first block;
//   - a byte-order mark before a blank first line of records;
//   - a worker that fails to allocate: the caller gets std::bad_alloc after
//     the sink has every question before the block, never std::terminate;
//   - the reader under flush-to-zero, denormals-are-zero and an unmasked
//     inexact exception (x86-64): the same numbers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if defined(__unix__) && !defined(__wasi__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "check.hpp"
#include "failing_allocator.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"
#include "reader/record_reader.hpp"
#include "reader/structure/text_structure.hpp"
#include "records_check.hpp"
#include "source_pipeline_check.hpp"

namespace {

// ---- Text that ends where memory does ----------------------------------------

// A copy of text whose last byte is the last before a page that cannot be
// read, where the platform can say so; elsewhere a heap block of exactly its
// size (which the sanitizers watch).
class guarded_text {
  public:
    explicit guarded_text(std::string_view text) : size_(text.size()) {
#if defined(__unix__) && !defined(__wasi__)
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        mapped_ = (size_ + page - 1) / page * page + page;
        void* const m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<char*>(m);
        (void)mprotect(base_ + mapped_ - page, page, PROT_NONE);
        data_ = base_ + mapped_ - page - size_;
#else
        base_ = static_cast<char*>(std::malloc(size_ == 0 ? 1 : size_));
        data_ = base_;
#endif
        std::memcpy(data_, text.data(), size_);
    }
    guarded_text(const guarded_text&) = delete;
    guarded_text& operator=(const guarded_text&) = delete;
    ~guarded_text() {
#if defined(__unix__) && !defined(__wasi__)
        (void)munmap(base_, mapped_);
#else
        std::free(base_);
#endif
    }
    std::string_view view() const { return {data_, size_}; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }

  private:
    std::size_t size_;
    char* base_ = nullptr;
    char* data_ = nullptr;
#if defined(__unix__) && !defined(__wasi__)
    std::size_t mapped_ = 0;
#endif
};

// ---- Records of every shape ---------------------------------------------------

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text.substr(0, 300)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\') {
            out += c;
        } else {
            char hex[8];
            (void)std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out + (text.size() > 300 ? "\"..." : "\"");
}

// Records at the end of readable memory, and through the pipeline with
// blocks around the loops' reach, against each line read alone.
void records_of_every_shape() {
    std::mt19937_64 rng(50);
    int texts = 0;
    for (int round = 0; round < 1500; ++round) {
        const char separator = ",;|\t"[round % 4];
        const std::string text = records_check::generated_records(rng, separator);
        const records_check::records_read expected = records_check::line_by_line(text, separator);
        const guarded_text guarded(text);
        const std::string what = " of " + quoted(text) + ", separator " + std::to_string(static_cast<int>(separator));
        EXPECT(records_check::in_two_stages(guarded.view(), separator, 1000).same_as(expected),
               "records in two stages, ending at a guard page," + what);
        EXPECT(records_check::in_two_stages(guarded.view(), separator, 3).same_as(expected),
               "records in two stages, three a call, ending at a guard page," + what);
        static const std::size_t blocks[] = {96, 97, 160, 161, 255, 480, 481, 1000, 4096};
        const std::size_t block = blocks[static_cast<std::size_t>(round) % std::size(blocks)];
        const int jobs = 1 + round % 3;
        const records_check::records_read piped =
            records_check::through_pipeline(guarded.view(), separator, jobs, block);
        EXPECT(piped.same_as(expected), "records through the pipeline, " + std::to_string(jobs) +
                                            " threads, blocks of " + std::to_string(block) + ": " +
                                            std::to_string(piped.lines.size()) + " questions, " + quoted(piped.why) +
                                            "; line by line " + std::to_string(expected.lines.size()) + ", " +
                                            quoted(expected.why) + what);
        ++texts;
    }
    // The shape that read a byte past the end: a field, blanks beyond the
    // conversion's reach, and the separator as the text's last byte.
    for (const char separator : {',', ';', '|', '\t'}) {
        for (std::size_t blanks = 90; blanks <= 260; blanks += 17) {
            const std::string sep(1, separator);
            std::string text;
            for (int i = 1; i <= 7; ++i) text += std::to_string(i) + sep;
            text.pop_back();
            text += std::string(blanks, ' ') + sep;
            const guarded_text guarded(text);
            const records_check::records_read expected = records_check::line_by_line(text, separator);
            EXPECT(records_check::in_two_stages(guarded.view(), separator, 1000).same_as(expected),
                   "seven fields, " + std::to_string(blanks) + " blanks and a separator at the end of memory");
            EXPECT(records_check::through_pipeline(guarded.view(), separator, 1, 1 << 20).same_as(expected),
                   "the same through the pipeline");
        }
    }
    (void)std::printf("  %d record texts at a guard page, in two stages and through the pipeline\n", texts);
}

// ---- Text at the end of readable memory ----------------------------------------

class text_sink : public parallel_lines::question_sink {
  public:
    bool take(const double (*questions)[8], std::size_t count, long long /*first*/) override {
        for (std::size_t i = 0; i < count; ++i) {
            parallel_lines::coordinates c;
            std::memcpy(c.data(), questions[i], sizeof c);
            got.push_back(c);
        }
        return true;
    }
    std::vector<parallel_lines::coordinates> got;
};

std::string generated_text(std::mt19937_64& rng) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    static const char* const tokens[] = {
        "0",      "-12", "345678", "0.5", "-1.25e-3", "6.02214076e23", "0x1.8p1", "1e", "99999999999999999999999",
        "5e-324", ".5",  "3."};
    static const char* const spaces[] = {" ", "  ", "\t", "\n", "\r\n", " \n", "\v"};
    std::string text;
    for (std::size_t i = 8 * (1 + pick(30)) - pick(2); i > 0; --i) {
        text += tokens[pick(std::size(tokens))];
        text += spaces[pick(std::size(spaces))];
    }
    if (pick(2) == 0) text += std::string(pick(200), ' ');
    if (pick(2) == 0) text.pop_back();
    return text;
}

void text_at_a_guard_page() {
    std::mt19937_64 rng(51);
    for (int round = 0; round < 1500; ++round) {
        const std::string text = generated_text(rng);
        const source_check::reading_of one = source_check::read_as_one(text, true);
        // read_questions leaves the last number to the end of the input.
        const source_check::reading_of unfinished = source_check::read_as_one(text, false);
        const guarded_text guarded(text);
        // read_questions alone, at the end of memory.
        parallel_lines::reader r;
        parallel_lines::start_reading(r);
        std::vector<double> room(std::size_t{8} * 400);
        const char* p = guarded.begin();
        const std::size_t count =
            parallel_lines::read_questions(r, p, guarded.end(), reinterpret_cast<double(*)[8]>(room.data()), 400);
        bool same = count == unfinished.questions.size();
        for (std::size_t i = 0; same && i < count; ++i) {
            for (std::size_t k = 0; k < 8; ++k) {
                same = same && check::same_bits(room[8 * i + k], unfinished.questions[i][k]);
            }
        }
        EXPECT(same, "read_questions at a guard page: " + std::to_string(count) + " questions of " + quoted(text));
        // The pipeline, with blocks around the loops' reach.
        static const std::size_t blocks[] = {96, 97, 160, 161, 255, 480, 481, 1000, 4096};
        text_sink sink;
        parallel_lines::pipeline_settings settings;
        settings.jobs = 1 + round % 3;
        settings.block_size = blocks[static_cast<std::size_t>(round) % std::size(blocks)];
        (void)parallel_lines::run_batch_pipeline(guarded.begin(), guarded.end(), sink, settings);
        EXPECT(source_check::same_questions(sink.got, one.questions),
               "text through the pipeline at a guard page, blocks of " + std::to_string(settings.block_size) + ": " +
                   std::to_string(sink.got.size()) + " questions, one reader " + std::to_string(one.questions.size()) +
                   ", of " + quoted(text));
    }
}

// ---- Keeping going past refusals -------------------------------------------------

// What the pipeline tells a sink, in order: each question's bits, and each
// refusal's number and message.
class event_sink : public parallel_lines::question_sink {
  public:
    bool take(const double (*questions)[8], std::size_t count, long long first) override {
        for (std::size_t i = 0; i < count; ++i) {
            std::string line = "q";
            line += std::to_string(first + static_cast<long long>(i));
            for (int k = 0; k < 8; ++k) {
                line += ' ';
                line += check::hex(questions[i][k]);
            }
            if (lines_ != nullptr) line += " line " + std::to_string(lines_[i]);
            events.push_back(line);
        }
        return true;
    }
    void number_lines(const long long* lines) override { lines_ = lines; }
    void refused(long long question, long long /*line*/, const parallel_lines::text_line& message) override {
        events.push_back("refused " + std::to_string(question) + ": " + std::string(message.view()));
    }
    std::vector<std::string> events;

  private:
    const long long* lines_ = nullptr;
};

std::vector<std::string> kept_going(std::string_view text, char separator, int jobs, std::size_t block) {
    event_sink sink;
    parallel_lines::pipeline_settings settings;
    settings.jobs = jobs;
    settings.block_size = block;
    settings.separator = separator;
    settings.keep_going = true;
    const parallel_lines::batch_outcome end =
        parallel_lines::run_batch_pipeline(text.data(), text.data() + text.size(), sink, settings);
    sink.events.push_back(end.how == parallel_lines::batch_end::ended ? "ended" : "not ended");
    return sink.events;
}

// Past refusals, the pipeline tells the same questions and refusals, in the
// same order, whatever the threads and blocks: text with refused tokens
// anywhere, and records of every shape.
void keeping_going_past_refusals() {
    std::mt19937_64 rng(53);
    static const std::size_t blocks[] = {1, 7, 64, 96, 161, 481, 4096};
    for (int round = 0; round < 600; ++round) {
        const char separator = round % 2 == 0 ? '\0' : ",;|\t"[(round / 2) % 4];
        const std::string text =
            separator == '\0' ? generated_text(rng) + "x 1e999 " : records_check::generated_records(rng, separator);
        const guarded_text guarded(text);
        const std::vector<std::string> reference = kept_going(guarded.view(), separator, 1, 1 << 20);
        const std::size_t block = blocks[static_cast<std::size_t>(round) % std::size(blocks)];
        const int jobs = 1 + round % 3;
        const std::vector<std::string> got = kept_going(guarded.view(), separator, jobs, block);
        std::size_t differ = 0;
        while (differ < got.size() && differ < reference.size() && got[differ] == reference[differ]) ++differ;
        EXPECT(got == reference, "keeping going, " + std::to_string(jobs) + " threads, blocks of " +
                                     std::to_string(block) + ", of " + quoted(text) + ": first difference at event " +
                                     std::to_string(differ) + ": " + (differ < got.size() ? got[differ] : "none") +
                                     " against " + (differ < reference.size() ? reference[differ] : "none"));
        // Every refusal is told before its question comes.
        bool before = true;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (reference[i].rfind("refused ", 0) != 0) continue;
            const std::string number = reference[i].substr(8, reference[i].find(':') - 8);
            before = before && i + 1 < reference.size() && reference[i + 1].rfind("q" + number + " ", 0) == 0;
        }
        EXPECT(before, "each refusal told just before its question, in " + quoted(text));
    }
}

// ---- A byte-order mark before a blank line --------------------------------------

void mark_before_a_blank_line() {
    struct case_of {
        const char* text;
        std::size_t questions;
        const char* why;  // "" for none
    };
    static const case_of cases[] = {
        {"\xef\xbb\xbf\n0,0,3,1,0,0,6,2\n", 1, ""},
        {"\xef\xbb\xbf\r\n0,0,3,1,0,0,6,2\n", 1, ""},
        {"\xef\xbb\xbf \n0,0,3,1,0,0,6,2\n", 1, ""},
        {"\xef\xbb\xbf\n", 0, ""},
        {"\xef\xbb\xbf", 0, ""},
        {"\xef\xbb\xbf\n\n1,2,3,4,5,6,7,x\n", 0, "line 2: number 8 (y4): \"x\" is not a number"},
        {"\xef\xbb\xbf"
         "0,0,3,1,0,0,6,2\n",
         1, ""},
        // Only before the first line.
        {"\n\xef\xbb\xbf\n0,0,3,1,0,0,6,2\n", 0, "line 1: expected 8 numbers separated by ',', found 1 field"},
    };
    for (const case_of& c : cases) {
        const std::string text = c.text;
        for (const char separator : {',', ';'}) {
            std::string t = text;
            std::replace(t.begin(), t.end(), ',', separator);
            std::string why = c.why;
            if (const std::size_t at = why.find("','"); at != std::string::npos) why[at + 1] = separator;
            const records_check::records_read expected = records_check::line_by_line(t, separator);
            EXPECT(expected.lines.size() == c.questions && expected.why == why,
                   "line by line, " + quoted(t) + ": " + std::to_string(expected.lines.size()) + " questions, " +
                       quoted(expected.why));
            for (const int jobs : {1, 2}) {
                const records_check::records_read piped = records_check::through_pipeline(t, separator, jobs, 64);
                EXPECT(piped.same_as(expected), "through the pipeline, " + quoted(t) + ": " + quoted(piped.why));
            }
        }
    }
}

// ---- A worker that cannot allocate ---------------------------------------------

void worker_out_of_memory() {
#if defined(__cpp_exceptions)
    if (!parallel_lines::pipeline_threads) return;
    // Hexadecimal fields go to the full reader a line at a time, which
    // gathers the line in a string: an allocation in the worker.
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        // Longer than any standard library keeps in the string itself.
        text += "0x1.0000000000000p" + std::to_string(i % 50) + ",0,3,1,0,0,6,2\n";
    }
    const records_check::records_read all = records_check::through_pipeline(text, ',', 1, 1 << 16);
    EXPECT(all.lines.size() == 20000 && all.why.empty(), "20,000 hexadecimal records read without a failure");
    records_check::pipeline_records sink;
    parallel_lines::pipeline_settings settings;
    settings.jobs = 2;
    settings.block_size = 1 << 16;
    settings.separator = ',';
    bool thrown = false;
    failing_allocator::fail_off_this_thread();
    try {
        (void)parallel_lines::run_batch_pipeline(text.data(), text.data() + text.size(), sink, settings);
    } catch (const std::bad_alloc&) {
        thrown = true;
    }
    failing_allocator::succeed();
    EXPECT(thrown, "a worker's failed allocation reaches the caller as std::bad_alloc");
    // What the sink has is the questions of the blocks before, in order.
    const records_check::records_read& got = sink.got;
    bool prefix = got.numbers.size() <= all.numbers.size() && got.lines.size() < all.lines.size();
    for (std::size_t i = 0; prefix && i < got.lines.size(); ++i) prefix = got.lines[i] == all.lines[i];
    for (std::size_t i = 0; prefix && i < got.numbers.size(); ++i) {
        prefix = check::same_bits(got.numbers[i], all.numbers[i]);
    }
    EXPECT(prefix, "the sink holds the questions before the failed block, in order: " +
                       std::to_string(got.lines.size()) + " of " + std::to_string(all.lines.size()));
#endif
}

// ---- The reader in another floating-point environment ------------------------------

void reader_in_other_environments() {
#if defined(__x86_64__) || defined(_M_X64)
    std::mt19937_64 rng(52);
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        char number[40];
        const double x = std::bit_cast<double>(rng());
        if (x != x || x - x != 0) continue;  // finite only
        (void)std::snprintf(number, sizeof number, i % 3 == 0 ? "%.17g" : i % 3 == 1 ? "%.6e" : "%a", x);
        text += number;
        text += i % 8 == 7 ? "\n" : " ";
    }
    text += "5e-324 2.2250738585072011e-308 1e-310 0.1 0.2 0.3 4.9406564584124654e-324 1\n";
    const source_check::reading_of expected = source_check::read_as_one(text, true);
    constexpr unsigned flush_to_zero = 0x8000, denormals_are_zero = 0x0040, inexact_mask = 0x1000;
    for (const unsigned change : {flush_to_zero | denormals_are_zero, inexact_mask}) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(change == inexact_mask ? saved & ~inexact_mask : saved | change);
        parallel_lines::reader r;
        parallel_lines::start_reading(r);
        std::vector<double> room(std::size_t{8} * 1000);
        const char* p = text.data();
        const std::size_t count = parallel_lines::read_questions(r, p, text.data() + text.size(),
                                                                 reinterpret_cast<double(*)[8]>(room.data()), 1000);
        text_sink sink;
        parallel_lines::pipeline_settings settings;
        settings.jobs = 2;
        settings.block_size = 4096;
        (void)parallel_lines::run_batch_pipeline(text.data(), text.data() + text.size(), sink, settings);
        _mm_setcsr(saved);
        bool same = count == expected.questions.size();
        for (std::size_t i = 0; same && i < count; ++i) {
            for (std::size_t k = 0; k < 8; ++k)
                same = same && check::same_bits(room[8 * i + k], expected.questions[i][k]);
        }
        const char* const name = change == inexact_mask ? "inexact unmasked" : "flush-to-zero and denormals-are-zero";
        EXPECT(same, std::string("read_questions with ") + name);
        // The pipeline's workers start with their own environment; the
        // calling thread's read the first block.
        EXPECT(source_check::same_questions(sink.got, expected.questions), std::string("the pipeline with ") + name);
    }
#endif
}

}  // namespace

int main() {
    (void)std::printf("edges: the structure finder %s\n", parallel_lines::active_finder().name);
    records_of_every_shape();
    text_at_a_guard_page();
    keeping_going_past_refusals();
    mark_before_a_blank_line();
    worker_out_of_memory();
    reader_in_other_environments();
    return check::finish("edges");
}
