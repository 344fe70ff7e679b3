"""python_speed.py LIBRARY: the Python package against the C array interface,
on 1,000,000 questions in a NumPy array, side by side in one process.

Run by bench/run with the interpreter of a virtual environment that has
parallel_lines installed; LIBRARY is the release build's shared library.
Prints one JSON object: for each kind of input, the seconds of each round
of parallel_lines.decide (allocating its result, and into a given out=
array, as the C call writes into one), one ctypes call of pl_decide_many on
the same array, and the naive float64 expression ux * vy == uy * vx; the seconds of
a Python loop calling pl_decide through ctypes (the README's example) once a
question, on the first 100,000; and the naive expression's wrong answers on
the test vectors.
"""
import ctypes
import json
import sys
import time
from pathlib import Path

import numpy as np

import parallel_lines as pl

ROOT = Path(__file__).resolve().parent.parent
COUNT = 1_000_000
ROUNDS = 7
LOOPED = 100_000


def make(kind, rng):
    if kind == "integers":
        return rng.integers(-999_999, 1_000_000, size=(COUNT, 8)).astype(np.float64)
    return rng.uniform(-1000.0, 1000.0, size=(COUNT, 8))


def naive(q):
    """The expression a NumPy user writes first: float64 cross products."""
    ux, uy = q[:, 2] - q[:, 0], q[:, 3] - q[:, 1]
    vx, vy = q[:, 6] - q[:, 4], q[:, 7] - q[:, 5]
    return np.where(ux * vy == uy * vx, pl.YES, pl.NO).astype(np.uint8)


def seconds(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def main():
    library = ctypes.CDLL(sys.argv[1])
    library.pl_decide_many.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    library.pl_decide_many.restype = None
    library.pl_decide.argtypes = [ctypes.POINTER(ctypes.c_double)]
    library.pl_decide.restype = ctypes.c_int
    rng = np.random.default_rng(20261214)
    result = {}
    for kind in ("integers", "reals"):
        q = make(kind, rng)
        answers = np.empty(COUNT, dtype=np.int32)
        out = np.empty(COUNT, dtype=np.uint8)
        rounds = {"decide": [], "decide_out": [], "c": [], "naive": []}
        for _ in range(ROUNDS):
            rounds["decide"].append(seconds(lambda: pl.decide(q)))
            rounds["decide_out"].append(seconds(lambda: pl.decide(q, out=out)))
            rounds["c"].append(seconds(lambda: library.pl_decide_many(q.ctypes.data, COUNT, answers.ctypes.data)))
            rounds["naive"].append(seconds(lambda: naive(q)))
        if not np.array_equal(pl.decide(q), answers.astype(np.uint8)):
            sys.exit("python_speed: parallel_lines.decide and pl_decide_many disagree")
        rows = q[:LOOPED].tolist()
        start = time.perf_counter()
        for row in rows:
            library.pl_decide((ctypes.c_double * 8)(*row))
        rounds["ctypes_loop_per_question"] = (time.perf_counter() - start) / LOOPED
        result[kind] = rounds

    patterns, expected = [], []
    for line in open(ROOT / "tests" / "vectors.txt"):
        if not line.startswith("#"):
            fields = line.split()
            patterns.append([int(p, 16) for p in fields[:8]])
            expected.append(fields[8])
    vectors = np.array(patterns, dtype=np.uint64).view(np.float64)
    answerable = np.array([answer != "OVERFLOW" for answer in expected])
    truth = pl.decide(vectors)
    with np.errstate(all="ignore"):
        guess = naive(vectors)
    result["vectors"] = {"questions": int(answerable.sum()),
                         "naive_wrong": int((guess[answerable] != truth[answerable]).sum())}
    print(json.dumps(result))


if __name__ == "__main__":
    main()
