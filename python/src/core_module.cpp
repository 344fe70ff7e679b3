// parallel_lines._core: the library's decision, difference and explanation
// as NumPy ufuncs and one function, compiled from the same sources as the
// program and the C library.
//
//   decide      generalized ufunc (8)->(), float64 in, uint8 answers out:
//               the answer codes of parallel_lines.h (PL_YES = 0, ...).
//   difference  ufunc (float64, float64) -> float64, as pl_difference.
//   explain     eight floats -> the working and the program's --explain text.
//   kernel      the name of the kernel that decides, as pl_kernel.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>
#include <numpy/ufuncobject.h>

#include <cstdint>
#include <cstring>

#include "decision.hpp"
#include "explanation.hpp"

namespace {

using parallel_lines::coordinates;

// The outer loop of decide: `dimensions[0]` questions, each eight values
// `steps[2]` bytes apart.  Rows that lie as the C interface wants them go
// to pl_decide_many in place; others are gathered first, a block at a time.
void decide_loop(char** args, const npy_intp* dimensions, const npy_intp* steps, void* /*data*/) {
    const npy_intp count = dimensions[0];
    char* const in = args[0];
    char* const out = args[1];
    const npy_intp row_step = steps[0], out_step = steps[1], value_step = steps[2];
    const bool packed =
        value_step == static_cast<npy_intp>(sizeof(double)) && row_step == static_cast<npy_intp>(8 * sizeof(double));
    constexpr npy_intp block = 1024;
    pl_answer answers[block];
    double gathered[block][8];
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

PyMethodDef methods[] = {
    {"explain", explain, METH_VARARGS, "explain(x1, y1, x2, y2, x3, y3, x4, y4): the working of one question."},
    {"kernel", kernel, METH_NOARGS, "kernel(): the name of the kernel that decides in this process."},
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
    "The generalized ufunc (8)->() behind parallel_lines.decide: float64 coordinates in, uint8 answers out.";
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
