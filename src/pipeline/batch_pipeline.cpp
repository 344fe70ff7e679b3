// The batch pipeline (batch_pipeline.hpp): blocks of text cut at white
// space, or at line feeds for records, each read, aligned and answered by
// the thread of a pool that takes it, and put out in input order.  It
// relies on the readers (full_scanner.cpp, text_reading.cpp,
// record_reader.cpp) doing no I/O and keeping no state between blocks, and
// on the source and sink it is given for everything else: reading the text
// (text_source::read_at from any thread) and answering (question_sink).
#include "pipeline/batch_pipeline.hpp"

#include "reader/record_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifdef PARALLEL_LINES_THREADS
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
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

// Where a block of text ends: at its last line feed, or where it has none
// at its last white space; end where it has neither.  A block that begins
// a line, in the commonest files, begins a question, and the reader's
// questions are then the lines, a CR LF where its loops take it (after a
// question's last number).  Begun inside a line, the loops would meet the
// CR LF inside a question and read the whole block a fifth slower.
const char* last_cut(const char* begin, const char* end) {
    const char* const line_feed = last_line_feed(begin, end);
    return line_feed != end ? line_feed : last_space(begin, end);
}

// Memory kept for the whole run: a block's text, or a thread's room to
// read one, allocated once, so that no page is mapped afresh for each
// block.  Each is first touched by the thread that uses it.  It is not
// asked for in huge pages: they are quick to fault in only while the
// system has them free, and where it must compact memory to make them,
// measured on one machine, 64 MiB of them took 140 ms to touch against 23
// ms for small pages (1.4 us a page), and a run of 100 MB 20% longer.
class block_memory {
  public:
    block_memory() = default;
    block_memory(const block_memory&) = delete;
    block_memory& operator=(const block_memory&) = delete;
    ~block_memory() { release(); }

    void release() {
        ::operator delete(data_);
        data_ = nullptr;
    }

    // At least `bytes` bytes, given once; throws std::bad_alloc.
    void* get(std::size_t bytes) {
        if (data_ == nullptr) data_ = ::operator new(bytes);
        return data_;
    }

  private:
    void* data_ = nullptr;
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
// the numbers are aligned, not here.  Returns where reading stopped.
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

// A thread's room to read one block: its text, where the thread reads the
// text itself, then the numbers read from it and, for records, the line
// of each question.  Made by the thread that uses it, which is the first
// to touch its memory.
struct reading_space {
    std::size_t block_size = 0;  // of the blocks it was made for
    block_memory memory;
    char* text = nullptr;
    number_list numbers;
    long long* lines = nullptr;              // records: from 0 at the block's first line
    std::vector<question_refusal> refusals;  // keep_going: those among a run
};

}  // namespace

// Each thread's room, kept where the caller keeps the pipeline_memory.
struct pipeline_memory::rooms {
    std::vector<std::unique_ptr<reading_space>> spaces;
};

pipeline_memory::pipeline_memory() = default;
pipeline_memory::~pipeline_memory() = default;

namespace {

// The numbers of a question that a block edge cuts, kept with the block
// until the questions before them are put out.
struct edge_numbers {
    double values[8] = {};
    std::size_t count = 0;
};

// A block in flight: its text, what reading it gave, where it lies among
// the input's numbers, and its answers.
struct block {
    block_memory own_memory;
    char* own = nullptr;  // its text, where the calling thread reads it
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t base = 0;        // where the text begins in the input
    long long file_offset = -1;  // where the thread that takes it reads its text (read_at); -1: begin, end
    std::size_t file_bytes = 0;  // and how much; handed: the bytes its holder holds
    bool handed = false;         // its text handed over (text_source::hand_over), after `prefix` bytes of own
    std::size_t prefix = 0;

    // What reading gave.
    std::size_t count = 0;       // text: numbers (NaN for one refused); records: questions (one for a line refused)
    std::size_t line_feeds = 0;  // in the text, up to the refused token or line where refused
    bool refused = false;
    reader stop{};                    // with refused: where and why (text)
    text_line why{};                  // with refused: why (records)
    bool token_refused = false;       // with refused: records, at a token that is not a number
    token_look look;                  // with token_refused: what the token looks like
    std::size_t stop_offset = 0;      // with refused: in the input
    std::vector<refusal_note> notes;  // with keep_going: the refusals read past, in order
    int read_error = 0;               // reading its text failed, with this errno value

    // Its base: the numbers and line feeds of the input before it.  Set in
    // input order, under the pipeline's lock, once `counted`.
    bool counted = false;
    long long numbers_before = 0;
    long long lines_before = 0;

