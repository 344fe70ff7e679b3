// parallel_lines._core: the library's decision, difference and explanation
// as NumPy ufuncs and one function, compiled from the same sources as the
// program and the C library.
//
//   decide      generalized ufunc (8)->(), float64 in, uint8 answers out:
//               the answer codes of parallel_lines.h (PL_YES = 0, ...).
//   difference  ufunc (float64, float64) -> float64, as pl_difference.
//   explain     eight floats -> the working and the program's --explain text.
//   kernel      the name of the kernel that decides, as pl_kernel.
//   read        one question's eight numbers from text, as the program reads.
//   read_batch  every question of a text, as --batch reads them.
//   batch       the answer lines --batch writes for a text.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "decision/decision.hpp"
#include "decision/explanation.hpp"
#include "kernels/kernel.hpp"
#include "pipeline/batch_pipeline.hpp"
#include "reader/reader.hpp"
#include "reader/record_reader.hpp"
#include "writer/answer_text.hpp"

namespace {

using parallel_lines::coordinates;

// The outer loop of decide: `dimensions[0]` questions, each eight values
// `steps[2]` bytes apart.  Rows that lie as the C interface wants them go
// to pl_decide_many in place; others are gathered first, a block at a time,
// into memory of the heap (a thread's stack may be small).
void decide_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* /*data*/) {
    const npy_intp count = dimensions[0];
    char* const in = args[0];
    char* const out = args[1];
    const npy_intp row_step = steps[0], out_step = steps[1], value_step = steps[2];
    const bool packed =
        value_step == static_cast<npy_intp>(sizeof(double)) && row_step == static_cast<npy_intp>(8 * sizeof(double));
    constexpr npy_intp block = 256;
    pl_answer answers[block];
    double(*gathered)[8] = nullptr;
    if (!packed && count > 0) {
        gathered = static_cast<double(*)[8]>(PyMem_RawMalloc(block * sizeof *gathered));
        if (gathered == nullptr) {
            // No memory for a block: one question at a time.
            for (npy_intp i = 0; i < count; ++i) {
                double question[8];
                for (int k = 0; k < 8; ++k)
                    std::memcpy(&question[k], in + i * row_step + k * value_step, sizeof(double));
                *reinterpret_cast<npy_uint8*>(out + i * out_step) = static_cast<npy_uint8>(pl_decide(question));
            }
            return;
        }
    }
    for (npy_intp done = 0; done < count; done += block) {
        const npy_intp n = count - done < block ? count - done : block;
        const double(*questions)[8] = gathered;
        if (packed) {
            questions = reinterpret_cast<const double(*)[8]>(in + done * row_step);
        } else {
            for (npy_intp i = 0; i < n; ++i) {
                const char* row = in + (done + i) * row_step;
                for (int k = 0; k < 8; ++k) std::memcpy(&gathered[i][k], row + k * value_step, sizeof(double));
            }
        }
        pl_decide_many(questions, static_cast<std::size_t>(n), answers);
        for (npy_intp i = 0; i < n; ++i) {
            *reinterpret_cast<npy_uint8*>(out + (done + i) * out_step) = static_cast<npy_uint8>(answers[i]);
        }
    }
    PyMem_RawFree(gathered);
}

void difference_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* /*data*/) {
    for (npy_intp i = 0; i < dimensions[0]; ++i) {
        double a = 0, b = 0;
        std::memcpy(&a, args[0] + i * steps[0], sizeof a);
        std::memcpy(&b, args[1] + i * steps[1], sizeof b);
        const double d = pl_difference(a, b);
        std::memcpy(args[2] + i * steps[2], &d, sizeof d);
    }
}

PyUFuncGenericFunction decide_loops[] = {decide_loop};
char decide_types[] = {NPY_DOUBLE, NPY_UBYTE};
PyUFuncGenericFunction difference_loops[] = {difference_loop};
char difference_types[] = {NPY_DOUBLE, NPY_DOUBLE, NPY_DOUBLE};
void* no_data[] = {nullptr};

