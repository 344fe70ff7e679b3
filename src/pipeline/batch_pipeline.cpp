// The batch pipeline (batch_pipeline.hpp): blocks of text cut at white
// space, or at line feeds for records, read by a pool of threads and joined
// in input order.  It relies on the readers (full_scanner.cpp,
// text_reading.cpp, record_reader.cpp) doing no I/O and keeping no state
// between blocks, and on the source and sink it is given for everything
// else.
#include "pipeline/batch_pipeline.hpp"

#include "reader/record_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef PARALLEL_LINES_THREADS
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#include <sys/mman.h>
#endif

namespace parallel_lines {

void describe_batch_refusal(const batch_outcome& end, bool header, text_line& line, const option_spelling& spelling) {
    const bool records = end.why.size != 0;  // a record, or the header
    if (records) {
        name_question(end.question, end.line, line);
        line << end.why.view();
    } else {
        describe_refused_question(end.question, end.line, end.failure, line);
    }
    // The hint that points the right way, where one does.
    const token_look look = records ? end.look : look_of_refused_token(end.failure);
    if (look.kind == token_look::quoted_number) {
        line << " (quotes are not read: write the numbers without them)";
    } else if (look.kind == token_look::separated_numbers && !records) {
        line << " (numbers separated by '" << std::string_view(&look.separator, 1) << "' are read with "
             << spelling.separator_before << std::string_view(&look.separator, 1) << spelling.separator_after << ")";
    } else if (may_be_a_header(end, header) && (records || (look.kind == token_look::word && end.failure.count == 0))) {
        line << " (" << spelling.header << " skips a header line)";
    }
}

int available_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
#endif
#ifdef PARALLEL_LINES_THREADS
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
#else
    return 1;
#endif
}

namespace {

bool is_space(char c) { return is_white_space(static_cast<unsigned char>(c)); }

const char* first_space(const char* begin, const char* end) { return std::find_if(begin, end, is_space); }

// The last white space in [begin, end), or end when there is none.
const char* last_space(const char* begin, const char* end) {
    for (const char* p = end; p != begin;) {
        if (is_space(*--p)) return p;
    }
    return end;
}

// The last line feed in [begin, end), or end when there is none.
const char* last_line_feed(const char* begin, const char* end) {
    for (const char* p = end; p != begin;) {
        if (*--p == '\n') return p;
    }
    return end;
}

// Memory for a block, which keeps it for the whole run: a thread reads
// the text of 1 MiB blocks in a few milliseconds, and on a virtual machine
// each fresh small page costs about as much as reading several kilobytes
// of text (11 to 12 us a page measured on one).
// On Linux the memory is therefore mapped in huge pages where the system
// allows (a hint: without it, small pages), aligned so that a block's text
// and the numbers read from it take one or two of them.
class block_memory {
  public:
    block_memory() = default;
    block_memory(const block_memory&) = delete;
    block_memory& operator=(const block_memory&) = delete;
    ~block_memory() { release(); }

    // At least `bytes` bytes, given once; throws std::bad_alloc.
    void* get(std::size_t bytes) {
        if (data_ != nullptr) return data_;
#if defined(__linux__)
        constexpr std::size_t huge = std::size_t{2} << 20;
        if (bytes >= huge) {
            const std::size_t size = (bytes + huge - 1) / huge * huge;
            void* const mapped = mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) throw std::bad_alloc();
            // Keep the `size` bytes from the first multiple of `huge`; give
            // back what lies before and after them.
            auto* const start = static_cast<char*>(mapped);
            const std::size_t before = (huge - reinterpret_cast<std::uintptr_t>(start) % huge) % huge;
            if (before != 0) (void)munmap(start, before);
            (void)munmap(start + before + size, huge - before);
            (void)madvise(start + before, size, MADV_HUGEPAGE);
            data_ = start + before;
            mapped_ = size;
            return data_;
        }
#endif
        data_ = ::operator new(bytes);
        return data_;
    }

  private:
    void release() {
        if (data_ == nullptr) return;
#if defined(__linux__)
        if (mapped_ != 0) {
            (void)munmap(data_, mapped_);
            return;
        }
#endif
        ::operator delete(data_);
    }

