"""The steps of one question's lanes (scalar_lanes in
src/kernels/binary64_steps.inc), as a compiler makes them, equal to the models
(models.py) for every input: clang compiles each step, from the source as
it stands, to LLVM's intermediate form with the flags of the build
(-O3 -ffp-contract=off); each instruction is read as the Z3 term of its
IEEE operation; and Z3 proves the compiled function and the model give the
same bits for every binary64 input (any NaN for a NaN).  (The vector lanes,
and GCC's code, are held to the same models by proofs/bind, by running
them.)

Usage (as proofs/run runs it): compiled_steps.py FOLDER, FOLDER holding
constants.py.
"""
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import z3

import models
from z3_check import D, constants, finish, prove

ROOT = Path(__file__).resolve().parent.parent

# Each step: its wrapper (C++, on scalar_lanes<fused>), its model, the
# number of its binary64 arguments and what it returns.
HARNESS = """
#include <bit>
#include <cstdint>
#include <cstring>
#include "kernels/kernel.hpp"
namespace parallel_lines::portable {
#include "kernels/binary64_steps.inc"
}
namespace steps = parallel_lines::portable;
using plain = steps::scalar_lanes<false>;
using fused = steps::scalar_lanes<true>;
"""
STEPS = [
    ("two_sum_error", "double two_sum_error(double a, double b) { return steps::two_sum_error<plain>(a, b, a - b); }",
     2, lambda x: models.two_sum_error(x[0], x[1], models.sub(x[0], x[1]))),
    ("remainder_by_parts", "double remainder_by_parts(double y, double a, double b) "
     "{ return steps::remainder_by_parts<plain>(y, a, b); }",
     3, lambda x: models.remainder_by_parts(constants, x[0], x[1], x[2])),
    ("fused_remainder", "double fused_remainder(double y, double a, double b) { return fused::remainder(y, a, b); }",
     3, lambda x: models.fused_remainder(x[0], x[1], x[2])),
    ("top_26_bits", "double top_26_bits(double x) { return plain::top_26_bits(x); }",
     1, lambda x: models.top_26_bits(constants, x[0])),
    ("binade_of", "double binade_of(double x) { return plain::binade_of(x); }",
     1, lambda x: models.binade_of(constants, x[0])),
    ("inverse_of_64_bit_unit", "double inverse_of_64_bit_unit(double x) { return plain::inverse_of_64_bit_unit(x); }",
     1, lambda x: models.inverse_of_64_bit_unit(constants, x[0])),
    ("nearest_integer", "double nearest_integer(double x) { return plain::nearest_integer(x); }",
     1, lambda x: models.nearest_integer(constants, x[0])),
    ("low_27_bits_clear", "bool low_27_bits_clear(double x) { return plain::low_27_bits_clear(x); }",
     1, lambda x: models.low_27_bits_clear(constants, models.merged_bits(x[0]))),
    ("all_four_zero", "bool all_four_zero(double a, double b, double c, double d) "
     "{ const double x[4] = {a, b, c, d}; return steps::all_four_zero<plain>(x); }",
     4, lambda x: models.all_four_zero(x)),
    ("in_slopes_range", "bool in_slopes_range(double size, double p, double q) "
     "{ return steps::in_slopes_range<plain>(size, p, q); }",
     3, lambda x: models.in_slopes_range(constants, x[0], x[1], x[2])),
    ("same_64_bit_cell", "unsigned same_64_bit_cell(double k1, double k2) "
     "{ const auto v = steps::same_64_bit_cell<plain>(k1, k2); return unsigned{v.settled} | unsigned{v.parallel} << 1; }",
     2, lambda x: verdict_bits(*models.same_64_bit_cell(constants, x[0], x[1]))),
]


def verdict_bits(settled, parallel):
    """A verdict as the wrapper returns it: settled in bit 0, parallel in bit 1."""
    return z3.If(settled, z3.BitVecVal(1, 32), z3.BitVecVal(0, 32)) | \
        z3.If(parallel, z3.BitVecVal(2, 32), z3.BitVecVal(0, 32))