// explain(x1, y1, x2, y2, x3, y3, x4, y4) -> (text, answer, rule, which,
// exact_slopes_equal, differences, slopes, message): text is what the
// program writes on standard output with --explain (the reasoning and the
// answer line; for a refusal, the reasoning up to it), message the
// program's message for a refusal, else None.
PyObject* explain(PyObject* /*module*/, PyObject* args) {
    coordinates c{};
    if (!PyArg_ParseTuple(args, "dddddddd:explain", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7])) {
        return nullptr;
    }
    pl_reasoning r{};
    (void)pl_explain(c.data(), &r);
    parallel_lines::explanation_text text;
    PyObject* message = Py_None;
    Py_INCREF(message);
    if (r.answer != PL_NOT_FINITE) parallel_lines::write_explanation(c, r, text);
    if (r.answer == PL_YES || r.answer == PL_NO) {
        text << parallel_lines::answer_line(r.answer);
    } else {
        parallel_lines::text_line line;
        parallel_lines::describe_refusal(r, line);
        Py_DECREF(message);
        message = PyUnicode_FromStringAndSize(line.data, static_cast<Py_ssize_t>(line.size));
        if (message == nullptr) return nullptr;
    }
    auto slope = [](const pl_extended& e) {
        return Py_BuildValue("(iiK)", e.negative, e.exponent, static_cast<unsigned long long>(e.significand));
    };
    PyObject* slopes = nullptr;
    if (r.rule == PL_RULE_SLOPES) {
        slopes = Py_BuildValue("(NN)", slope(r.slopes[0]), slope(r.slopes[1]));
    } else {
        slopes = Py_None;
        Py_INCREF(slopes);
    }
    if (slopes == nullptr) {
        Py_DECREF(message);
        return nullptr;
    }
    return Py_BuildValue("(s#iiii(dddd)NN)", text.data, static_cast<Py_ssize_t>(text.size), static_cast<int>(r.answer),
                         static_cast<int>(r.rule), r.which, r.exact_slopes_equal, r.differences[0], r.differences[1],
                         r.differences[2], r.differences[3], slopes, message);
}

PyObject* kernel(PyObject* /*module*/, PyObject* /*no_arguments*/) { return PyUnicode_FromString(pl_kernel()); }

// ---- Reading text as the program does ----------------------------------------

// The bytes of a text argument: a str as UTF-8 (which the program would be
// given), or anything with the buffer interface (bytes, bytearray,
// memoryview, a NumPy array of bytes).  Holds what it points into.
class text_argument {
  public:
    text_argument() = default;
    text_argument(const text_argument&) = delete;
    text_argument& operator=(const text_argument&) = delete;
    ~text_argument() {
        if (view_.obj != nullptr) PyBuffer_Release(&view_);
    }

    // False, with a Python error set, when `object` is neither.
    bool take(PyObject* object) {
        if (PyUnicode_Check(object)) {
            Py_ssize_t size = 0;
            data_ = PyUnicode_AsUTF8AndSize(object, &size);  // kept with the str, which the caller holds
            size_ = static_cast<std::size_t>(size);
            return data_ != nullptr;
        }
        if (PyObject_GetBuffer(object, &view_, PyBUF_C_CONTIGUOUS) != 0) {
            PyErr_Format(PyExc_TypeError, "expected text: str, bytes or a buffer of bytes, got %.100s",
                         Py_TYPE(object)->tp_name);
            return false;
        }
        data_ = static_cast<const char*>(view_.buf);
        size_ = static_cast<std::size_t>(view_.len);
        return true;
    }

    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }

  private:
    Py_buffer view_{};
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The line of the input on which `at` lies, counting from 1.
long long line_of(const char* begin, const char* at) {
    return 1 + static_cast<long long>(parallel_lines::count_line_feeds(begin, at));
}