    void* data_ = nullptr;
#if defined(__linux__)
    std::size_t mapped_ = 0;  // bytes mapped, where it is mapped
#endif
};

// Numbers read from text, in a buffer of a fixed size.  A number takes a
// byte and ends at white space or a sign, which begins the next one, so n
// bytes of text hold at most n / 2 + 1 numbers; a question's worth more
// leaves the question readers room for their whole-question stores.
struct number_list {
    double* data = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;

    static std::size_t capacity_for(std::size_t text_bytes) { return text_bytes / 2 + 1 + 16; }
    // Room for whole questions after the numbers so far.
    using question_numbers = double[8];
    question_numbers* questions() const { return reinterpret_cast<question_numbers*>(data + count); }
    std::size_t question_room() const { return (capacity - count) / 8; }
    void add(const double* numbers, std::size_t n) {
        std::copy_n(numbers, n, data + count);
        count += n;
    }
};

// Reads [begin, end) with r, appending to `numbers` every number read, in
// order: at the end of the piece, r holds none, only the token it may be
// in the middle of, which the next piece goes on with (unless ends_text,
// when the end of the piece completes it).  Questions are counted where
// the numbers are joined, not here.  Returns where reading stopped.
const char* read_piece(reader& r, const char* begin, const char* end, bool ends_text, number_list& numbers) {
    const char* p = begin;
    for (;;) {
        // Whole questions straight into the list: there is room for every
        // number the piece can hold.
        const std::size_t count = read_questions(r, p, end, numbers.questions(), numbers.question_room());
        numbers.count += 8 * count;
        if (r.state == reading::in_progress && p != end) continue;
        if (r.state == reading::in_progress && ends_text) finish_reading(r);
        if (r.state != reading::complete) break;
        numbers.add(r.values.data(), 8);
        next_question(r);
    }
    numbers.add(r.values.data(), static_cast<std::size_t>(r.count));
    if (r.state == reading::in_progress) r.count = 0;
    return p;
}

// The line feeds of the piece [begin, end) that r read, stopping at
// `stopped`: up to the token it refuses, or all of them.
std::size_t line_feeds_read(const reader& r, const char* begin, const char* stopped, const char* end) {
    return count_line_feeds(begin, refuses_a_token(r) ? refused_token_end(r, begin, stopped) : end);
}

// With keep_going: a refusal inside a block, which reading went past.
struct refusal_note {
    std::size_t at = 0;          // text: the refused number's place among the block's numbers; records: the question's
    std::size_t line_feeds = 0;  // in the block before the refused token or line
    reader stop{};               // text: where and why
    text_line why{};             // records: why
    bool token_refused = false;  // records: at a token that is not a number
    token_look look;             // records: what the token looks like
};

// A block of text and what reading it gave.
struct block {
    block_memory memory;  // the text, when it comes from a source, then the numbers
    char* own = nullptr;  // the text, when it comes from a source
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t base = 0;  // where begin lies in the input
    number_list numbers;
    long long* lines = nullptr;  // records: the line of each question, from 0 at begin
    bool refused = false;
    reader stop{};                    // with refused: where and why (text)
    text_line why{};                  // with refused: why (records)
    bool token_refused = false;       // with refused: records, at a token that is not a number
    token_look look;                  // with token_refused: what the token looks like
    std::size_t stop_offset = 0;      // with refused: in the input
    std::size_t line_feeds = 0;       // in the text, up to the refused token where refused
    bool done = false;                // read; guarded by the pipeline's lock
    bool out_of_memory = false;       // reading it by a worker failed to allocate
    std::vector<refusal_note> notes;  // with keep_going: the refusals read past, in order
};

constexpr double refused_number = std::numeric_limits<double>::quiet_NaN();
// A refused record, or a header refused with keep_going.
constexpr double refused_question[1][8] = {{refused_number, refused_number, refused_number, refused_number,
                                            refused_number, refused_number, refused_number, refused_number}};

// The start of the line after the one at p, or end.
const char* next_line(const char* p, const char* end) {
    const auto* const line_feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    return line_feed == nullptr ? end : line_feed + 1;
}

