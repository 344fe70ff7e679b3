#include "batch_pipeline.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef PARALLEL_LINES_THREADS
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#endif
#if defined(__linux__)
#include <sched.h>
#endif

namespace parallel_lines {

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

void append(std::vector<double>& numbers, const reader& r, int count) {
    numbers.insert(numbers.end(), r.values.begin(), r.values.begin() + count);
}

// Reads [begin, end) with r, appending the numbers to `numbers` as their
// question completes or as reading stops (at a refusal, or, with
// ends_text, at the end of the piece, which then completes the number
// being read).  Otherwise the numbers of an incomplete question stay in r,
// for the next piece.  Returns where reading stopped.
const char* read_piece(reader& r, const char* begin, const char* end, bool ends_text, std::vector<double>& numbers) {
    const char* p = begin;
    double questions[64][8];
    for (;;) {
        const std::size_t count = read_questions(r, p, end, questions, std::size(questions));
        numbers.insert(numbers.end(), questions[0], questions[0] + 8 * count);
        if (r.state == reading::in_progress && p != end) continue;  // the block of questions was full
        if (r.state == reading::in_progress && ends_text) finish_reading(r);
        if (r.state != reading::complete) break;
        append(numbers, r, 8);
        next_question(r);
    }
    if (r.state != reading::in_progress) append(numbers, r, r.count);
    return p;
}

bool is_refusal(const reader& r) { return r.state == reading::not_a_number || r.state == reading::not_finite; }

// A block of text and what reading it gave.
struct block {
    std::unique_ptr<char[]> own;  // the text, when it comes from a source
    const char* begin = nullptr;
    const char* end = nullptr;
    std::size_t base = 0;  // where begin lies in the input
    std::vector<double> numbers;
    bool refused = false;
    reader stop;                  // with refused: where and why
    std::size_t stop_offset = 0;  // with refused: in the input
    bool done = false;            // read; guarded by the pipeline's lock
};

void read_block(block& b) {
    reader r;
    start_reading(r);
    if (b.base != 0) r.mark_matched = -1;  // a byte-order mark only at the very start
    b.numbers.clear();
    b.numbers.reserve(static_cast<std::size_t>(b.end - b.begin) / 2 + 8);
    const char* const stopped = read_piece(r, b.begin, b.end, true, b.numbers);
    b.refused = is_refusal(r);
    if (b.refused) {
        b.stop = r;
        b.stop_offset = b.base + static_cast<std::size_t>(stopped - b.begin);
    }
}

class pipeline {
  public:
    pipeline(question_sink& sink, const pipeline_settings& settings)
        : sink_(sink),
          settings_(settings),
          slots_(settings.jobs <= 1 ? 1 : 2 * static_cast<std::size_t>(settings.jobs) + 2) {
        start_reading(chain_);
    }
    pipeline(const pipeline&) = delete;
    pipeline& operator=(const pipeline&) = delete;
    ~pipeline() { stop_workers(); }

    bool over() const { return over_; }
    std::size_t block_size() const { return settings_.block_size; }

    // The block to fill next, once a slot is free; null when the run is over.
    block* acquire() {
        while (!over_ && filled_ - emitted_ >= static_cast<long long>(slots_.size())) emit_next();
        return over_ ? nullptr : &slot(filled_);
    }

    // Takes the text [begin, end) that follows what came before, all of it
    // when `ended` (the input ends with it), else up to its last white
    // space.  Returns where the text not taken begins.  b, from acquire(),
    // is the block the text lies in, or is to be read in place.
    const char* take(block& b, const char* begin, const char* end, bool ended) {
        // 1. A run of text without white space, begun before, goes on to the
        //    first white space here.
        if (chaining_ && !over_) {
            const char* const space = first_space(begin, end);
            const char* const stop = space == end ? end : space + 1;
            read_chain(begin, stop, stop != end || ended);
            begin = stop;
        }
        if (over_) return end;
        // 2. A block up to the last white space; at the end of the input,
        //    the rest.
        const char* const cut = ended ? end : last_space(begin, end);
        if (cut != end || ended) {
            const char* const stop = ended ? end : cut + 1;
            if (stop != begin) dispatch(b, begin, stop, ended);
            return stop;
        }
        // 3. No white space at all: the run begins here.
        if (begin != end) {
            start_reading(chain_);
            if (offset_ != 0) chain_.mark_matched = -1;
            chaining_ = true;
            read_chain(begin, end, false);
        }
        return end;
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
        if (settings_.jobs > 1 && !(last && workers_.empty())) {
            if (workers_.empty()) start_workers();
            if (!workers_.empty()) {
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    b.done = false;
                    ++filled_;
                }
                work_ready_.notify_one();
                return;
            }
        }
#else
        (void)last;
#endif
        read_block(b);
        b.done = true;
        ++filled_;
    }