// read(text) -> (x1, ..., y4) or (message, line): the eight numbers of one
// question read from text as the program reads its standard input, which
// stops at the eighth; or, when it would refuse, its message line and the
// line of the text on which reading stopped.
PyObject* read(PyObject* /*module*/, PyObject* object) {
    text_argument text;
    if (!text.take(object)) return nullptr;
    parallel_lines::reader r{};
    parallel_lines::start_reading(r);
    const char* const stopped = parallel_lines::read_numbers(r, text.begin(), text.end());
    parallel_lines::finish_reading(r);
    if (r.state == parallel_lines::reading::complete) {
        return Py_BuildValue("(dddddddd)", r.values[0], r.values[1], r.values[2], r.values[3], r.values[4], r.values[5],
                             r.values[6], r.values[7]);
    }
    parallel_lines::text_line line;
    line << "parallel-lines: ";
    parallel_lines::describe_failure(r, line);
    return Py_BuildValue("(s#L)", line.data, static_cast<Py_ssize_t>(line.size),
                         parallel_lines::refused_token_line(r, text.begin(), stopped));
}

// Questions read into one block of memory, handed to a NumPy array at the
// end without a copy.  The block is reserved at its greatest size at once:
// a question takes at least 15 bytes of text (eight one-digit numbers and
// seven separators), so a text of n bytes holds at most n / 15 + 1.  Only
// the pages written are ever mapped; on Linux they are huge pages where the
// system allows, since mapping a fresh page costs more than reading a
// question (64 MB of answers are 16,384 small pages, 32 huge ones), and the
// block shrinks to what was read.
struct question_store {
    double* values = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;  // questions
    std::size_t limit = 0;     // when not 0, reading stops after this many
    std::size_t bytes = 0;     // of the block
    bool mapped = false;

    question_store() = default;
    question_store(const question_store&) = delete;
    question_store& operator=(const question_store&) = delete;
    ~question_store() { release(values, bytes, mapped); }

    static void release(double* block, std::size_t size, bool was_mapped) {
        if (block == nullptr) return;  // given to an array, or never had
#ifdef __linux__
        if (was_mapped) {
            (void)munmap(block, size);
            return;
        }
#endif
        (void)size;
        (void)was_mapped;
        std::free(block);
    }

    bool reserve(std::size_t text_size) {
        capacity = text_size / 15 + 1;
        bytes = capacity * 8 * sizeof(double);
#ifdef __linux__
        void* const block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block != MAP_FAILED) {
            (void)madvise(block, bytes, MADV_HUGEPAGE);  // a hint: without it, small pages
            values = static_cast<double*>(block);
            mapped = true;
            return true;
        }
#endif
        values = static_cast<double*>(std::malloc(bytes));
        return values != nullptr;
    }

    void add(const parallel_lines::coordinates& c) { std::memcpy(values + 8 * count++, c.data(), 8 * sizeof(double)); }

    // Gives the pages beyond the questions back.
    void shrink() {
        const std::size_t used = (count == 0 ? 1 : count) * 8 * sizeof(double);
#ifdef __linux__
        if (mapped) {
            void* const fitted = mremap(values, bytes, used, MREMAP_MAYMOVE);
            if (fitted != MAP_FAILED) {
                values = static_cast<double*>(fitted);
                bytes = used;
            }
            return;
        }
#endif
        void* const fitted = std::realloc(values, used);
        if (fitted != nullptr) {
            values = static_cast<double*>(fitted);
            bytes = used;
        }
    }
};

// The GIL released for a scope, in which this thread touches no Python
// object, so that other Python threads run meanwhile.
class gil_released {
  public:
    gil_released() : state_(PyEval_SaveThread()) {}
    ~gil_released() { PyEval_RestoreThread(state_); }
    gil_released(const gil_released&) = delete;
    gil_released& operator=(const gil_released&) = delete;

  private:
    PyThreadState* state_;
};

// What a NumPy array made of a store must release when it goes.
struct store_block {
    double* values;
    std::size_t bytes;
    bool mapped;

    void release() const { question_store::release(values, bytes, mapped); }
};

void free_store(PyObject* capsule) {
    const auto* const block = static_cast<store_block*>(PyCapsule_GetPointer(capsule, "parallel_lines.questions"));
    block->release();
    delete block;
}