// Records: the lines of the block (the last one may end the input
// without a line feed); its line_feeds are the lines read, up to a refused
// one, whose number within the block they then are.
void read_record_block(block& b, char separator, bool at_input_start, bool keep_going) {
    record_lines result;
    b.numbers.count = 0;
    b.notes.clear();
    auto* const questions = b.numbers.questions();
    const std::size_t room = b.numbers.question_room();
    const char* stopped =
        read_record_lines(b.begin, b.end, separator, at_input_start, questions, b.lines, room, result);
    // Past each refused line, with keep_going: the line is a question of
    // eight NaN, which the join puts in its place (a refused line may be
    // shorter than the room a question takes here).
    while (keep_going && result.refused) {
        refusal_note note;
        note.at = result.questions;
        note.line_feeds = static_cast<std::size_t>(result.lines);
        note.why = result.why;
        note.token_refused = result.token_refused;
        note.look = result.look;
        b.notes.push_back(note);
        ++result.lines;
        result.refused = false;
        result.token_refused = false;
        result.why = {};
        const char* const next = next_line(stopped, b.end);
        stopped =
            next == b.end ? b.end : read_record_lines(next, b.end, separator, false, questions, b.lines, room, result);
    }
    b.numbers.count = 8 * result.questions;
    b.line_feeds = static_cast<std::size_t>(result.lines);
    b.refused = result.refused;
    if (b.refused) {
        b.why = result.why;
        b.token_refused = result.token_refused;
        b.look = result.look;
        b.stop_offset = b.base + static_cast<std::size_t>(stopped - b.begin);
    }
}

void read_block(block& b, bool count_lines, bool keep_going) {
    reader r;
    start_reading(r);
    if (b.base != 0) r.mark_matched = -1;  // a byte-order mark only at the very start
    b.numbers.count = 0;
    b.notes.clear();
    const char* stopped = read_piece(r, b.begin, b.end, true, b.numbers);
    // Past each refused token, with keep_going: NaN in its place, and the
    // reading goes on after it.
    std::size_t line_feeds = 0;
    const char* from = b.begin;
    while (keep_going && refuses_a_token(r)) {
        const char* const refused_at = refused_token_end(r, from, stopped);  // where the token ends
        refusal_note note;
        note.at = b.numbers.count;
        note.line_feeds = line_feeds + count_line_feeds(from, refused_at);
        note.stop = r;
        b.notes.push_back(note);
        b.numbers.add(&refused_number, 1);
        line_feeds = note.line_feeds + count_line_feeds(refused_at, stopped);
        from = stopped;
        start_reading(r);
        r.mark_matched = -1;
        stopped = read_piece(r, stopped, b.end, true, b.numbers);
    }
    if (keep_going) {
        b.refused = false;
        b.line_feeds = line_feeds + count_line_feeds(from, b.end);
        return;
    }
    b.refused = refuses_a_token(r);
    if (b.refused) {
        b.stop = r;
        b.stop_offset = b.base + static_cast<std::size_t>(stopped - b.begin);
    }
    // The lines are counted here, where the text is in the cache and a
    // thread of its own may count them.
    if (count_lines) b.line_feeds = line_feeds_read(r, b.begin, stopped, b.end);
}

// The threads that read blocks for `jobs`: no more than the processors,
// since more cannot read faster and each holds blocks in memory.
int reading_threads(int jobs) {
    if (jobs <= 1 || !pipeline_threads) return 1;
    return std::min(jobs, available_processors());
}

// Past refusals, each names its line: the lines are counted.
pipeline_settings counting_lines_to_keep_going(pipeline_settings settings) {
    if (settings.keep_going) settings.count_lines = true;
    return settings;
}

class pipeline {
  public:
    // from_source: the blocks hold text read from a source, which the
    // pipeline keeps in their memory; otherwise they are pieces, at most
    // `largest` bytes, of text that lies in memory already.
    pipeline(question_sink& sink, const pipeline_settings& settings, bool from_source, std::size_t largest)
        : sink_(sink),
          settings_(counting_lines_to_keep_going(settings)),
          threads_(reading_threads(settings.jobs)),
          from_source_(from_source),
          largest_(std::min(largest, settings.block_size)),
          slots_(threads_ == 1 ? 1 : static_cast<std::size_t>(threads_) + 2) {
        start_reading(chain_);
    }
    pipeline(const pipeline&) = delete;
    pipeline& operator=(const pipeline&) = delete;
    ~pipeline() { stop_workers(); }

