"""python_speed.py LIBRARY PROGRAM TEXT COUNT ROUNDS: the Python package
against the C array interface and against the program, side by side.

Run by bench/run with the interpreter of a virtual environment that has
parallel_lines installed; LIBRARY is the release build's shared library,
PROGRAM the release program, TEXT a file of questions that --batch reads.
Prints one JSON object with the seconds of every round:
  - for each kind of input, COUNT questions in a NumPy array:
    parallel_lines.decide (allocating its result, and into a given out=
    array, as the C call writes into one), one ctypes call of
    pl_decide_many on the same array, and the naive float64 expression
    ux * vy == uy * vx; and a Python loop calling pl_decide through ctypes
    once a question (the ctypes example), on the first tenth;
  - "reader": decide(read_batch(text)) on TEXT held in memory, as the first
    call of a fresh interpreter and as a later call in one, against
    PROGRAM --batch on the same file.
"""
import ctypes
import json
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

import parallel_lines as pl

ROOT = Path(__file__).resolve().parent.parent
LIBRARY, PROGRAM, TEXT = sys.argv[1:4]
COUNT, ROUNDS = int(sys.argv[4]), int(sys.argv[5])
LOOPED = COUNT // 10
# The first call in a fresh interpreter, the text already read: what a
# script that reads one file pays, fresh memory for the array included.
FIRST_CALL = """
import sys, time
import parallel_lines as pl
text = open(sys.argv[1], "rb").read()
start = time.perf_counter()
pl.decide(pl.read_batch(text))
print(time.perf_counter() - start)
"""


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
    library = ctypes.CDLL(LIBRARY)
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

    rounds = {"first_call": [], "later_call": [], "batch": []}
    text = Path(TEXT).read_bytes()
    pl.decide(pl.read_batch(text))
    for _ in range(ROUNDS):
        rounds["first_call"].append(float(subprocess.run([sys.executable, "-c", FIRST_CALL, TEXT], check=True,
                                                         capture_output=True, text=True).stdout))
        rounds["later_call"].append(seconds(lambda: pl.decide(pl.read_batch(text))))
        with open(TEXT, "rb") as stdin:
            rounds["batch"].append(seconds(lambda: subprocess.run([PROGRAM, "--batch"], stdin=stdin,
                                                                  stdout=subprocess.DEVNULL, check=True)))
    answers = subprocess.run([PROGRAM, "--batch"], stdin=open(TEXT, "rb"), capture_output=True, check=True).stdout
    if pl.answer_lines(pl.decide(pl.read_batch(text))) != answers:
        sys.exit("python_speed: decide(read_batch(text)) and --batch disagree")
    rounds["questions"] = len(answers.splitlines())
    result["reader"] = rounds

    print(json.dumps(result))


if __name__ == "__main__":
    main()