// The store as a NumPy array of shape (count, 8), which then owns its memory.
PyObject* to_array(question_store& store) {
    store.shrink();
    npy_intp shape[2] = {static_cast<npy_intp>(store.count), 8};
    PyObject* array = PyArray_SimpleNewFromData(2, shape, NPY_DOUBLE, store.values);
    if (array == nullptr) return nullptr;
    auto* const block = new (std::nothrow) store_block;
    if (block != nullptr) *block = {store.values, store.bytes, store.mapped};
    PyObject* owner = block == nullptr ? nullptr : PyCapsule_New(block, "parallel_lines.questions", free_store);
    if (owner == nullptr || PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array), owner) != 0) {
        if (owner == nullptr) delete block;
        Py_XDECREF(owner);
        Py_DECREF(array);
        return nullptr;
    }
    store.values = nullptr;  // the array's now
    return array;
}

// How reading a text stopped short of its end.
struct batch_reading {
    int jobs = 0;             // threads for the pipeline, 0 for one a processor
    char separator = '\0';    // records' separator, '\0' for text
    bool header = false;      // the first line is a header
    bool keep_going = false;  // past refusals, which go into `refusals`
    parallel_lines::reader r{};
    parallel_lines::text_line pipeline_refusal;  // the pipeline's message, where it refused
    long long pipeline_line = 0;                 // and the line it names
    const char* stopped = nullptr;               // where the reader stopped
};

// A refused question, read past with keep_going: its number, its line (0
// where the text ended inside it) and the program's message.
struct kept_refusal {
    long long question;
    long long line;
    parallel_lines::text_line message;
};

// The refusals of keep_going, as the pipeline tells them.
class refusal_list : public parallel_lines::question_sink {
  public:
    void refused(long long question, long long line, const parallel_lines::text_line& message) override {
        parallel_lines::text_line text;
        text << "parallel-lines: " << message.view();
        refusals.push_back({question, line, text});
    }
    std::vector<kept_refusal> refusals;
};

// The questions the batch pipeline reads, into a store.
class store_sink final : public refusal_list {
  public:
    explicit store_sink(question_store& store) : store_(store) {}
    bool take(const double (*questions)[8], std::size_t count, long long /*first*/) override {
        std::memcpy(store_.values + 8 * store_.count, questions, count * sizeof *questions);
        store_.count += count;
        return true;
    }

  private:
    question_store& store_;
};

// [(message, question, line), ...] for Python.
PyObject* refusals_to_list(const std::vector<kept_refusal>& refusals) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(refusals.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        const kept_refusal& r = refusals[i];
        PyObject* item =
            Py_BuildValue("(s#LL)", r.message.data, static_cast<Py_ssize_t>(r.message.size), r.question, r.line);
        if (item == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    }
    return list;
}

// The hints of messages in Python's spelling.
constexpr parallel_lines::option_spelling python_spelling{"header=True", "separator=\"", "\""};

// The pipeline's settings for `jobs` threads (0: one a processor).  The
// text stays in memory: the line of a refused token is found in it
// afterwards (with_line), not counted while reading.
parallel_lines::pipeline_settings settings_for(const batch_reading& b) {
    parallel_lines::pipeline_settings settings;
    settings.jobs = b.jobs > 0 ? b.jobs : parallel_lines::available_processors();
    settings.count_lines = false;
    settings.separator = b.separator;
    settings.header = b.header;
    settings.keep_going = b.keep_going;
    settings.spelling = &python_spelling;
    return settings;
}

// The threads' rooms, kept from call to call as the program keeps them
// from file to file; a call made while another runs (from another Python
// thread: the GIL is released) makes its own.
class kept_rooms {
  public:
    kept_rooms() : hold_(lock(), std::try_to_lock) {
        static parallel_lines::pipeline_memory& memory = *new parallel_lines::pipeline_memory;
        if (hold_.owns_lock()) memory_ = &memory;
    }
    parallel_lines::pipeline_settings with(parallel_lines::pipeline_settings settings) const {
        settings.memory = memory_;
        return settings;
    }