def compile_to_ir(folder):
    source = folder / "steps.cpp"
    source.write_text(HARNESS + "".join(f'extern "C" {code}\n' for _, code, _, _ in STEPS))
    result = subprocess.run(["clang++", "-std=c++20", "-O3", "-ffp-contract=off", "-fno-exceptions",
                             f"-I{ROOT / 'src'}", f"-I{ROOT / 'include'}", "-S", "-emit-llvm", "-o", "-",
                             str(source)], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"compiled_steps.py: clang++ failed:\n{result.stderr}")
    return result.stdout


def ir_constant(text, kind):
    if kind == "i1":
        return z3.BoolVal(text == "true")
    if kind == "i32":
        return z3.BitVecVal(int(text) & (2 ** 32 - 1), 32)
    if kind == "double":
        if text.startswith("0x"):
            return z3.FPVal(struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0], D)
        return z3.FPVal(float(text), D)
    return z3.BitVecVal(int(text) & (2 ** 64 - 1), 64)


FP_OPERATIONS = {"fadd": z3.fpAdd, "fsub": z3.fpSub, "fmul": z3.fpMul, "fdiv": z3.fpDiv}
FP_COMPARISONS = {"olt": z3.fpLT, "ole": z3.fpLEQ, "oeq": z3.fpEQ, "ogt": z3.fpGT, "oge": z3.fpGEQ}
WORD_OPERATIONS = {"and": lambda a, b: a & b, "or": lambda a, b: a | b, "xor": lambda a, b: a ^ b,
                   "add": lambda a, b: a + b, "sub": lambda a, b: a - b, "shl": lambda a, b: a << b}
CALL = r"(?:tail )?call double @llvm\.{}\.f64\({}\)(?: #\d+)?"

# The instructions read here, each "%result = ..." as a pattern and the
# term it gives: of its match m and operand(text, type).
INSTRUCTIONS = [
    (r"(fadd|fsub|fmul|fdiv) double (\S+), (\S+)",
     lambda m, x: FP_OPERATIONS[m[1]](models.RNE, x(m[2], "double"), x(m[3], "double"))),
    (r"fneg double (\S+)", lambda m, x: z3.fpNeg(x(m[1], "double"))),
    (CALL.format("fabs", r"double (\S+)"), lambda m, x: z3.fpAbs(x(m[1], "double"))),
    (CALL.format("fma", r"double (\S+), double (\S+), double (\S+)"),
     lambda m, x: z3.fpFMA(models.RNE, x(m[1], "double"), x(m[2], "double"), x(m[3], "double"))),
    (r"fcmp (olt|ole|oeq|ogt|oge) double (\S+), (\S+)",
     lambda m, x: FP_COMPARISONS[m[1]](x(m[2], "double"), x(m[3], "double"))),
    (r"bitcast double (\S+) to i64", lambda m, x: models.bits(x(m[1], "double"))),
    (r"bitcast i64 (\S+) to double", lambda m, x: models.from_bits(x(m[1], "i64"))),
    (r"(and|or|sub|add|xor|shl)(?: nuw| nsw)* (i64|i32) (\S+), (\S+)",
     lambda m, x: WORD_OPERATIONS[m[1]](x(m[3], m[2]), x(m[4], m[2]))),
    (r"icmp (eq|ne) i64 (\S+), (\S+)",
     lambda m, x: (x(m[2], "i64") == x(m[3], "i64")) if m[1] == "eq" else (x(m[2], "i64") != x(m[3], "i64"))),
    (r"(and|or|xor) i1 (\S+), (\S+)",
     lambda m, x: {"and": z3.And, "or": z3.Or, "xor": z3.Xor}[m[1]](x(m[2], "i1"), x(m[3], "i1"))),
    (r"zext i1 (\S+) to i32", lambda m, x: z3.If(x(m[1], "i1"), z3.BitVecVal(1, 32), z3.BitVecVal(0, 32))),
    (r"select i1 (\S+), i32 (\S+), i32 (\S+)", lambda m, x: z3.If(x(m[1], "i1"), x(m[2], "i32"), x(m[3], "i32"))),
]