    // Reads a piece of a run without white space, in this thread, after
    // everything before it has gone to the sink.
    void read_chain(const char* begin, const char* end, bool ends_text) {
        if (!drain()) return;
        chain_numbers_.clear();
        const char* const stopped = read_piece(chain_, begin, end, ends_text, chain_numbers_);
        const std::size_t base = offset_;
        offset_ += static_cast<std::size_t>(end - begin);
        if (ends_text) chaining_ = false;
        if (!deliver(chain_numbers_.data(), chain_numbers_.size())) return;
        if (is_refusal(chain_)) refuse(chain_, base + static_cast<std::size_t>(stopped - begin));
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

    void refuse(const reader& r, std::size_t at) {
        outcome_.question = questions_ + 1;
        outcome_.failure = r;
        outcome_.failure.count = carry_count_;  // the number's place in its question
        outcome_.offset = at;
        finish(batch_end::refused);
    }

    // Waits for the next block in order and gives its questions to the sink.
    void emit_next() {
        block& b = slot(emitted_);
#ifdef PARALLEL_LINES_THREADS
        if (!workers_.empty()) {
            std::unique_lock<std::mutex> lock(mutex_);
            block_done_.wait(lock, [&] { return b.done; });
        }
#endif
        ++emitted_;
        if (deliver(b.numbers.data(), b.numbers.size()) && b.refused) refuse(b.stop, b.stop_offset);
    }

#ifdef PARALLEL_LINES_THREADS
    void start_workers() {
        for (int i = 0; i < settings_.jobs; ++i) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads, or none: the blocks are read here
            }
        }
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_ready_.wait(lock, [&] { return quitting_ || taken_ < filled_; });
            if (quitting_) return;
            block& b = slot(taken_++);
            lock.unlock();
            read_block(b);
            lock.lock();
            b.done = true;
            block_done_.notify_one();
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
    std::vector<block> slots_;
    long long filled_ = 0;    // blocks dispatched
    long long emitted_ = 0;   // blocks given to the sink
    std::size_t offset_ = 0;  // bytes of the input dispatched or read
    bool over_ = false;
    batch_outcome outcome_;

    // The join: the numbers of a question not yet complete.
    double carry_[1][8] = {};
    int carry_count_ = 0;
    long long questions_ = 0;  // given to the sink

    // A run of text without white space, read across blocks.
    reader chain_;
    bool chaining_ = false;
    std::vector<double> chain_numbers_;

#ifdef PARALLEL_LINES_THREADS
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable block_done_;
    long long taken_ = 0;  // blocks a worker has begun
    bool quitting_ = false;
    std::vector<std::thread> workers_;
#endif
};

}  // namespace

batch_outcome run_batch_pipeline(text_source& source, question_sink& sink, const pipeline_settings& settings) {
    pipeline p(sink, settings);
    const std::size_t size = p.block_size();
    // What follows the last white space of a block begins the next one.
    const std::unique_ptr<char[]> tail(new char[size]);
    std::size_t tail_size = 0;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        if (!b->own) b->own.reset(new char[size]);
        char* const text = b->own.get();
        std::memcpy(text, tail.get(), tail_size);
        std::size_t filled = tail_size;
        bool ended = false;
        int error = 0;
        while (filled < size) {
            if (!source.ready()) {
                if (filled > tail_size) break;  // take what came before waiting for more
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
        const char* const rest = p.take(*b, text, text + filled, ended);
        tail_size = static_cast<std::size_t>(text + filled - rest);
        std::memcpy(tail.get(), rest, tail_size);
        if (ended || error != 0) return p.finish_input(ended, error);
    }
    return p.finish_input(true, 0);
}

batch_outcome run_batch_pipeline(const char* begin, const char* end, question_sink& sink,
                                 const pipeline_settings& settings) {
    pipeline p(sink, settings);
    const char* at = begin;
    for (;;) {
        block* const b = p.acquire();
        if (b == nullptr) break;
        const bool ended = static_cast<std::size_t>(end - at) <= p.block_size();
        const char* const window_end = ended ? end : at + p.block_size();
        at = p.take(*b, at, window_end, ended);
        if (ended) break;
    }
    return p.finish_input(true, 0);
}

}  // namespace parallel_lines