  private:
    static std::mutex& lock() {
        static std::mutex& kept = *new std::mutex;
        return kept;
    }
    std::unique_lock<std::mutex> hold_;
    parallel_lines::pipeline_memory* memory_ = nullptr;
};

// The pipeline's outcome for `text`, with the line of a refused token.
parallel_lines::batch_outcome with_line(const char* text, parallel_lines::batch_outcome end) {
    if (end.how == parallel_lines::batch_end::refused && parallel_lines::refuses_a_token(end.failure)) {
        end.line = parallel_lines::refused_token_line(end.failure, text, text + end.offset);
    }
    return end;
}

// The message of a question the pipeline refused to read, its hints in
// Python's spelling.
parallel_lines::text_line refusal_message(const parallel_lines::batch_outcome& end, bool header) {
    parallel_lines::text_line line;
    line << "parallel-lines: ";
    parallel_lines::describe_batch_refusal(end, header, line, python_spelling);
    return line;
}

// The line on which the pipeline stopped in `text`: a refused token's, or
// where the input ended inside a question.
long long line_of_outcome(const char* text, const parallel_lines::batch_outcome& end) {
    return end.line != 0 ? end.line : line_of(text, text + end.offset);
}

// Reads every question of [begin, end) into `store` through the batch
// pipeline, as --batch reads its standard input: true when the text ended
// between questions, false at a refusal, which `b` describes.
bool read_all_questions(const char* begin, const char* end, question_store& store, batch_reading& b,
                        std::vector<kept_refusal>* refusals = nullptr) {
    store_sink sink(store);
    const parallel_lines::batch_outcome outcome =
        with_line(begin, parallel_lines::run_batch_pipeline(begin, end, sink, kept_rooms().with(settings_for(b))));
    if (refusals != nullptr) *refusals = std::move(sink.refusals);
    if (outcome.how == parallel_lines::batch_end::ended) return true;
    b.pipeline_refusal = refusal_message(outcome, b.header);
    b.pipeline_line = line_of_outcome(begin, outcome);
    return false;
}

// Reads the first store.limit questions of [begin, end), one after another,
// into `store`, with b.stopped just past the last of them; fewer where the
// text holds fewer or one is refused.
void read_first_questions(const char* begin, const char* end, question_store& store, batch_reading& b) {
    parallel_lines::start_reading(b.r);
    const char* p = begin;
    if (b.header) {
        const auto* const line_feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        p = line_feed == nullptr ? end : line_feed + 1;
        b.r.mark_matched = -1;  // a byte-order mark only at the very start
    }
    while (store.count != store.limit) {
        p = parallel_lines::read_numbers(b.r, p, end);
        parallel_lines::finish_reading(b.r);  // only where the text ended first
        if (b.r.state != parallel_lines::reading::complete) return;
        store.add(b.r.values);
        parallel_lines::next_question(b.r);
    }
    b.stopped = p;
}

// The questions the pipeline reads, counted up to the n-th, whose line it
// keeps (records).
class line_sink final : public parallel_lines::question_sink {
  public:
    explicit line_sink(long long n) : n_(n) {}
    void number_lines(const long long* lines) override { lines_ = lines; }
    bool take(const double (*)[8], std::size_t count, long long first) override {
        if (n_ >= first + static_cast<long long>(count)) return true;
        line = lines_ == nullptr ? 0 : lines_[n_ - first];
        return false;
    }
    long long line = 0;

  private:
    long long n_;
    const long long* lines_ = nullptr;
};