    bool over() const { return over_; }
    std::size_t block_size() const { return settings_.block_size; }

    // The block to fill next, once a slot is free; null when the run is
    // over.  Where its memory cannot be had, every question read so far
    // goes to the sink first, then std::bad_alloc.
    block* acquire() {
        while (!over_ && filled_ - emitted_ >= static_cast<long long>(slots_.size())) emit_next();
        if (over_) return nullptr;
        block& b = slot(filled_);
        if (b.numbers.data == nullptr) {
#if defined(__cpp_exceptions)
            try {
                give_memory(b);
            } catch (const std::bad_alloc&) {
                (void)drain();
                throw;
            }
#else
            give_memory(b);  // built without exceptions, a failed allocation ends the process
#endif
        }
        return &b;
    }

    // Takes the text [begin, end) that follows what came before: all of it
    // when `ended` (the input ends with it) or `waits` (nothing more comes
    // for now, or reading failed), else up to its last white space (for
    // records, its last line feed).  Returns where the text not taken
    // begins.  b, from acquire(), is the block the text lies in, or is to be
    // read in place.
    const char* take(block& b, const char* begin, const char* end, bool ended, bool waits) {
        if (header_pending_) {
            begin = take_header(begin, end, ended);
            if (header_pending_ || over_) return end;
        }
        if (records()) return take_records(b, begin, end, ended, waits);
        // 1. A run of text without white space, begun before, goes on to the
        //    first white space here, which closes it, even as the last byte.
        if (chaining_ && !over_) {
            const char* const space = first_space(begin, end);
            const bool closed = space != end;
            const char* const stop = closed ? space + 1 : end;
            read_chain(begin, stop, closed || ended);
            begin = stop;
        }
        if (over_) return end;
        // 2. A block up to the last white space; at the end of the input,
        //    the rest.
        const char* stop = begin;
        if (ended) {
            stop = end;
        } else if (const char* const cut = last_space(begin, end); cut != end) {
            stop = cut + 1;
        }
        if (stop != begin) dispatch(b, begin, stop, ended);
        // 3. What follows has no white space.  Where it fills the whole
        //    piece it cannot be cut; where nothing follows it for now, one
        //    reader would read it before waiting (a sign may have ended a
        //    number in it, or completed a question).  Either way it begins
        //    a run read across pieces, here.
        if (stop != end && (stop == begin || waits)) {
            start_reading(chain_);
            if (offset_ != 0) chain_.mark_matched = -1;
            chaining_ = true;
            read_chain(stop, end, false);
            return end;
        }
        return stop;
    }

    // Gives the sink every question read so far.  False when the run is over.
    bool drain() {
        while (!over_ && emitted_ < filled_) emit_next();
        return !over_;
    }

    // The input may keep us waiting.
    void idle() {
        if (drain() && !sink_.idle()) finish(batch_end::stopped);
    }

    // The run's outcome once the input has ended (ended) or failed to be
    // read (error, an errno value).
    batch_outcome finish_input(bool ended, int error) {
        if (drain()) {
            if (!ended) {
                outcome_.how = batch_end::read_error;
                outcome_.error = error;
            } else if (carry_count_ != 0 && settings_.keep_going) {
                // The input ended inside a question: refused, with NaN for
                // the numbers it lacks.
                batch_outcome o;
                o.how = batch_end::refused;
                o.question = questions_ + 1;
                start_reading(o.failure);
                o.failure.state = reading::too_few;
                o.failure.count = carry_count_;
                tell_refusal(o);
                std::fill(carry_[0] + carry_count_, carry_[0] + 8, refused_number);
                carry_count_ = 0;
                if (!sink_.take(carry_, 1, ++questions_)) outcome_.how = batch_end::stopped;
            } else if (carry_count_ != 0) {
                // The input ended inside a question.
                outcome_.how = batch_end::refused;
                outcome_.question = questions_ + 1;
                start_reading(outcome_.failure);
                outcome_.failure.state = reading::too_few;
                outcome_.failure.count = carry_count_;
                outcome_.offset = offset_;
            }
            over_ = true;
        }
        stop_workers();
        return outcome_;
    }

