// Reading many questions with many threads: the input is cut into blocks at
// white space, and each block is read and answered whole by whichever
// thread is free, into its own answers; the thread that called the
// pipeline only puts those answers out in the order of the input and
// completes the question that spans each block edge.  What the sink is
// given, and where the reading stops, is exactly what one reader fed the
// whole input would give:
//
//   1. Cut.  White space ends every token (a number, a word, or a token that
//      is not a number), so the reader stands between tokens just after any
//      white-space byte: a block that ends there can be read without
//      knowing what follows it.  A block ends at the last line feed its
//      text holds (at its last white space where it has none), so that in
//      the commonest files it ends a question; what comes after it begins
//      the next block.  From a
//      regular file the calling thread looks only at the end of each block
//      for that white space; the thread that takes the block reads its
//      text (text_source::read_at).  From a pipe whose pages the system
//      can move, the same: the text up to that white space is moved into
//      the block's holder, and read from there by that thread
//      (text_source::hands_over).
//   2. Read.  Each block is read by a reader of its own, from the state
//      "between tokens, no number yet", into its numbers.  Only the first
//      block may skip a byte-order mark.  A block stops at the first token
//      that is not a number, as the one reader would.
//   3. Align.  A block's numbers begin wherever the numbers before it left a
//      question: the count of every earlier block, summed in input order
//      as each block is read (its base), says where.  Counting is all a
//      block waits for, never another block's answers.
//   4. Answer.  The block's whole questions go to the sink's answer() in
//      the thread that read them, into the block's own answers; the few
//      numbers before its first whole question and after its last are
//      kept with the block.
//   5. Put out.  In input order the calling thread joins the numbers kept
//      at each edge into the question they make, hands it to take(), and
//      gives the block's answers to put().  A block's refusal is the
//      refusal of the question its number falls in.
//
// Records are read the same way, a block ending at its last line feed
// rather than its last white space, each block by read_record_lines (a
// record is a whole question, so a block keeps no numbers at its edges),
// and a line longer than a block gathered whole and read in the calling
// thread.  A header line, with `header`, is checked and skipped before the
// first block.
//
// A run of text with no white space at all fills a whole block and may
// hold many numbers ("1-2-3-4..." is four).  It cannot be cut, so the
// pipeline first puts out everything before it, then reads it with one
// reader that carries on into the next block, up to its first white space,
// before cutting resumes.  The text after the last white space of what has
// come so far is read the same way when the source has nothing more for
// now, or fails: one reader would have read it before waiting (a sign may
// end a number there, and complete a question), so the sink gets every
// question those bytes complete before the pipeline waits, and no question
// is lost at a read error.
//
// Threads: at most one a processor, started once more than a block of text
// has come, or is known to be there, and more is to come; none for an
// input of one block.  Memory: each thread's room to read one block (its
// text, from a file, and its numbers), kept for the run or by the caller
// (pipeline_memory), and half as many more for blocks read ahead of a slow
// one; and the blocks in flight, eight a thread (two more than the threads
// where the blocks hold their text, from a pipe), each with its answers;
// whatever the size of the input.  Allocating it is the
// only thing that may fail: then the sink has every question read before
// the block that failed, and std::bad_alloc is thrown, in the calling
// thread.
#ifndef PARALLEL_LINES_BATCH_PIPELINE_HPP
#define PARALLEL_LINES_BATCH_PIPELINE_HPP

#include <cstddef>
#include <memory>

#include "common/text_line.hpp"
#include "reader/reader.hpp"

namespace parallel_lines {

// Where the text comes from.
class text_source {
  public:
    virtual ~text_source() = default;
    // Reads up to room bytes into `into`: the count, 0 at the end of the
    // input, -1 with errno set on failure.
    virtual long long read(char* into, std::size_t room) = 0;
    // True when read would return at once.  Before a read that may wait,
    // the pipeline gives the sink every question it has read, and calls
    // its idle().
    virtual bool ready() = 0;
    // A source that any thread may read at any offset (a regular file):
    // the bytes from where reading begins to its end, as they are now; -1
    // where the text comes only in order, by read().
    virtual long long size_to_read() { return -1; }
    // Reads up to room bytes at `offset` from where reading begins, safely
    // from any thread, as read() does (0 past the end); only where
    // size_to_read() is not -1.  read() is not called after it.
    virtual long long read_at(char* into, std::size_t room, long long offset) {
        (void)into;
        (void)room;
        (void)offset;
        return -1;
    }
    // With read_at: the pipeline read `consumed` bytes of it and no more.
    virtual void read_up_to(long long consumed) { (void)consumed; }