// line_of_question(data, separator, n, header) -> the line of data, from 1,
// on which its n-th question (from 1) ends, read as read_batch reads; None
// when there is no such question.
PyObject* line_of_question(PyObject* /*module*/, PyObject* args) {
    PyObject* object = nullptr;
    const char* separator_text = nullptr;
    Py_ssize_t separator_size = 0;
    unsigned long long n = 0;
    int header = 0;
    if (!PyArg_ParseTuple(args, "Oz#Kp:line_of_question", &object, &separator_text, &separator_size, &n, &header)) {
        return nullptr;
    }
    text_argument text;
    if (!text.take(object)) return nullptr;
    batch_reading b{};
    b.header = header != 0;
    if (n == 0) Py_RETURN_NONE;
    if (separator_text != nullptr && separator_size == 1) {
        b.separator = separator_text[0];
        line_sink sink(static_cast<long long>(n));
        (void)parallel_lines::run_batch_pipeline(text.begin(), text.end(), sink, settings_for(b));
        if (sink.line == 0) Py_RETURN_NONE;
        return PyLong_FromLongLong(sink.line);
    }
    question_store store;
    if (!store.reserve(static_cast<std::size_t>(n) * 15)) Py_RETURN_NONE;
    store.limit = static_cast<std::size_t>(n);
    read_first_questions(text.begin(), text.end(), store, b);
    if (store.count != store.limit) Py_RETURN_NONE;
    // The line of the question's last number: the byte before where the
    // reader stopped, which may be the line feed that ended it.
    return PyLong_FromLongLong(line_of(text.begin(), b.stopped == text.begin() ? b.stopped : b.stopped - 1));
}

// answer_lines(answers) -> bytes: the program's answer lines for an array of
// answer codes, YES and NO only, as --batch writes them; (None, index) at
// the first code that is a refusal.
PyObject* answer_lines(PyObject* /*module*/, PyObject* object) {
    PyArrayObject* codes = reinterpret_cast<PyArrayObject*>(
        PyArray_FROMANY(object, NPY_UBYTE, 1, 1, NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED));
    if (codes == nullptr) return nullptr;
    const auto count = static_cast<std::size_t>(PyArray_DIM(codes, 0));
    const auto* const data = static_cast<const npy_uint8*>(PyArray_DATA(codes));
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (data[i] != PL_YES && data[i] != PL_NO) {
            Py_DECREF(codes);
            return Py_BuildValue("(On)", Py_None, static_cast<Py_ssize_t>(i));
        }
        size += parallel_lines::answer_line(static_cast<pl_answer>(data[i])).size();
    }
    PyObject* text = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (text != nullptr) {
        char* out = PyBytes_AS_STRING(text);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view line = parallel_lines::answer_line(static_cast<pl_answer>(data[i]));
            std::memcpy(out, line.data(), line.size());
            out += line.size();
        }
    }
    Py_DECREF(codes);
    return text;
}

// read_batch(data, separator, jobs, header) -> (questions, None) or
// (questions, (message, question, line)): every question of data read as
// --batch reads standard input, in a float64 array of shape (n, 8); where
// --batch would refuse a question, the questions before it, the program's
// message, and the refused question's number and the line on which reading
// stopped.  separator: None, or one byte of "," ";" "|" "\t" for records of
// eight numbers a line.  jobs: the threads that read (0: one a processor).
// header: the first line is a header, checked and skipped.  The GIL is
// released while reading.
PyObject* read_batch(PyObject* /*module*/, PyObject* args) {
    PyObject* object = nullptr;
    const char* separator_text = nullptr;
    Py_ssize_t separator_size = 0;
    int jobs = 0;
    int header = 0;
    int keep_going = 0;
    if (!PyArg_ParseTuple(args, "Oz#ip|p:read_batch", &object, &separator_text, &separator_size, &jobs, &header,
                          &keep_going)) {
        return nullptr;
    }
    char separator = '\0';
    if (separator_text != nullptr) {
        if (separator_size != 1 || std::strchr(",;|\t", separator_text[0]) == nullptr) {
            PyErr_SetString(PyExc_ValueError, "read_batch: the separator is one of ',', ';', '|' and a tab, or None");
            return nullptr;
        }
        separator = separator_text[0];
    }
    text_argument text;
    if (!text.take(object)) return nullptr;
    question_store store;
    if (!store.reserve(static_cast<std::size_t>(text.end() - text.begin()))) return PyErr_NoMemory();
    batch_reading b{};
    b.jobs = jobs;
    b.separator = separator;
    b.header = header != 0;
    b.keep_going = keep_going != 0;
    std::vector<kept_refusal> refusals;
    bool out_of_memory = false;
    const bool ended = [&] {
        const gil_released unlocked;
        try {
            return read_all_questions(text.begin(), text.end(), store, b, &refusals);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
            return false;
        }
    }();
    if (out_of_memory) return PyErr_NoMemory();
    PyObject* questions = to_array(store);
    if (questions == nullptr) return nullptr;
    if (b.keep_going && ended) {
        PyObject* list = refusals_to_list(refusals);
        if (list == nullptr) {
            Py_DECREF(questions);
            return nullptr;
        }
        return Py_BuildValue("(NN)", questions, list);
    }
    if (ended) return Py_BuildValue("(NO)", questions, Py_None);
    const long long question = static_cast<long long>(store.count) + 1;
    const parallel_lines::text_line& line = b.pipeline_refusal;
    return Py_BuildValue("(N(s#LL))", questions, line.data, static_cast<Py_ssize_t>(line.size), question,
                         b.pipeline_line);
}