    // Once answered: the numbers at its edges, and how many whole
    // questions its answers hold, from the number `head.count`.
    edge_numbers head;
    edge_numbers tail;
    std::size_t whole = 0;
    std::unique_ptr<block_answers> answers;
    bool done = false;                     // answered; guarded by the pipeline's lock
    bool out_of_memory = false;            // a worker failed to allocate for it
    reading_space* parked_room = nullptr;  // read, its base not yet known: the room that holds its numbers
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
// without a line feed) into s; its line_feeds are the lines read, up to a
// refused one, whose number within the block they then are.  A line
// refused with keep_going is a note, not among s's questions, but counted
// as a question.
void read_record_block(block& b, reading_space& s, char separator, bool at_input_start, bool keep_going) {
    record_lines result;
    s.numbers.count = 0;
    b.notes.clear();
    auto* const questions = s.numbers.questions();
    const std::size_t room = s.numbers.question_room();
    const char* stopped =
        read_record_lines(b.begin, b.end, separator, at_input_start, questions, s.lines, room, result);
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
            next == b.end ? b.end : read_record_lines(next, b.end, separator, false, questions, s.lines, room, result);
    }
    s.numbers.count = 8 * result.questions;
    b.count = result.questions + b.notes.size();
    b.line_feeds = static_cast<std::size_t>(result.lines);
    b.refused = result.refused;
    if (b.refused) {
        b.why = result.why;
        b.token_refused = result.token_refused;
        b.look = result.look;
        b.stop_offset = b.base + static_cast<std::size_t>(stopped - b.begin);
    }
}

// Text: the numbers of the block into s, NaN in place of each token
// refused with keep_going.
void read_text_block(block& b, reading_space& s, bool count_lines, bool keep_going) {
    reader r;
    start_reading(r);
    if (b.base != 0) r.mark_matched = -1;  // a byte-order mark only at the very start
    number_list& numbers = s.numbers;
    numbers.count = 0;
    b.notes.clear();
    const char* stopped = read_piece(r, b.begin, b.end, true, numbers);
    // Past each refused token, with keep_going: NaN in its place, and the
    // reading goes on after it.
    std::size_t line_feeds = 0;
    const char* from = b.begin;
    while (keep_going && refuses_a_token(r)) {
        const char* const refused_at = refused_token_end(r, from, stopped);  // where the token ends
        refusal_note note;
        note.at = numbers.count;
        note.line_feeds = line_feeds + count_line_feeds(from, refused_at);
        note.stop = r;
        b.notes.push_back(note);
        numbers.add(&refused_number, 1);
        line_feeds = note.line_feeds + count_line_feeds(refused_at, stopped);
        from = stopped;
        start_reading(r);
        r.mark_matched = -1;
        stopped = read_piece(r, stopped, b.end, true, numbers);
    }
    b.count = numbers.count;
    b.refused = false;
    if (keep_going) {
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
    b.line_feeds = count_lines ? line_feeds_read(r, b.begin, stopped, b.end) : 0;
}

// The threads that read blocks for `jobs`: no more than the processors,
// since more cannot read faster and each holds blocks in memory.  Text
// that comes in order (a pipe) comes no faster than the process that
// writes it and this process's reading thread pass it on: two processors
// are left to them, down to four threads.  (Measured on 15, 13 threads
// read 550 MB through a pipe as fast as the pipe alone goes; 15 took 1.2
// times as long, the writer short of a processor.)
int reading_threads(int jobs, bool in_order) {
    if (jobs <= 1 || !pipeline_threads) return 1;
    const int processors = available_processors();
    return std::min(jobs, in_order ? std::max(std::min(processors, 4), processors - 2) : processors);
}

// Past refusals, each names its line: the lines are counted.
pipeline_settings counting_lines_to_keep_going(pipeline_settings settings) {
    if (settings.keep_going) settings.count_lines = true;
    return settings;
}

// Reads `room` bytes by read_some(at, got, left), which reads up to `left`
// bytes into `at` after the `got` bytes read before, as read() does: all of
// them unless the text ends first.  The count, or -1 with errno set.
template <class read_step>
long long read_fully(char* into, std::size_t room, read_step&& read_some) {
    std::size_t got = 0;
    while (got < room) {
        const long long n = read_some(into + got, got, room - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(got);
}

// Reads up to `room` bytes at `offset`, all of them unless the source ends
// first.
long long read_at_fully(text_source& source, char* into, std::size_t room, long long offset) {
    return read_fully(into, room, [&](char* at, std::size_t got, std::size_t left) {
        return source.read_at(at, left, offset + static_cast<long long>(got));
    });
}

// Reads `room` bytes of what `holder` holds, all of them unless it ends
// first.
long long read_handed_fully(text_source& source, std::size_t holder, char* into, std::size_t room) {
    return read_fully(into, room,
                      [&](char* at, std::size_t, std::size_t left) { return source.read_handed(holder, at, left); });
}

class pipeline {
  public:
    // source: where the blocks' text comes from, or null where it lies in
    // memory already (the blocks are pieces of it, at most `largest`
    // bytes); `positional` where threads read the source's text
    // themselves (text_source::read_at).
    pipeline(question_sink& sink, const pipeline_settings& settings, text_source* source, bool positional,
             std::size_t largest)
        : sink_(sink),
          settings_(counting_lines_to_keep_going(settings)),
          threads_(reading_threads(settings.jobs, source != nullptr && !positional)),
          source_(source),
          largest_(std::min(largest, settings.block_size)),
          slots_(slots_for(threads_, source, positional)),
          rooms_(settings.memory != nullptr ? *settings.memory : run_memory_) {
        start_reading(chain_);
        // A room for each thread, then this thread's, then the pool's spare
        // ones (pooled_room).
        if (rooms_.rooms_ == nullptr) rooms_.rooms_ = std::make_unique<pipeline_memory::rooms>();
        auto& spaces = rooms_.rooms_->spaces;
        while (spaces.size() < static_cast<std::size_t>(pooled_rooms(threads_)) + 1) {
            spaces.push_back(std::make_unique<reading_space>());
        }
    }
    pipeline(const pipeline&) = delete;
    pipeline& operator=(const pipeline&) = delete;
    ~pipeline() { stop_workers(); }

    // The threads' rooms: one a thread, and half as many more for blocks
    // read while one before them still is (parked): while one thread reads
    // a slow block, the others read on until the rooms run out (with a
    // quarter more, measured on 15 threads, they ran out often enough to
    // cost 5%).  This thread's own is not among them: it is room(threads_),
    // the pool's are the others (pooled_room).
    static int pooled_rooms(int threads) { return threads + (threads == 1 ? 0 : threads / 2 + 1); }
    reading_space* pooled_room(int k) const { return &room(k < threads_ ? k : k + 1); }

    // Blocks in flight.  Answers are put out in order, so a thread that is
    // done with its block takes one further on while the oldest is still
    // read: eight blocks a thread (their answers, about 40 KB each) keep
    // every thread busy behind a slow one; with four, the threads waited
    // for new blocks 5% of the time.  Where the blocks hold their text
    // (read in order), two more than the threads keep memory low, and
    // sixteen at most: that text comes no faster than one thread reads it
    // anyway (a few gigabytes a second, which four threads answer), and
    // handed over, each block's holder is a pipe as large as the input's,
    // counted against the pipes the user may have.
    static std::size_t slots_for(int threads, const text_source* source, bool positional) {
        if (threads == 1) return 1;
        const auto count = static_cast<std::size_t>(threads);
        return source != nullptr && !positional ? std::min<std::size_t>(count + 2, 16) : 8 * count;
    }

    bool over() const { return over_; }
    std::size_t block_size() const { return settings_.block_size; }
    int threads() const { return threads_; }
    std::size_t slots() const { return slots_.size(); }
    // Where the text of b is handed over: a holder for each block in flight.
    std::size_t holder_of(const block& b) const { return static_cast<std::size_t>(&b - slots_.data()); }
    // Whether the next block can be cut where the source's text lies,
    // without this thread reading it: nothing read across blocks is open.
    bool may_cut_ahead() const { return !over_ && !header_pending_ && !chaining_ && chain_line_.empty(); }
    bool records() const { return settings_.separator != '\0'; }
    // Bytes of the input taken so far.
    std::size_t bytes_taken() const { return offset_; }

    // The block to fill next, once a slot is free; null when the run is
    // over.  Where its memory cannot be had, every question read so far
    // goes to the sink first, then std::bad_alloc.
    block* acquire() {
        while (!over_ && filled_ - emitted_ >= static_cast<long long>(slots_.size())) emit_next();
        if (over_) return nullptr;
        block& b = slot(filled_);
        if (b.answers == nullptr) {
            with_memory([&] { b.answers = sink_.new_answers(); });
            if (over_) return nullptr;
        }
        return &b;
    }

    // Memory for this thread to read block b's text into.
    char* own_text(block& b) {
        if (b.own == nullptr) {
            with_memory([&] { b.own = static_cast<char*>(b.own_memory.get(largest_)); });
        }
        return b.own;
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
        // 2. A block up to the last line feed, or white space (last_cut);
        //    at the end of the input, the rest.
        const char* stop = begin;
        if (ended) {
            stop = end;
        } else if (const char* const cut = last_cut(begin, end); cut != end) {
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

    // Hands b the `bytes` of the source's text from where the input taken
    // so far ends, which end at white space (a line feed, for records): the
    // thread that takes b reads them.
    void take_from_source(block& b, std::size_t bytes) {
        more_follows_ = true;
        b.file_offset = static_cast<long long>(offset_);
        b.file_bytes = bytes;
        b.handed = false;
        b.prefix = 0;
        dispatch(b, nullptr, nullptr, false);
    }

    // Hands b the `prefix` bytes of its own text, then the `bytes` that its
    // holder holds, which end at white space (a line feed, for records):
    // the thread that takes b reads them.  `more`: more than b waited.
    void take_handed(block& b, std::size_t prefix, std::size_t bytes, bool more) {
        if (more) more_follows_ = true;
        b.file_offset = -1;
        b.file_bytes = bytes;
        b.handed = true;
        b.prefix = prefix;
        dispatch(b, nullptr, nullptr, false);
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

    // The input holds more than the next block: threads may start at once.
    void more_follows() { more_follows_ = true; }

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

    // Runs an allocation for the run; where it fails, every question read
    // so far goes to the sink first, then std::bad_alloc.
    template <class allocate>
    void with_memory(allocate&& get) {
#if defined(__cpp_exceptions)
        try {
            get();
        } catch (const std::bad_alloc&) {
            (void)drain();
            throw;
        }
#else
        get();  // built without exceptions, a failed allocation ends the process
#endif
    }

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
        count_what_this_thread_read();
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
    // has gone to the sink, as a block of its own read here.
    void read_long_line() {
        if (!drain()) return;
        block& b = long_line_;
        if (b.answers == nullptr) with_memory([&] { b.answers = sink_.new_answers(); });
        b.begin = chain_line_.data();
        b.end = b.begin + chain_line_.size();
        b.base = offset_ - chain_line_.size();
        b.file_offset = -1;
        work_here(b);
        chain_line_.clear();
        deliver_block(b);
        count_what_this_thread_read();
    }

    // This thread's room to read, made at its first use.
    reading_space& own_space() {
        reading_space& s = room(threads_);
        if (s.block_size != largest_) with_memory([&] { give_space(s); });
        return s;
    }

    reading_space& room(int thread) const { return *rooms_.rooms_->spaces[static_cast<std::size_t>(thread)]; }

    // Room to read a block: its text where the thread reads it itself,
    // then every number a block's text can hold, and each question's line;
    // the same for every kind of run, so that a room kept serves the next
    // (what a run does not use is never touched).
    void give_space(reading_space& s) const {
        const std::size_t text = largest_;
        const std::size_t capacity = number_list::capacity_for(largest_);
        const std::size_t line_numbers = capacity / 8 + 1;
        s.block_size = 0;
        s.memory.release();
        auto* const memory = static_cast<char*>(
            s.memory.get(text + capacity * sizeof(double) + line_numbers * sizeof(long long) + alignof(double)));
        s.block_size = largest_;
        s.text = memory;
        const std::size_t aligned = (text + alignof(double) - 1) / alignof(double) * alignof(double);
        s.numbers.data = reinterpret_cast<double*>(memory + aligned);
        s.numbers.capacity = capacity;
        s.lines = reinterpret_cast<long long*>(memory + aligned + capacity * sizeof(double));
    }

    void finish(batch_end how) {
        outcome_.how = how;
        over_ = true;
    }

    void dispatch(block& b, const char* begin, const char* end, bool last) {
        if (begin != nullptr) {
            b.begin = begin;
            b.end = end;
            b.file_offset = -1;
            b.handed = false;
        }
        b.base = offset_;
        offset_ += begin != nullptr ? static_cast<std::size_t>(end - begin) : b.prefix + b.file_bytes;
#ifdef PARALLEL_LINES_THREADS
        // Threads start once more than a block's worth of text has come, or
        // is known to be there (a file's size, text in memory), and more is
        // to come: an input of one block, in one piece or in many, is read
        // here.
        if (threads_ > 1 && workers_.empty() && (offset_ > settings_.block_size || more_follows_) && !last &&
            !threads_failed_) {
            start_workers();
        }
        if (!workers_.empty()) {
            // A thread is woken only where none is at work, or a block
            // already waits: a thread at work takes the next block itself,
            // so as many threads run as the input keeps busy (through a
            // pipe, a few), and no block waits long.  Waking an idle
            // processor costs more than the thread saves on a block that
            // would not have waited.
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                b.done = false;
                b.counted = false;
                b.out_of_memory = false;
                ++filled_;
                wake = working_ == 0 || filled_ - taken_ > 1;
            }
            if (wake) work_ready_.notify_one();
            return;
        }
#else
        (void)last;
#endif
        ++filled_;
        work_here(b);
        b.done = true;
    }

    // Reads and answers b in this thread, its base what this thread has
    // put out and read so far.
    void work_here(block& b) {
        reading_space& s = own_space();
        read_text_of(b, s);
        take_base(b);
        answer_block(b, s);
    }

    // 3. The base of block b, the next in input order to be counted: what
    // the blocks before it hold, to which its own count is then added.
    void take_base(block& b) {
        b.numbers_before = numbers_read_;
        b.lines_before = lines_read_;
        numbers_read_ += numbers_in(b);
        lines_read_ += static_cast<long long>(b.line_feeds);
    }

    // 2. Read: the block's text, where the thread that takes it reads it
    // (a file that shrank meanwhile gives it less, or none, as reading it in
    // order would), then its numbers.
    void read_text_of(block& b, reading_space& s) {
        b.read_error = 0;
        b.count = 0;
        b.line_feeds = 0;
        b.refused = false;
        b.notes.clear();
        if (b.file_offset >= 0) {
            const long long got = read_at_fully(*source_, s.text, b.file_bytes, b.file_offset);
            if (got < 0) {
                b.read_error = errno != 0 ? errno : EIO;
                return;
            }
            b.begin = s.text;
            b.end = s.text + got;
        } else if (b.handed) {
            std::memcpy(s.text, b.own, b.prefix);
            const long long got = read_handed_fully(*source_, holder_of(b), s.text + b.prefix, b.file_bytes);
            if (got != static_cast<long long>(b.file_bytes)) {
                b.read_error = got < 0 && errno != 0 ? errno : EIO;
                return;
            }
            b.begin = s.text;
            b.end = s.text + b.prefix + b.file_bytes;
        }
        if (records()) {
            read_record_block(b, s, settings_.separator, b.base == 0, settings_.keep_going);
        } else {
            read_text_block(b, s, settings_.count_lines, settings_.keep_going);
        }
    }

    long long numbers_in(const block& b) const { return static_cast<long long>(records() ? 8 * b.count : b.count); }

    // The numbers and line feeds of everything this thread read and put
    // out itself (a header, a run without white space, a long line), after
    // every block before it was put out: the base of the next block.
    void count_what_this_thread_read() {
#ifdef PARALLEL_LINES_THREADS
        const std::lock_guard<std::mutex> lock(mutex_);
#endif
        numbers_read_ = 8 * questions_ + carry_count_;
        lines_read_ = line_feeds_;
    }

    // The message of a refusal read past (keep_going), in its block with
    // base numbers_before and lines_before, in question `question`.
    question_refusal note_refusal(const block& b, const refusal_note& note, long long question) const {
        batch_outcome o;
        o.how = batch_end::refused;
        o.question = question;
        o.line = b.lines_before + static_cast<long long>(note.line_feeds) + 1;
        if (records()) {
            o.why = note.why;
            o.token_refused = note.token_refused;
            o.look = note.look;
        } else {
            o.failure = note.stop;
            o.failure.count = static_cast<int>((b.numbers_before + static_cast<long long>(note.at)) % 8);
        }
        question_refusal refusal;
        refusal.question = question;
        refusal.line = o.line;
        describe_batch_refusal(o, settings_.header, refusal.message, *settings_.spelling);
        return refusal;
    }

    // 3 and 4. Align and answer, once b's base is known: the numbers before
    // its first whole question and after its last are kept with it, the
    // whole questions answered into its answers.
    void answer_block(block& b, reading_space& s) {
        b.answers->clear();
        b.head.count = 0;
        b.tail.count = 0;
        b.whole = 0;
        if (b.read_error != 0) return;
        const long long first = b.numbers_before / 8 + 1 + (b.numbers_before % 8 != 0 ? 1 : 0);
        if (records()) {
            answer_records(b, s, first);
            return;
        }
        const auto phase = static_cast<std::size_t>(b.numbers_before % 8);
        const std::size_t head = std::min(b.count, (8 - phase) % 8);
        const std::size_t whole = (b.count - head) / 8;
        const std::size_t tail = head + 8 * whole;
        std::copy_n(s.numbers.data, head, b.head.values);
        b.head.count = head;
        std::copy_n(s.numbers.data + tail, b.count - tail, b.tail.values);
        b.tail.count = b.count - tail;
        b.whole = whole;
        if (whole == 0) return;
        question_run run;
        run.questions = reinterpret_cast<const double(*)[8]>(s.numbers.data + head);
        run.count = whole;
        run.first = first;
        s.refusals.clear();
        for (const refusal_note& note : b.notes) {
            if (note.at < head || note.at >= tail) continue;  // at an edge: told where that question is put out
            const long long question = first + static_cast<long long>((note.at - head) / 8);
            if (!s.refusals.empty() && s.refusals.back().question == question) continue;  // once a question
            s.refusals.push_back(note_refusal(b, note, question));
        }
        run.refusals = s.refusals.data();
        run.refusal_count = s.refusals.size();
        sink_.answer(*b.answers, run);
    }

    // Records: each a whole question, numbered from `first`, on lines
    // counted on from the input's (from 1); a line refused with keep_going
    // a question of eight NaN in its place.
    void answer_records(block& b, reading_space& s, long long first) {
        const std::size_t read = s.numbers.count / 8;
        for (std::size_t i = 0; i < read; ++i) s.lines[i] += b.lines_before + 1;
        const auto* const questions = reinterpret_cast<const double(*)[8]>(s.numbers.data);
        std::size_t done = 0;
        long long number = first;
        const auto answer_read = [&](std::size_t to) {
            if (to == done) return;
            question_run run;
            run.questions = questions + done;
            run.count = to - done;
            run.first = number;
            run.lines = s.lines + done;
            sink_.answer(*b.answers, run);
            number += static_cast<long long>(to - done);
            done = to;
        };
        for (const refusal_note& note : b.notes) {
            answer_read(note.at);
            const question_refusal refusal = note_refusal(b, note, number);
            question_run run;
            run.questions = refused_question;
            run.count = 1;
            run.first = number++;
            run.lines = &refusal.line;
            run.refusals = &refusal;
            run.refusal_count = 1;
            sink_.answer(*b.answers, run);
        }
        answer_read(read);
        b.whole = b.count;
    }

    // Reads a piece of a run without white space, in this thread, after
    // everything before it has gone to the sink.
    void read_chain(const char* begin, const char* end, bool ends_text) {
        if (!drain()) return;
        number_list& numbers = own_space().numbers;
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
        count_what_this_thread_read();
    }

    // 5. Join: numbers, in input order, into questions for the sink.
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

    // Tells the sink of the refusals read past in the numbers [from, to) of
    // block b, which are at its edges.
    void tell_notes(const block& b, std::size_t from, std::size_t to) {
        for (const refusal_note& note : b.notes) {
            if (note.at < from || note.at >= to) continue;
            const long long question = (b.numbers_before + static_cast<long long>(note.at)) / 8 + 1;
            if (question == last_told_) continue;
            last_told_ = question;
            const question_refusal refusal = note_refusal(b, note, question);
            sink_.refused(refusal.question, refusal.line, refusal.message);
        }
    }

    // 5. Put out block b: the question its first numbers complete, its
    // answers, then its last numbers kept for the next; and its refusal.
    // A worker's failure to allocate for b, or to read its text, is raised
    // here, in the calling thread, once the sink has every question before
    // b.
    void deliver_block(block& b) {
#if defined(__cpp_exceptions)
        if (b.out_of_memory) throw std::bad_alloc();
#endif
        if (b.read_error != 0) {
            outcome_.error = b.read_error;
            finish(batch_end::read_error);
            return;
        }
        const std::size_t tail_start = b.head.count + 8 * b.whole;
        if (!records()) {
            tell_notes(b, 0, b.head.count);
            if (!deliver(b.head.values, b.head.count)) return;
        }
        if (b.whole != 0) {
            if (!sink_.put(*b.answers)) {
                finish(batch_end::stopped);
                return;
            }
            questions_ += static_cast<long long>(b.whole);
        }
        if (!records()) {
            tell_notes(b, tail_start, b.count);
            if (!deliver(b.tail.values, b.tail.count)) return;
        }
        if (b.refused && records()) {
            outcome_.question = questions_ + 1;
            outcome_.offset = b.stop_offset;
            outcome_.line = line_feeds_ + static_cast<long long>(b.line_feeds) + 1;
            outcome_.why = b.why;
            outcome_.token_refused = b.token_refused;
            outcome_.look = b.look;
            finish(batch_end::refused);
        } else if (b.refused) {
            refuse(b.stop, b.stop_offset, b.line_feeds);
        } else {
            line_feeds_ += static_cast<long long>(b.line_feeds);
        }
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
        counted_ = filled_;
        free_rooms_.clear();
        for (int k = pooled_rooms(threads_) - 1; k >= 0; --k) free_rooms_.push_back(pooled_room(k));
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

    // 3. Joins the count of block `index`, which this thread has read, to
    // the others', and hands out the bases in input order as far as the
    // blocks are counted.  True where b's own base is known.
    bool count_block(block& b, long long index) {
        b.counted = true;
        const long long before = counted_;
        while (counted_ < filled_ && slot(counted_).counted) take_base(slot(counted_++));
        if (parked_ != 0 && counted_ != before) work_ready_.notify_all();  // parked blocks to answer
        return index < counted_;
    }

    // The oldest parked block whose base is known, or -1.
    long long answerable() {
        if (parked_ == 0) return -1;
        for (long long i = emitted_; i < counted_; ++i) {
            if (slot(i).parked_room != nullptr) return i;
        }
        return -1;
    }

    // Every block is read, aligned and answered by a thread of the pool.
    // A thread that has read a block whose base is not yet known (a block
    // before it is still being read) does not wait for it: it parks the
    // block with its room and takes another; a parked block is answered,
    // by whichever thread is free, once its base is known, before any new
    // block is taken.  So no thread waits on another while there is work.
    // Reading allocates little (the room is made once; a record line with
    // a long field is gathered; answers grow).  A failure to allocate is
    // kept with the block, for the calling thread to raise in order: an
    // exception must not leave a thread; and the block is counted all the
    // same, so that the blocks after it get their bases.
    void work() {
        // Where the C++ library was loaded after the program started (a
        // Python extension), its exception state in a new thread is
        // allocated at the first throw; a bad_alloc thrown with memory
        // exhausted could not be thrown, and the process would end.  The
        // state is made now, before this thread asks for its room (the call
        // is pure: its result is kept, or the call would go).
        const volatile int in_flight = std::uncaught_exceptions();
        (void)in_flight;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            long long index = -1;
            work_ready_.wait(lock, [&] {
                if (quitting_) return true;
                index = answerable();
                return index >= 0 || (taken_ < filled_ && !free_rooms_.empty());
            });
            if (quitting_) return;
            ++working_;
            reading_space* space = nullptr;
            bool failed = false;
            if (index >= 0) {
                block& b = slot(index);
                space = b.parked_room;
                b.parked_room = nullptr;
                --parked_;
                failed = b.out_of_memory;
                lock.unlock();
            } else {
                index = taken_++;
                space = free_rooms_.back();
                free_rooms_.pop_back();
                block& b = slot(index);
                lock.unlock();
                try {
                    if (space->block_size != largest_) give_space(*space);
                    read_text_of(b, *space);
                } catch (const std::bad_alloc&) {
                    failed = true;
                    b.read_error = 0;
                    b.count = 0;
                    b.line_feeds = 0;
                }
                lock.lock();
                if (!count_block(b, index)) {
                    b.out_of_memory = failed;
                    b.parked_room = space;
                    ++parked_;
                    --working_;
                    continue;
                }
                lock.unlock();
            }
            block& b = slot(index);
            try {
                if (!failed) answer_block(b, *space);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            lock.lock();
            free_rooms_.push_back(space);
            if (taken_ < filled_) work_ready_.notify_one();  // a room for a block that waits
            b.out_of_memory = failed;
            b.done = true;
            --working_;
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
    text_source* const source_;
    const std::size_t largest_;  // bytes of text in a block, at most
    std::vector<block> slots_;
    long long filled_ = 0;    // blocks dispatched
    long long emitted_ = 0;   // blocks given to the sink
    std::size_t offset_ = 0;  // bytes of the input dispatched or read
    bool over_ = false;
    bool more_follows_ = false;  // the input is known to hold more than the block dispatched
    batch_outcome outcome_;
    pipeline_memory run_memory_;  // where the caller keeps none
    pipeline_memory& rooms_;
    block long_line_;  // a record line longer than a block

    // The bases: the numbers and line feeds of the input before the next
    // block to be counted.
    long long numbers_read_ = 0;
    long long lines_read_ = 0;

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

#ifdef PARALLEL_LINES_THREADS
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    long long taken_ = 0;    // blocks a worker has begun
    long long counted_ = 0;  // blocks whose base is known
    int working_ = 0;        // threads with a block
    int parked_ = 0;         // blocks read and waiting for their bases
    std::vector<reading_space*> free_rooms_;
    bool quitting_ = false;
    bool threads_failed_ = false;  // none could start: read every block here
    std::vector<std::thread> workers_;
#endif
};

// The last white space (records: line feed) in the end of a block, which
// is all this thread reads of a block that another reads whole.  A window
// of a page (under 1% of a block) finds it in any text but a run without
// white space, or a record line longer than the page: that block this
// thread reads.
constexpr std::size_t cut_window = std::size_t{4} << 10;

// What handing a block over did: handed it, or moved `read_back` bytes
// of it before moving failed, which this thread then read back (or failed
// to read, with `error`).
struct handing {
    bool handed = false;
    std::size_t read_back = 0;
    int error = 0;
};

// Hands block b, after the `prefix` bytes of its own text, to the thread
// that takes it, where a source that hands over (text_source::hands_over)
// has half a block or more waiting and its window a place to cut: the
// bytes up to there are moved into b's holder, and this thread copies none
// of them but the window.
//
// This thread takes the text out of the writer's pipe faster than the
// writer puts it in, so the pipe is often short of half a block when it
// looks.  Reading those bytes would copy them, in this thread, while the
// writer waits for the pipe; handing fewer over at a time takes the pipe's
// lock more often, which the writer waits for too.  So where the block
// before was handed over (the writer keeps the pipe busy: half a block
// takes it under 100 microseconds), short naps let it write on; a slow
// writer's bytes are read as ever, a third of a millisecond later, and a
// short input at once.  (Measured on 15 processors, 0.6 and 1.5 GB through
// a pipe: with no naps an eighth of the looks found less than an eighth
// of a block, and the runs took 1.18 and 1.13 times as long; half a block
// and ten naps went 1.00 to 1.07 times as fast as an eighth and four.)
handing hand_over_block(text_source& source, pipeline& p, block& b, std::size_t prefix, char* window,
                        bool after_handed) {
    handing h;
    const std::size_t size = p.block_size();
    const std::size_t least = std::max<std::size_t>(size / 2, 1);
    if (prefix + least > size) return h;
    std::size_t waiting = source.waiting();
#ifdef PARALLEL_LINES_THREADS
    const int naps = after_handed ? 10 : 0;
    for (int nap = 0; nap < naps && waiting > 0 && waiting < least; ++nap) {
        std::this_thread::sleep_for(std::chrono::microseconds(30));
        waiting = source.waiting();
    }
#else
    (void)after_handed;
#endif
    if (waiting < least) return h;
    const std::size_t want = std::min(waiting, size - prefix);
    const std::size_t room = std::min(want, cut_window);
    if (source.peek(window, room, want - room) != static_cast<long long>(room)) return h;
    const char* const last = window + room;
    const char* const cut = p.records() ? last_line_feed(window, last) : last_cut(window, last);
    if (cut == last) return h;
    const std::size_t bytes = want - room + static_cast<std::size_t>(cut - window) + 1;
    const std::size_t holder = p.holder_of(b);
    const long long moved = source.hand_over(holder, bytes);
    if (moved == static_cast<long long>(bytes)) {
        p.take_handed(b, prefix, bytes, waiting > want);
        h.handed = true;
    } else if (moved > 0) {
        const auto count = static_cast<std::size_t>(moved);
        const long long back = read_handed_fully(source, holder, p.own_text(b) + prefix, count);
        h.read_back = back > 0 ? static_cast<std::size_t>(back) : 0;
        if (h.read_back != count) h.error = back < 0 && errno != 0 ? errno : EIO;
    }
    return h;
}

// The text from a source that only reads in order: this thread reads each
// block's text into the block, whose tail after its last white space
// begins the next; or, where the source hands its text over, moves it to
// the thread that takes the block, with that tail before it.
batch_outcome read_in_order(text_source& source, question_sink& sink, const pipeline_settings& settings) {
    pipeline p(sink, settings, &source, false, settings.block_size);
    const std::size_t size = p.block_size();
    const bool records = p.records();
    // What follows the last white space of a block begins the next one.
    const std::unique_ptr<char[]> tail(new char[size]);
    std::size_t tail_size = 0;
    // Handing over pays where threads read the blocks.
    const bool hands_over = p.threads() > 1 && source.hands_over(p.slots());
    const std::unique_ptr<char[]> window(hands_over ? new char[std::min(size, cut_window)] : nullptr);
    bool handed = false;  // the block before
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        char* const text = p.own_text(*b);
        std::memcpy(text, tail.get(), tail_size);
        std::size_t filled = tail_size;
        bool ended = false;
        int error = 0;
        const handing h = hands_over && p.may_cut_ahead()
                              ? hand_over_block(source, p, *b, tail_size, window.get(), handed)
                              : handing{};
        handed = h.handed;
        if (handed) {
            tail_size = 0;
            continue;
        }
        filled += h.read_back;
        error = h.error;
        while (error == 0 && filled < size) {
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

// The text from a source that any thread may read anywhere (a regular
// file): this thread finds where each block ends, and the thread that
// takes the block reads its text.
batch_outcome read_anywhere(text_source& source, long long size, question_sink& sink,
                            const pipeline_settings& settings) {
    pipeline p(sink, settings, &source, true, settings.block_size);
    const std::size_t block_size = p.block_size();
    const std::unique_ptr<char[]> window(new char[std::min(block_size, cut_window)]);
    batch_outcome end;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        const auto at = static_cast<long long>(p.bytes_taken());
        if (p.may_cut_ahead() && size - at > static_cast<long long>(block_size)) {
            const std::size_t room = std::min(block_size, cut_window);
            const long long from = at + static_cast<long long>(block_size - room);
            if (read_at_fully(source, window.get(), room, from) == static_cast<long long>(room)) {
                const char* const last = window.get() + room;
                const char* const cut = p.records() ? last_line_feed(window.get(), last) : last_cut(window.get(), last);
                if (cut != last) {
                    p.take_from_source(*b, block_size - room + static_cast<std::size_t>(cut - window.get()) + 1);
                    continue;
                }
            }
        }
        // This thread reads the block: near the end, after a header, in a
        // run without white space, or where the window found no end.
        char* const text = p.own_text(*b);
        const long long got = read_at_fully(source, text, block_size, at);
        if (got < 0) {
            const int error = errno;
            source.read_up_to(static_cast<long long>(p.bytes_taken()));
            return p.finish_input(false, error);
        }
        const bool ended = got < static_cast<long long>(block_size);
        (void)p.take(*b, text, text + got, ended, false);
        if (ended) break;
    }
    end = p.finish_input(true, 0);
    source.read_up_to(static_cast<long long>(p.bytes_taken()));
    return end;
}

}  // namespace

// The base class's way with block answers: the questions kept, and handed
// to take() in order.
namespace {

class kept_questions final : public block_answers {
  public:
    void clear() override {
        numbers.clear();
        lines.clear();
        refusals.clear();
    }
    long long first = 0;
    std::vector<double> numbers;
    std::vector<long long> lines;
    std::vector<question_refusal> refusals;
};

}  // namespace

std::unique_ptr<block_answers> question_sink::new_answers() { return std::make_unique<kept_questions>(); }

void question_sink::answer(block_answers& into, const question_run& run) {
    auto& kept = static_cast<kept_questions&>(into);
    if (kept.numbers.empty()) kept.first = run.first;
    const auto* const numbers = reinterpret_cast<const double*>(run.questions);  // questions lie end to end
    kept.numbers.insert(kept.numbers.end(), numbers, numbers + 8 * run.count);
    if (run.lines != nullptr) kept.lines.insert(kept.lines.end(), run.lines, run.lines + run.count);
    kept.refusals.insert(kept.refusals.end(), run.refusals, run.refusals + run.refusal_count);
}

bool question_sink::put(block_answers& answers) {
    auto& kept = static_cast<kept_questions&>(answers);
    const auto* const questions = reinterpret_cast<const double(*)[8]>(kept.numbers.data());
    const std::size_t count = kept.numbers.size() / 8;
    // Each refusal just before the take() that begins with its question.
    std::size_t done = 0;
    const auto take_up_to = [&](std::size_t to) {
        if (to == done) return true;
        number_lines(kept.lines.empty() ? nullptr : kept.lines.data() + done);
        const bool more = take(questions + done, to - done, kept.first + static_cast<long long>(done));
        done = to;
        return more;
    };
    for (const question_refusal& r : kept.refusals) {
        if (!take_up_to(static_cast<std::size_t>(r.question - kept.first))) return false;
        refused(r.question, r.line, r.message);
    }
    return take_up_to(count);
}

batch_outcome run_batch_pipeline(text_source& source, question_sink& sink, const pipeline_settings& settings) {
    // A file whose size says 0 may hold text all the same (the system's
    // files under /proc): it is read in order.
    const long long size = source.size_to_read();
    if (size > 0 && pipeline_threads) return read_anywhere(source, size, sink, settings);
    return read_in_order(source, sink, settings);
}

batch_outcome run_batch_pipeline(const char* begin, const char* end, question_sink& sink,
                                 const pipeline_settings& settings) {
    pipeline p(sink, settings, nullptr, false, static_cast<std::size_t>(end - begin));
    const char* at = begin;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        const bool ended = static_cast<std::size_t>(end - at) <= p.block_size();
        if (!ended) p.more_follows();
        const char* const window_end = ended ? end : at + p.block_size();
        at = p.take(*b, at, window_end, ended, false);
        if (ended) break;
    }
    return p.finish_input(true, 0);
}

}  // namespace parallel_lines