def function_term(ir, name, arguments):
    """The term of the function's returned value, its instructions read
    one by one; any instruction not understood here is a failure."""
    body = re.search(r"define [^@]*@" + name + r"\((.*?)\)[^{]*\{\n(.*?)\n\}", ir, re.S)
    if body is None:
        raise ValueError(f"no function {name} in the compiled code")
    parameters = re.findall(r"(%\w+)(?:,|$)", body.group(1))
    values = dict(zip(parameters, arguments))

    def operand(text, kind):
        text = text.strip()
        return values[text] if text.startswith("%") else ir_constant(text, kind)

    for line in body.group(2).splitlines():
        line = line.strip()
        if not line or line.startswith(";") or re.fullmatch(r"\d+:.*", line):
            continue
        m = re.fullmatch(r"ret (double|i1|i32) (\S+)", line)
        if m:
            return operand(m.group(2), m.group(1))
        m = re.fullmatch(r"(%\w+) = (.*)", line)
        for pattern, term in INSTRUCTIONS if m else []:
            form = re.fullmatch(pattern, m.group(2))
            if form:
                values[m.group(1)] = term(form, operand)
                break
        else:
            raise ValueError(f"{name}: an instruction not read here: {line}")
    raise ValueError(f"{name}: no return")


def canonical(term, cache=None):
    """term with every subtraction a - b written a + (-b), as IEEE defines
    it, and the operands of every addition and multiplication in one order
    (by their text), as IEEE's commutative operations allow: a compiler may
    write b + a for the source's a + b, or x + (-c) for x - c."""
    cache = {} if cache is None else cache
    key = term.get_id()
    if key in cache:
        return cache[key]
    result = term
    if z3.is_app(term) and term.num_args() > 0:
        arguments = [canonical(term.arg(i), cache) for i in range(term.num_args())]
        kind = term.decl().kind()
        if kind == z3.Z3_OP_FPA_SUB:
            negated = z3.fpNeg(arguments[2])
            arguments[2] = z3.simplify(negated) if z3.is_fp_value(arguments[2]) else negated
            kind = z3.Z3_OP_FPA_ADD
            term = z3.fpAdd(arguments[0], arguments[1], arguments[2])
        if kind in (z3.Z3_OP_FPA_GT, z3.Z3_OP_FPA_GE):  # a > b as b < a, a >= b as b <= a
            term = z3.fpLT(arguments[1], arguments[0]) if kind == z3.Z3_OP_FPA_GT else \
                z3.fpLEQ(arguments[1], arguments[0])
            arguments = [arguments[1], arguments[0]]
        if kind in (z3.Z3_OP_FPA_ADD, z3.Z3_OP_FPA_MUL):
            arguments[1:] = sorted(arguments[1:], key=lambda a: a.sexpr())
        elif kind == z3.Z3_OP_FPA_FMA:
            arguments[1:3] = sorted(arguments[1:3], key=lambda a: a.sexpr())
        if kind in (z3.Z3_OP_AND, z3.Z3_OP_OR):
            result = (z3.And if kind == z3.Z3_OP_AND else z3.Or)(*arguments)
        else:
            result = term.decl()(*arguments)
        # An operation on literals alone is its value: the compiler folds
        # it (exactly, in the same arithmetic).
        if kind in (z3.Z3_OP_FPA_ADD, z3.Z3_OP_FPA_MUL, z3.Z3_OP_FPA_DIV, z3.Z3_OP_FPA_NEG, z3.Z3_OP_FPA_ABS) and \
                all(z3.is_fp_value(a) for a in arguments if a.sort() == D):
            result = z3.simplify(result)
    cache[key] = result
    return result


def same_bits(model, compiled):
    """Bit for bit, or both NaN (a NaN's pattern is the processor's); truth
    values and words alike."""
    if model.sort() != D:
        return model == compiled
    return z3.If(z3.fpIsNaN(model), z3.fpIsNaN(compiled), models.bits(model) == models.bits(compiled))


if shutil.which("clang++") is None:
    print("  FAILED: no clang++ to compile the steps")
    sys.exit(1)
with tempfile.TemporaryDirectory() as scratch:
    ir = compile_to_ir(Path(scratch))
for name, _, count, model in STEPS:
    inputs = [z3.FP(f"x{i}", D) for i in range(count)]
    try:
        compiled = function_term(ir, name, inputs)
    except ValueError as error:
        prove(f"{name}: the compiled step is read", z3.BoolVal(False))
        print(f"    {error}")
        continue
    prove(f"{name}: the compiled step gives the model's bits for every input",
          same_bits(canonical(model(inputs)), canonical(compiled)), timeout_s=120)
finish()
