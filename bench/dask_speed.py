"""The Dask example against one `parallel-lines --batch`: run by bench/run
with a Python that has parallel_lines, Dask and distributed.

Usage: dask_speed.py PROGRAM FOLDER QUESTIONS_FILE SIZES...

QUESTIONS_FILE holds questions of the program's text, one a line; SIZES
are numbers of questions (taken from its start, the file repeated as
needed), the largest of them the size measured on a running cluster.
In FOLDER (scratch space):
  - one block's work: parallel_lines.batch on 64 MB of the text, written to
    a file, against --batch on the same 64 MB;
  - the start of a cluster of a scheduler and two workers, each its own
    process on 127.0.0.1, until both workers are there;
  - on that running cluster, dask_decide.py --scheduler on one question
    (what a run costs before any work: starting Python, importing Dask,
    connecting) and on the largest size, against --batch on the same file;
  - for every size, dask_decide.py on a LocalCluster of two workers, its
    start included, against --batch.
Every run's answers are checked against --batch's.  Prints one JSON object
of times in seconds (each the best of `runs` runs, --batch's too).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

from dask.distributed import Client

import parallel_lines

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "dask_decide.py"
program, folder, source = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
sizes = sorted(int(n) for n in sys.argv[4:])
RUNS = 3


def timed(function, runs=RUNS):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        function()
        best = min(best, time.perf_counter() - start)
    return best


def questions_file(count):
    """A file of `count` questions: the source's lines, repeated as needed."""
    path = folder / f"questions-{count}.txt"
    if path.exists():
        return path
    lines = source.read_bytes().splitlines(keepends=True)
    with open(path, "wb") as out:
        for start in range(0, count, len(lines)):
            out.write(b"".join(lines[: min(len(lines), count - start)]))
    return path


def batch(path, out, *options):
    with open(path, "rb") as stdin, open(out, "wb") as stdout:
        subprocess.run([program, "--batch", *options], stdin=stdin, stdout=stdout, check=True)


def run_example(path, output, *options):
    shutil.rmtree(output, ignore_errors=True)
    subprocess.run([sys.executable, str(EXAMPLE), str(path), str(output), "--blocksize", "64MB", *options],
                   check=True, stderr=subprocess.DEVNULL)


def same_answers(output, expected):
    return b"".join(p.read_bytes() for p in sorted(Path(output).glob("[0-9]*.txt"))) == Path(expected).read_bytes()


folder.mkdir(parents=True, exist_ok=True)
result = {"sizes": {}}

# One block's work, in this process, against --batch on the same text, each
# on one thread, as a worker's block is (the example asks for one).
block_path = folder / "block.txt"
with open(questions_file(sizes[-1]), "rb") as whole:
    block = whole.read(64_000_000)
block = block[: block.rindex(b"\n") + 1]
block_path.write_bytes(block)
expected_block = folder / "block-answers.txt"
result["block_batch"] = timed(lambda: batch(block_path, expected_block, "--jobs=1"))


def one_block():
    (folder / "block-by-python.txt").write_bytes(parallel_lines.batch(block, jobs=1))


result["block_python"] = timed(one_block)
result["block_questions"] = block.count(b"\n")
assert (folder / "block-by-python.txt").read_bytes() == expected_block.read_bytes()

# A cluster of processes on this machine, as docs/python.md starts one.
with socket.socket() as s:
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
address = f"tcp://127.0.0.1:{port}"
start = time.perf_counter()
processes = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                               str(port), "--no-dashboard"], stderr=subprocess.DEVNULL)]
processes += [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
                                "--no-dashboard"], stderr=subprocess.DEVNULL,
                               env={**os.environ, "GLIBC_TUNABLES": "glibc.malloc.hugetlb=1"}) for _ in range(2)]
try:
    with Client(address, timeout=60) as client:
        client.wait_for_workers(2, timeout=60)
    result["cluster_start"] = time.perf_counter() - start
    largest = questions_file(sizes[-1])
    expected = folder / "answers-batch.txt"
    result["cluster_batch"] = timed(lambda: batch(largest, expected))
    output = folder / "answers-cluster"
    one = folder / "one-question.txt"
    one.write_bytes(b"0 0 3 1 0 0 6 2\n")
    result["cluster_fixed"] = timed(lambda: run_example(one, output, "--scheduler", address))
    result["cluster_dask"] = timed(lambda: run_example(largest, output, "--scheduler", address))
    assert same_answers(output, expected)
    result["cluster_questions"] = sizes[-1]
    # What two cores give to two --batch processes over the file's halves,
    # each reading its own (GNU parallel --pipepart does this): the ceiling.
    halves = [folder / "half-0.txt", folder / "half-1.txt"]
    text = largest.read_bytes()
    middle = text.index(b"\n", len(text) // 2) + 1
    halves[0].write_bytes(text[:middle])
    halves[1].write_bytes(text[middle:])
    del text

    def two_batches():
        running = []
        for i, half in enumerate(halves):
            with open(half, "rb") as stdin, open(folder / f"half-{i}.answers", "wb") as stdout:
                running.append(subprocess.Popen([program, "--batch", "--jobs=1"], stdin=stdin, stdout=stdout))
        for process in running:
            process.wait()

    result["two_batches"] = timed(two_batches)
finally:
    for process in processes:
        process.terminate()
    for process in processes:
        process.wait(timeout=60)

# A LocalCluster started by every run, at every size.
for count in sizes:
    path = questions_file(count)
    expected = folder / f"answers-batch-{count}.txt"
    batch_time = timed(lambda: batch(path, expected))
    output = folder / f"answers-local-{count}"
    local_time = timed(lambda: run_example(path, output, "--workers", "2"), runs=2)
    assert same_answers(output, expected)
    result["sizes"][count] = {"batch": batch_time, "dask_local": local_time}
print(json.dumps(result))