  private:
    block& slot(long long index) { return slots_[static_cast<std::size_t>(index) % slots_.size()]; }

    bool records() const { return settings_.separator != '\0'; }

    // The header: the first line, gathered across pieces, checked and
    // skipped.  Returns where the text after it begins.
    const char* take_header(const char* begin, const char* end, bool ended) {
        const auto* const line_feed =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        const char* const stop = line_feed == nullptr ? end : line_feed;
        header_.append(begin, stop);
        offset_ += static_cast<std::size_t>((line_feed == nullptr ? end : line_feed + 1) - begin);
        if (line_feed == nullptr && !ended) return end;
        header_pending_ = false;
        line_feeds_ = 1;
        if (!drain()) return end;
        std::string_view line(header_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!check_header(line, settings_.separator, outcome_.why)) {
            outcome_.question = 1;
            outcome_.line = 1;
            if (settings_.keep_going) {
                // Refused as question 1, of eight NaN; the lines after it
                // are read as ever.
                outcome_.how = batch_end::refused;
                tell_refusal(outcome_);
                outcome_ = {};
                const long long first_line = 1;
                sink_.number_lines(&first_line);
                if (!sink_.take(refused_question, 1, ++questions_)) finish(batch_end::stopped);
            } else {
                finish(batch_end::refused);
            }
        }
        return line_feed == nullptr ? end : line_feed + 1;
    }

    // take() for records: blocks end at line feeds; a line longer than a
    // piece is gathered in chain_line_ and read here.
    const char* take_records(block& b, const char* begin, const char* end, bool ended, bool waits) {
        if (!chain_line_.empty() && !over_) {
            const auto* const line_feed =
                static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
            const char* const stop = line_feed == nullptr ? end : line_feed + 1;
            chain_line_.append(begin, stop);
            offset_ += static_cast<std::size_t>(stop - begin);
            begin = stop;
            if (line_feed != nullptr || ended) read_long_line();
        }
        if (over_) return end;
        const char* stop = begin;
        if (ended) {
            stop = end;
        } else if (const char* const cut = last_line_feed(begin, end); cut != end) {
            stop = cut + 1;
        }
        if (stop != begin) dispatch(b, begin, stop, ended);
        // A piece without a line feed: where it fills the whole block, it
        // cannot be cut, and begins a long line.
        if (stop == begin && !waits && begin != end) {
            chain_line_.assign(begin, end);
            offset_ += static_cast<std::size_t>(end - begin);
            return end;
        }
        return stop;
    }

    // Reads the line gathered in chain_line_, after everything before it
    // has gone to the sink.
    void read_long_line() {
        if (!drain()) return;
        if (chain_space_.numbers.data == nullptr) give_memory(chain_space_);
        block& b = chain_space_;
        b.begin = chain_line_.data();
        b.end = b.begin + chain_line_.size();
        b.base = offset_ - chain_line_.size();
        read_record_block(b, settings_.separator, b.base == 0, settings_.keep_going);
        chain_line_.clear();
        deliver_block(b);
    }

    // A block's memory, for the run: its text, where it comes from a
    // source, then room for every number a block's text can hold.
    void give_memory(block& b) const {
        const std::size_t text = from_source_ ? largest_ : 0;
        const std::size_t capacity = number_list::capacity_for(largest_);
        const std::size_t line_numbers = records() ? capacity / 8 + 1 : 0;
        auto* const memory = static_cast<char*>(
            b.memory.get(text + capacity * sizeof(double) + line_numbers * sizeof(long long) + alignof(double)));
        b.own = from_source_ ? memory : nullptr;
        const std::size_t aligned = (text + alignof(double) - 1) / alignof(double) * alignof(double);
        b.numbers.data = reinterpret_cast<double*>(memory + aligned);
        b.numbers.capacity = capacity;
        b.lines = records() ? reinterpret_cast<long long*>(memory + aligned + capacity * sizeof(double)) : nullptr;
    }

