"""How often the naive expressions answer otherwise than the rules, on data a
user has: run by bench/run with a Python that has parallel_lines.

Usage: naive_agreement.py NAIVE_LIBRARY OUTPUT_FOLDER COUNT

For each distribution, COUNT questions, half of them made parallel on
paper (D - C a small multiple of B - A, written in the distribution's own
form, so that the text is what a user would have), are decided by the
rules (parallel_lines.decide) and by:
  - the naive C loop with x87 long double (NAIVE_LIBRARY, bench/naive_loop.c
    built as a shared object; right only where long double is the x87
    format);
  - the float64 NumPy expression ux * vy == uy * vx.
Last come the test vectors (tests/vectors.txt, those that have an answer):
questions built to be hard, for comparison.
The questions go to OUTPUT_FOLDER/NAME.f64 too, for the JavaScript
expression (bench/js_speed.mjs --agreement).  Prints one JSON object:
{name: {"questions": n, "parallel": answered YES by the rules,
        "c": disagreements, "numpy": disagreements}}.
"""
import ctypes
import json
import sys
from decimal import Decimal
from pathlib import Path

import numpy as np

import parallel_lines as pl

library_path, folder, count = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3])
naive_c = ctypes.CDLL(library_path)
naive_c.naive_decide_many.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
rng = np.random.default_rng(20261214)


def as_text_and_back(values, digits):
    """Numbers as a user's file holds them, with `digits` decimals, read
    back as the program reads them."""
    return np.array([float(f"{x:.{digits}f}") for x in values.ravel()]).reshape(values.shape)


def parallel_half(questions):
    """D = C + k (B - A) for the first half of the questions, k from 2 to 5,
    computed exactly on the decimal values of the text and rounded as the
    program reads the text that holds it."""
    half = len(questions) // 2
    for row, factor in zip(questions[:half], rng.integers(2, 6, size=half)):
        ax, ay, bx, by, cx, cy = (Decimal(repr(float(x))) for x in row[:6])
        row[6], row[7] = float(cx + factor * (bx - ax)), float(cy + factor * (by - ay))
    return questions


def distributions():
    n = count
    integers = rng.integers(-999_999, 1_000_000, size=(n, 8)).astype(np.float64)
    yield "random integers below 10^6", parallel_half(integers)
    decimals = as_text_and_back(rng.uniform(-1000, 1000, size=(n, 8)), 3)
    yield "random decimals, 3 places", parallel_half(decimals)
    base = rng.integers(-1000, 1001, size=(n, 8)).astype(np.float64)
    offset = as_text_and_back(rng.uniform(-1e4, 1e4, size=(n, 1)), 1)
    moved = parallel_half(base) + offset
    yield "segments moved by a decimal offset", as_text_and_back(moved, 1)
    large = (rng.integers(10**15, 10**17, size=(n, 8), dtype=np.int64) * rng.choice([-1, 1], size=(n, 8))).astype(
        np.float64)
    yield "large coordinates, 10^15 to 10^17", parallel_half(large)
    near = np.empty((n, 8))
    a = (2**40 + rng.integers(0, 2**40, size=n)).astype(np.float64)
    b = a + rng.integers(1, 2**20, size=n)
    start = (2**40 + rng.integers(0, 2**40, size=(n, 4))).astype(np.float64)
    near[:, 0], near[:, 1], near[:, 4], near[:, 5] = start.T
    near[:, 2], near[:, 3] = start[:, 0] + a, start[:, 1] + a + 2
    near[:, 6], near[:, 7] = start[:, 2] + b, start[:, 3] + b + 2
    yield "near-parallel: directions (a, a + 2), (b, b + 2), a near 2^40", near
    vectors = Path(__file__).resolve().parent.parent / "tests" / "vectors.txt"
    rows = [line.split()[:8] for line in open(vectors) if not line.startswith("#") and "OVERFLOW" not in line]
    yield "the test vectors: hard cases by construction", np.array(
        [[int(field, 16) for field in row] for row in rows], dtype=np.uint64).view(np.float64)


def naive_numpy(q):
    ux, uy, vx, vy = q[:, 2] - q[:, 0], q[:, 3] - q[:, 1], q[:, 6] - q[:, 4], q[:, 7] - q[:, 5]
    return np.where(ux * vy == uy * vx, pl.YES, pl.NO).astype(np.uint8)


results = {}
folder.mkdir(parents=True, exist_ok=True)
for index, (name, questions) in enumerate(distributions()):
    questions = np.ascontiguousarray(questions, dtype=np.float64)
    truth = pl.decide(questions)
    answerable = (truth == pl.YES) | (truth == pl.NO)
    c = np.empty(len(questions), dtype=np.uint8)
    naive_c.naive_decide_many(questions.ctypes.data, len(questions), c.ctypes.data)
    questions[answerable].tofile(folder / f"{index}.f64")
    results[name] = {"questions": int(answerable.sum()), "parallel": int((truth == pl.YES).sum()),
                     "c": int((c != truth)[answerable].sum()),
                     "numpy": int((naive_numpy(questions) != truth)[answerable].sum()), "file": f"{index}.f64"}
print(json.dumps(results))