    // A source read in order whose text the calling thread can hand to
    // the threads without copying it (a pipe, whose pages the system moves
    // from one pipe to another): copying it out of the writer's pipe is
    // what that pipe waits on, while it is copied into memory another
    // processor reads next.  True where it can, into any of `holders`
    // places at once (numbered from 0); asked once, before any of these.
    virtual bool hands_over(std::size_t holders) {
        (void)holders;
        return false;
    }
    // The bytes that read() would give now without waiting; 0 where none
    // can be handed over.
    virtual std::size_t waiting() { return 0; }
    // Copies `room` of the bytes that wait, from `at` bytes into them,
    // leaving all of them to be read: room, or -1.
    virtual long long peek(char* into, std::size_t room, std::size_t at) {
        (void)into;
        (void)room;
        (void)at;
        return -1;
    }
    // Moves the next `bytes` bytes that wait into `holder`, which is
    // empty: the count moved (fewer where moving failed), or -1 where none
    // was.
    virtual long long hand_over(std::size_t holder, std::size_t bytes) {
        (void)holder;
        (void)bytes;
        return -1;
    }
    // Reads up to room bytes of what `holder` holds, from any thread, as
    // read() does.
    virtual long long read_handed(std::size_t holder, char* into, std::size_t room) {
        (void)holder;
        (void)into;
        (void)room;
        return -1;
    }
};

// A question the reader refused and read past (keep_going): its number,
// its line (0 where the text ended inside it), and the message
// ("question N, line L: ...", after the program's name) that says why.
struct question_refusal {
    long long question = 0;
    long long line = 0;
    text_line message{};
};

// Whole questions in input order, as the thread that read them hands
// them to question_sink::answer.
struct question_run {
    const double (*questions)[8] = nullptr;
    std::size_t count = 0;
    long long first = 0;               // the number of questions[0], from 1
    const long long* lines = nullptr;  // records: the line of each question (null for text)
    // With keep_going: the refusals among them, in order, a question at
    // most once; the questions hold NaN in place of each number refused
    // (all eight for a record).
    const question_refusal* refusals = nullptr;
    std::size_t refusal_count = 0;
};

// What a sink makes of one block's questions, in the thread that read
// them, for the thread that called the pipeline to put out in order.
class block_answers {
  public:
    virtual ~block_answers() = default;
    // Made ready for the next block (memory kept).
    virtual void clear() = 0;
};

// Where the questions go.  A block's whole questions go to answer(), in
// the thread that read the block, and what it made to put(), in input
// order, in the thread that called run_batch_pipeline; every other
// question (one that spans blocks; those read by the calling thread
// itself) goes to take() there, in its place in that order.  A sink that
// keeps the base class's answer() and put() is handed every question
// through take() (answer() keeps them with the block, and put() takes
// them).
class question_sink {
  public:
    virtual ~question_sink() = default;
    // An empty block_answers of this sink's kind, for a block in flight.
    virtual std::unique_ptr<block_answers> new_answers();
    // From a thread that reads blocks, never two at once for one `into`:
    // the run's questions into the block's answers (several runs a block,
    // in order).
    virtual void answer(block_answers& into, const question_run& run);
    // In input order, from the calling thread: the block's answers, after
    // every question before them.  False to stop, as take().
    virtual bool put(block_answers& answers);
    // count questions, the first of them number `first` (from 1).  False to
    // stop: the pipeline reads no further and ends with batch_end::stopped.
    virtual bool take(const double (*questions)[8], std::size_t count, long long first) = 0;
    // Records: the line of each question of the next take (lines[i] that
    // of questions[i]), valid during that call.
    virtual void number_lines(const long long* lines) { (void)lines; }
    // The input may keep the pipeline waiting: whatever waits for a reader
    // of the answers should go out now.  False to stop.
    virtual bool idle() { return true; }
    // With keep_going: question `question` is refused by the reader, at
    // line `line` (0 where the text ended inside it), and `message`
    // ("question N, line L: ...", after the program's name) says why.  It
    // comes before the take() that holds the question, which holds NaN in
    // place of each number refused (all eight for a record).
    virtual void refused(long long question, long long line, const text_line& message) {
        (void)question;
        (void)line;
        (void)message;
    }
};

enum class batch_end {
    ended,       // the input ended between questions
    refused,     // `failure` says why question `question` cannot be read
    read_error,  // reading failed, with `error` (an errno value)
    stopped,     // the sink said stop
};

struct batch_outcome {
    batch_end how = batch_end::ended;
    long long question = 0;  // refused: the number of the refused question
    // refused: the reader where it stopped, its count the number's place in
    // the question, so that describe_failure says why.
    reader failure{};
    std::size_t offset = 0;  // refused: where reading stopped, in bytes from the start
    long long line = 0;      // refused at a token, with count_lines, or a record: its line, from 1 (0 otherwise)
    int error = 0;           // read_error: the errno value
    // Records, and a header refused: what is wrong with the line (records:
    // why is set, failure is not used); token_refused where it is a token
    // that is not a number.
    text_line why{};
    bool token_refused = false;
    token_look look;  // with token_refused: what the token looks like
};

// How a caller spells the options a hint names: the program's
// "--header" and "--separator=,", Python's "header=True" and
// 'separator=","', JavaScript's "{header: true}" and '{separator: ","}'.
struct option_spelling {
    std::string_view header;
    std::string_view separator_before;  // before the separator byte
    std::string_view separator_after;
};
inline constexpr option_spelling program_spelling{"--header", "--separator=", ""};

// Memory a caller may keep from one run to the next: each thread's room
// to read a block, made and first touched by that thread.  Kept, it serves
// every run after (--batch FILE... reads each file with the same) without
// being faulted in again, and goes when the caller frees it; a process
// about to end may leave it to the system, which takes it back at once
// (freeing the rooms of 15 threads, 17 MiB touched, took 2 ms, a tenth of
// a run on 100 MB).
class pipeline_memory {
  public:
    pipeline_memory();
    ~pipeline_memory();
    pipeline_memory(const pipeline_memory&) = delete;
    pipeline_memory& operator=(const pipeline_memory&) = delete;