    void read_any_block(block& b) const {
        if (records()) {
            read_record_block(b, settings_.separator, b.base == 0, settings_.keep_going);
        } else {
            read_block(b, settings_.count_lines, settings_.keep_going);
        }
    }

    void finish(batch_end how) {
        outcome_.how = how;
        over_ = true;
    }

    void dispatch(block& b, const char* begin, const char* end, bool last) {
        b.begin = begin;
        b.end = end;
        b.base = offset_;
        offset_ += static_cast<std::size_t>(end - begin);
#ifdef PARALLEL_LINES_THREADS
        // Threads start once more than a block's worth of text has come and
        // more is to come: an input of one block, in one piece or in many,
        // is read here.
        if (threads_ > 1 && workers_.empty() && offset_ > settings_.block_size && !last && !threads_failed_) {
            start_workers();
        }
        if (!workers_.empty()) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                b.done = false;
                b.out_of_memory = false;
                ++filled_;
            }
            work_ready_.notify_one();
            return;
        }
#else
        (void)last;
#endif
        read_any_block(b);
        b.done = true;
        ++filled_;
    }

    // Reads a piece of a run without white space, in this thread, after
    // everything before it has gone to the sink.
    void read_chain(const char* begin, const char* end, bool ends_text) {
        if (!drain()) return;
        if (chain_space_.numbers.data == nullptr) give_memory(chain_space_);
        number_list& numbers = chain_space_.numbers;
        numbers.count = 0;
        const char* const stopped = read_piece(chain_, begin, end, ends_text, numbers);
        const std::size_t line_feeds = settings_.count_lines ? line_feeds_read(chain_, begin, stopped, end) : 0;
        const std::size_t base = offset_;
        offset_ += static_cast<std::size_t>(end - begin);
        if (ends_text) chaining_ = false;
        if (!deliver(numbers.data, numbers.count)) return;
        if (refuses_a_token(chain_) && settings_.keep_going) {
            // Past the refused token: NaN in its place, then the rest.
            batch_outcome o;
            o.how = batch_end::refused;
            o.question = questions_ + 1;
            o.failure = chain_;
            o.failure.count = carry_count_;
            o.line = line_feeds_ + static_cast<long long>(line_feeds) + 1;
            tell_refusal(o);
            line_feeds_ += static_cast<long long>(count_line_feeds(begin, stopped));
            if (!deliver(&refused_number, 1)) return;
            start_reading(chain_);
            chain_.mark_matched = -1;
            offset_ = base + static_cast<std::size_t>(stopped - begin);
            chaining_ = true;
            read_chain(stopped, end, ends_text);
            return;
        }
        if (refuses_a_token(chain_)) {
            refuse(chain_, base + static_cast<std::size_t>(stopped - begin), line_feeds);
        } else {
            line_feeds_ += static_cast<long long>(line_feeds);
        }
    }

    // 3. Join: the numbers, in input order, into questions for the sink.
    bool deliver(const double* numbers, std::size_t count) {
        if (carry_count_ != 0) {
            const std::size_t taken = std::min(count, static_cast<std::size_t>(8 - carry_count_));
            std::copy_n(numbers, taken, carry_[0] + carry_count_);
            carry_count_ += static_cast<int>(taken);
            numbers += taken;
            count -= taken;
            if (carry_count_ < 8) return true;
            carry_count_ = 0;
            if (!sink_.take(carry_, 1, ++questions_)) {
                finish(batch_end::stopped);
                return false;
            }
        }
        const std::size_t whole = count / 8;
        if (whole != 0) {
            // Eight doubles in a row are laid out as a double[8].
            const auto* const questions = reinterpret_cast<const double(*)[8]>(numbers);
            if (!sink_.take(questions, whole, questions_ + 1)) {
                finish(batch_end::stopped);
                return false;
            }
            questions_ += static_cast<long long>(whole);
        }
        carry_count_ = static_cast<int>(count - whole * 8);
        std::copy_n(numbers + whole * 8, carry_count_, carry_[0]);
        return true;
    }

    // The reader refuses a token at `at`, after `line_feeds` more line
    // feeds than the text given to the sink before.
    void refuse(const reader& r, std::size_t at, std::size_t line_feeds) {
        outcome_.question = questions_ + 1;
        outcome_.failure = r;
        outcome_.failure.count = carry_count_;  // the number's place in its question
        outcome_.offset = at;
        if (settings_.count_lines) outcome_.line = 1 + line_feeds_ + static_cast<long long>(line_feeds);
        finish(batch_end::refused);
    }

    // Waits for the next block in order and gives its questions to the sink.
    void emit_next() {
        block& b = slot(emitted_);
#ifdef PARALLEL_LINES_THREADS
        if (!workers_.empty()) {
            std::unique_lock<std::mutex> lock(mutex_);
            block_done_.wait(lock, [&] { return b.done; });
            ++emitted_;  // the workers read it, to know whom to wake
        } else {
            ++emitted_;
        }
#else
        ++emitted_;
#endif
        deliver_block(b);
    }

    // Gives the sink the questions of block b, read, and takes its refusal.
    // A worker's failure to allocate while it read b is raised here, in the
    // calling thread, once the sink has every question before b.
    void deliver_block(block& b) {
#if defined(__cpp_exceptions)
        if (b.out_of_memory) throw std::bad_alloc();
#endif
        if (!b.notes.empty()) {
            deliver_with_notes(b);
            return;
        }
        if (!deliver_numbers(b, 0, b.numbers.count)) return;
        if (records()) {
            if (b.refused) {
                outcome_.question = questions_ + 1;
                outcome_.offset = b.stop_offset;
                outcome_.line = line_feeds_ + static_cast<long long>(b.line_feeds) + 1;
                outcome_.why = b.why;
                outcome_.token_refused = b.token_refused;
                outcome_.look = b.look;
                finish(batch_end::refused);
            } else {
                line_feeds_ += static_cast<long long>(b.line_feeds);
            }
            return;
        }
        if (b.refused) {
            refuse(b.stop, b.stop_offset, b.line_feeds);
        } else {
            line_feeds_ += static_cast<long long>(b.line_feeds);
        }
    }

    // deliver_block for a block read past refusals (keep_going): its
    // questions in pieces, each refusal told to the sink in its place, and a
    // refused record as a question of eight NaN.
    void deliver_with_notes(block& b) {
        std::size_t done = 0;  // numbers given
        for (const refusal_note& note : b.notes) {
            const std::size_t at = records() ? 8 * note.at : note.at;
            if (!deliver_numbers(b, done, at)) return;
            done = at;
            batch_outcome o;
            o.how = batch_end::refused;
            o.question = questions_ + 1;
            o.line = line_feeds_ + static_cast<long long>(note.line_feeds) + 1;
            if (records()) {
                o.why = note.why;
                o.token_refused = note.token_refused;
                o.look = note.look;
            } else {
                o.failure = note.stop;
                o.failure.count = carry_count_;
            }
            tell_refusal(o);
            if (records()) {
                const long long line = o.line;
                sink_.number_lines(&line);
                if (!sink_.take(refused_question, 1, ++questions_)) {
                    finish(batch_end::stopped);
                    return;
                }
            }
        }
        if (!deliver_numbers(b, done, b.numbers.count)) return;
        line_feeds_ += static_cast<long long>(b.line_feeds);
    }

    // The numbers [from, to) of block b to the sink; records with their
    // lines, counted on from the input's (from 1) where they were counted
    // from the block's first (from 0).
    bool deliver_numbers(block& b, std::size_t from, std::size_t to) {
        if (records()) {
            const std::size_t first = from / 8, last = to / 8;
            for (std::size_t i = first; i < last; ++i) b.lines[i] += line_feeds_ + 1;
            sink_.number_lines(b.lines + first);
        }
        return deliver(b.numbers.data + from, to - from);
    }

    // Tells the sink of a refused question, once a question.
    void tell_refusal(const batch_outcome& o) {
        if (o.question == last_told_) return;
        last_told_ = o.question;
        text_line message;
        describe_batch_refusal(o, settings_.header, message, *settings_.spelling);
        sink_.refused(o.question, o.failure.state == reading::too_few ? 0 : o.line, message);
    }