// The answer lines of the questions the batch pipeline reads, as --batch
// writes them (by the program's own writer, a block's in the thread that
// read it), and its messages: each of keep_going's in order, or the one
// where it stops.
class answer_sink final : public parallel_lines::answering_sink {
  public:
    explicit answer_sink(bool keep_going) : answering_sink(settings_for(keep_going)) {}

    std::string lines;
    std::vector<kept_refusal> refusals;  // keep_going's
    bool stopped = false;                // at a question the decision refuses:
    kept_refusal refusal{};              // its number, line and message

  protected:
    bool emit(const parallel_lines::answer_text& text) override {
        std::size_t done = 0;
        for (const parallel_lines::answer_note& note : text.notes) {
            lines.append(text.data() + done, note.offset - done);
            done = note.offset;
            kept_refusal r{note.question, note.line, {}};
            r.message << "parallel-lines: " << note.message.view();
            if (note.stops) {
                stopped = true;
                refusal = r;
                return false;
            }
            refusals.push_back(r);
        }
        lines.append(text.data() + done, text.size() - done);
        return true;
    }

  private:
    static parallel_lines::answer_settings settings_for(bool keep_going) {
        parallel_lines::answer_settings settings;
        settings.kernel = &parallel_lines::active_kernel();
        settings.keep_going = keep_going;
        return settings;
    }
};