    struct rooms;  // the pipeline's
    std::unique_ptr<rooms> rooms_;
};

struct pipeline_settings {
    int jobs = 1;  // threads that read blocks, at most the processors; 1 reads in the calling thread
    // Bytes of text a block holds.  Tests make it small, so that questions,
    // tokens, line ends and refusals fall on every kind of block boundary.
    std::size_t block_size = std::size_t{1} << 19;
    // Whether to count line feeds for the line of a refused token
    // (batch_outcome::line).  A caller that can read the text again finds
    // that line from batch_outcome::offset instead, and reads no slower.
    bool count_lines = true;
    // Records (record_reader.hpp), their fields separated by this byte; '\0'
    // for text.  Blocks of records end at line feeds, and every refusal
    // names its line.
    char separator = '\0';
    // The first line is a header, checked (check_header) and skipped.
    bool header = false;
    // A refused question does not end the reading: the sink is told
    // (question_sink::refused) and the question still comes, with NaN in
    // place of what was refused, and the questions after it as without the
    // fault; the input ending inside a question completes it with NaN.
    // Refused tokens' lines are counted (count_lines is taken as true).
    bool keep_going = false;
    // How the hints of those messages spell the options they name.
    const option_spelling* spelling = &program_spelling;
    // The threads' rooms, kept by the caller; null: the run's own.
    pipeline_memory* memory = nullptr;
};

// Whether the pipeline can start threads here: WebAssembly (WASI) has none,
// and there every block is read by the calling thread.
#if !defined(__wasi__)
#define PARALLEL_LINES_THREADS 1
#endif
#ifdef PARALLEL_LINES_THREADS
inline constexpr bool pipeline_threads = true;
#else
inline constexpr bool pipeline_threads = false;
#endif

// Whether a refusal may be that of a header that was not skipped: the first
// question refused on line 1 at a token that is not a number, with no
// header given.
inline bool may_be_a_header(const batch_outcome& end, bool header) {
    const bool token = end.why.size != 0 ? end.token_refused : end.failure.state == reading::not_a_number;
    return end.how == batch_end::refused && token && !header && end.question == 1 && end.line == 1;
}

// Appends to line (begun "parallel-lines: ") the message of the question
// at which the pipeline stopped with end.how == refused: name_question's,
// then why, then the hint that points the right way: quotes are not read;
// numbers joined by ',' want a separator; a first line of words (of
// records: any refused token on it), with no header given, may be a header.
// The program, Python and JavaScript all say it so, each in its spelling.
void describe_batch_refusal(const batch_outcome& end, bool header, text_line& line,
                            const option_spelling& spelling = program_spelling);

// The most threads a process may use: the processors it may run on.
int available_processors();

// Reads every question of `source` and hands them to `sink` in order.  No
// thread is started for jobs = 1, nor for an input that fits in one block.
// Throws std::bad_alloc where the blocks' memory cannot be had, after the
// sink has every question read before.
batch_outcome run_batch_pipeline(text_source& source, question_sink& sink, const pipeline_settings& settings);

// The same for text that is all in memory: blocks are pieces of it, read
// in place.
batch_outcome run_batch_pipeline(const char* begin, const char* end, question_sink& sink,
                                 const pipeline_settings& settings);

}  // namespace parallel_lines

#endif