#ifdef PARALLEL_LINES_THREADS
    void start_workers() {
        taken_ = filled_;  // the blocks before were read here
        for (int i = 0; i < threads_; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: the blocks are read here
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        threads_failed_ = workers_.empty();
    }

    // Reading a block allocates little (its memory was given with it; a
    // record line with a long field is gathered).  A failure to allocate is
    // kept with the block, for the calling thread to raise in order: an
    // exception must not leave a thread.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return quitting_ || taken_ < filled_; });
            if (quitting_) return;
            const long long index = taken_++;
            block& b = slot(index);
            lock.unlock();
            try {
                read_any_block(b);
            } catch (const std::bad_alloc&) {
                b.out_of_memory = true;
            }
            lock.lock();
            b.done = true;
            // The reader of answers waits for the oldest block only.
            if (index == emitted_) block_done_.notify_one();
        }
    }

    void stop_workers() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            quitting_ = true;
        }
        work_ready_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        workers_.clear();
    }
#else
    void stop_workers() {}
#endif

    question_sink& sink_;
    const pipeline_settings settings_;
    const int threads_;  // that read blocks, where more than 1
    const bool from_source_;
    const std::size_t largest_;  // bytes of text in a block, at most
    std::vector<block> slots_;
    long long filled_ = 0;    // blocks dispatched
    long long emitted_ = 0;   // blocks given to the sink
    std::size_t offset_ = 0;  // bytes of the input dispatched or read
    bool over_ = false;
    batch_outcome outcome_;

    // The join: the numbers of a question not yet complete.
    double carry_[1][8] = {};
    int carry_count_ = 0;
    long long questions_ = 0;   // given to the sink
    long long line_feeds_ = 0;  // in the text whose questions went to the sink
    long long last_told_ = 0;   // the last refused question told to the sink (keep_going)

    // The header, while it is to be skipped; a record line longer than a
    // piece, gathered.
    bool header_pending_ = settings_.header;
    std::string header_;
    std::string chain_line_;

    // A run of text without white space, read across blocks.
    reader chain_;
    bool chaining_ = false;
    block chain_space_;  // where its numbers go (its text is the blocks')