// batch(data, separator, jobs, header) -> (answer lines, None) or (answer
// lines, (message, question, line)): what --batch writes on standard output
// for the text, and where it stops, its message, the refused question's
// number and the line on which reading stopped (where the decision refused
// it: the record's line, 0 for text).  The GIL is released while it runs.
PyObject* batch(PyObject* /*module*/, PyObject* args) {
    PyObject* object = nullptr;
    const char* separator_text = nullptr;
    Py_ssize_t separator_size = 0;
    int jobs = 0;
    int header = 0;
    int keep_going = 0;
    if (!PyArg_ParseTuple(args, "Oz#ip|p:batch", &object, &separator_text, &separator_size, &jobs, &header,
                          &keep_going)) {
        return nullptr;
    }
    batch_reading b{};
    b.jobs = jobs;
    b.header = header != 0;
    b.keep_going = keep_going != 0;
    if (separator_text != nullptr) {
        if (separator_size != 1 || std::strchr(",;|\t", separator_text[0]) == nullptr) {
            PyErr_SetString(PyExc_ValueError, "batch: the separator is one of ',', ';', '|' and a tab, or None");
            return nullptr;
        }
        b.separator = separator_text[0];
    }
    text_argument text;
    if (!text.take(object)) return nullptr;
    answer_sink sink(b.keep_going);
    parallel_lines::batch_outcome end;
    bool out_of_memory = false;
    {
        const gil_released unlocked;
        try {
            sink.lines.reserve(static_cast<std::size_t>(text.end() - text.begin()) / 16);
            end = with_line(text.begin(), parallel_lines::run_batch_pipeline(text.begin(), text.end(), sink,
                                                                             kept_rooms().with(settings_for(b))));
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    }
    if (out_of_memory) return PyErr_NoMemory();
    PyObject* lines = PyBytes_FromStringAndSize(sink.lines.data(), static_cast<Py_ssize_t>(sink.lines.size()));
    if (lines == nullptr) return nullptr;
    if (b.keep_going && end.how == parallel_lines::batch_end::ended) {
        PyObject* list = refusals_to_list(sink.refusals);
        if (list == nullptr) {
            Py_DECREF(lines);
            return nullptr;
        }
        return Py_BuildValue("(NN)", lines, list);
    }
    if (end.how == parallel_lines::batch_end::ended) return Py_BuildValue("(NO)", lines, Py_None);
    parallel_lines::text_line line;
    long long question = end.question;
    long long where = 0;
    if (end.how == parallel_lines::batch_end::stopped) {
        question = sink.refusal.question;
        where = sink.refusal.line;
        line = sink.refusal.message;
    } else {
        line = refusal_message(end, b.header);
        where = line_of_outcome(text.begin(), end);
    }
    return Py_BuildValue("(N(s#LL))", lines, line.data, static_cast<Py_ssize_t>(line.size), question, where);
}

PyMethodDef methods[] = {
    {"explain", explain, METH_VARARGS, "explain(x1, y1, x2, y2, x3, y3, x4, y4): the working of one question."},
    {"kernel", kernel, METH_NOARGS, "kernel(): the name of the kernel that decides in this process."},
    {"read", read, METH_O, "read(text): one question's eight numbers, or (the program's message, line)."},
    {"line_of_question", line_of_question, METH_VARARGS,
     "line_of_question(data, separator, n, header): the line on which the n-th question ends."},
    {"answer_lines", answer_lines, METH_O, "answer_lines(answers): the program's answer lines, or (None, index)."},
    {"read_batch", read_batch, METH_VARARGS,
     "read_batch(data, separator, jobs, header): every question as --batch reads them, and (message, question, "
     "line) where it stops."},
    {"batch", batch, METH_VARARGS,
     "batch(data, separator, jobs, header): the answer lines --batch writes, and (message, question, line) where it "
     "stops."},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "parallel_lines._core",
    "The compiled core of parallel_lines.",
    -1,
    methods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

const char decide_doc[] =
    "decide(questions, /, out=None, *, axis=-1, ...)\n\n"
    "The generalized ufunc (8)->() behind parallel_lines.decide: float64 coordinates in, uint8 answers out.\n"
    "It takes the keywords of a generalized ufunc (out, axis, axes, casting, order, dtype, signature); "
    "where= is not among them.";
const char difference_doc[] =
    "difference(a, b, /, out=None, ...)\n\n"
    "a - b as the rules form a difference: exact, rounded to a 64-bit significand, then to binary64.\n"
    "Infinite where the difference is beyond binary64; NaN where a or b is not finite.";

bool add(PyObject* module, const char* name, PyObject* object) {
    if (object == nullptr) return false;
    if (PyModule_AddObject(module, name, object) < 0) {
        Py_DECREF(object);
        return false;
    }
    return true;
}

}  // namespace

PyMODINIT_FUNC PyInit__core(void) {
    import_array();
    import_umath();
    PyObject* module = PyModule_Create(&module_definition);
    if (module == nullptr) return nullptr;
    PyObject* decide = PyUFunc_FromFuncAndDataAndSignature(decide_loops, no_data, decide_types, 1, 1, 1, PyUFunc_None,
                                                           "decide", decide_doc, 0, "(8)->()");
    PyObject* difference = PyUFunc_FromFuncAndData(difference_loops, no_data, difference_types, 1, 2, 1, PyUFunc_None,
                                                   "difference", difference_doc, 0);
    if (!add(module, "decide", decide) || !add(module, "difference", difference) ||
        PyModule_AddStringConstant(module, "version", pl_version()) < 0) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}
