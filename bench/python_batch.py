"""python_batch.py PROGRAM TEXT JOBS ROUNDS: parallel_lines.batch(data,
jobs=JOBS) on TEXT's bytes already in memory, the call alone, against
PROGRAM --batch --jobs=JOBS reading the file, timed alike in this
interpreter, taking turns.  Run by bench/run with the interpreter of a
virtual environment that has parallel_lines installed.  Prints one JSON
object: the seconds of every round of each, and whether the answers are
the same bytes.
"""
import json
import subprocess
import sys
import time

import parallel_lines as pl

PROGRAM, TEXT = sys.argv[1:3]
JOBS, ROUNDS = int(sys.argv[3]), int(sys.argv[4])
data = open(TEXT, "rb").read()
command = [PROGRAM, "--batch", f"--jobs={JOBS}"]
same = pl.batch(data, jobs=JOBS) == subprocess.run(command, stdin=open(TEXT, "rb"), capture_output=True).stdout
result = {"python": [], "batch": [], "same": same, "bytes": len(data)}
for _ in range(ROUNDS):
    start = time.perf_counter()
    pl.batch(data, jobs=JOBS)
    result["python"].append(time.perf_counter() - start)
    with open(TEXT, "rb") as stdin:
        start = time.perf_counter()
        subprocess.run(command, stdin=stdin, stdout=subprocess.DEVNULL, check=True)
        result["batch"].append(time.perf_counter() - start)
print(json.dumps(result))