#ifdef PARALLEL_LINES_THREADS
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    long long taken_ = 0;  // blocks a worker has begun
    bool quitting_ = false;
    bool threads_failed_ = false;  // none could start: read every block here
    std::vector<std::thread> workers_;
#endif
};

}  // namespace

batch_outcome run_batch_pipeline(text_source& source, question_sink& sink, const pipeline_settings& settings) {
    pipeline p(sink, settings, true, settings.block_size);
    const std::size_t size = p.block_size();
    const bool records = settings.separator != '\0';
    // What follows the last white space of a block begins the next one.
    const std::unique_ptr<char[]> tail(new char[size]);
    std::size_t tail_size = 0;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        char* const text = b->own;
        std::memcpy(text, tail.get(), tail_size);
        std::size_t filled = tail_size;
        bool ended = false;
        int error = 0;
        while (filled < size) {
            if (!source.ready()) {
                // Read all that came, the tail of text too, before waiting
                // for more; a record's tail is the start of a line, which
                // waits for the rest of its line.
                if (filled > (records ? tail_size : 0)) break;
                p.idle();
                if (p.over()) break;
            }
            const long long got = source.read(text + filled, size - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ended = got == 0;
                error = got < 0 ? errno : 0;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        if (p.over()) break;
        // Short of a full block, nothing more comes for now: all of it is
        // read, as one reader would before it waits.
        const char* const rest = p.take(*b, text, text + filled, ended, filled < size);
        tail_size = static_cast<std::size_t>(text + filled - rest);
        std::memcpy(tail.get(), rest, tail_size);
        if (ended || error != 0) return p.finish_input(ended, error);
    }
    return p.finish_input(true, 0);
}

batch_outcome run_batch_pipeline(const char* begin, const char* end, question_sink& sink,
                                 const pipeline_settings& settings) {
    pipeline p(sink, settings, false, static_cast<std::size_t>(end - begin));
    const char* at = begin;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        const bool ended = static_cast<std::size_t>(end - at) <= p.block_size();
        const char* const window_end = ended ? end : at + p.block_size();
        at = p.take(*b, at, window_end, ended, false);
        if (ended) break;
    }
    return p.finish_input(true, 0);
}

}  // namespace parallel_lines
