"""The Dask example on running clusters of W workers against `parallel-lines
--batch --jobs=W` on the same cores: run by bench/run with a Python that
has parallel_lines, Dask and distributed.

Usage: dask_speed.py PROGRAM FOLDER QUESTIONS_FILE QUESTIONS CSV_ROWS

QUESTIONS_FILE holds questions of the program's text, one a line; the
first QUESTIONS of them (the file repeated as needed) make the file of
integers measured, and CSV_ROWS rows of shortest decimals with a header the
CSV.  For W = 1, 2, 4 and the processors less one (the client's), with
each process pinned to cores of its own where taskset is there:
  - a scheduler and W workers of one thread, each its own process on
    127.0.0.1, started as docs/python.md says;
  - dask_decide.py on one question (the fixed cost: starting Python,
    importing, connecting) and on the whole file, best of RUNS;
  - --batch --jobs=W on the W workers' cores, best of RUNS.
Every run's answers are checked against --batch's.  Prints one JSON object
of seconds.
"""
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

from dask.distributed import Client

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "dask_decide.py"
program, folder, source = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
questions, csv_rows = int(sys.argv[4]), int(sys.argv[5])
RUNS = 3
cores = os.cpu_count() or 2
pin = shutil.which("taskset") is not None


def pinned(cpus, words):
    return (["taskset", "-c", ",".join(map(str, cpus))] if pin else []) + list(words)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_integers(path):
    lines = source.read_bytes().splitlines(keepends=True)
    with open(path, "wb") as out:
        for i in range(questions):
            out.write(lines[i % len(lines)])


def write_csv(path):
    rng = random.Random(51)
    with open(path, "w") as out:
        out.write("x1,y1,x2,y2,x3,y3,x4,y4\n")
        for _ in range(csv_rows):
            out.write(",".join(repr(rng.uniform(-1000, 1000)) for _ in range(8)) + "\n")


def seconds(command, **kwargs):
    start = time.perf_counter()
    subprocess.run(command, check=True, **kwargs)
    return time.perf_counter() - start


def answers(folder_path):
    return b"".join(path.read_bytes() for path in sorted(folder_path.glob("[0-9]*.txt")))


folder.mkdir(parents=True, exist_ok=True)
files = {"integers": (folder / "integers.txt", [], []), "csv": (folder / "rows.csv", ["--format", "csv", "--header"],
                                                              ["--separator=,", "--header"])}
write_integers(files["integers"][0])
write_csv(files["csv"][0])
one = {"integers": folder / "one.txt", "csv": folder / "one.csv"}
one["integers"].write_text("0 0 3 1 0 0 6 2\n")
one["csv"].write_text("x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n")
expected = {}
for kind, (path, _, flags) in files.items():
    with open(path, "rb") as stdin:
        expected[kind] = subprocess.run([program, "--batch", *flags], stdin=stdin, capture_output=True,
                                        check=True).stdout

result = {"cores": cores, "pinned": pin, "sizes": {k: v[0].stat().st_size for k, v in files.items()},
          "questions": questions, "csv_rows": csv_rows, "rows": []}
widths = sorted({1, 2, 4, max(1, cores - 1)})
for workers in widths:
    # Cores: the workers' first, then the scheduler's and the client's on
    # the last (shared where the machine has no more).
    scheduler_core, client_core = [cores - 1], [cores - 1]
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    python = sys.executable
    cluster = [subprocess.Popen(pinned(scheduler_core, [python, "-m", "dask", "scheduler", "--host", "127.0.0.1",
                                                       "--port", str(port), "--no-dashboard"]),
                                stderr=subprocess.DEVNULL)]
    for i in range(workers):
        cluster.append(subprocess.Popen(
            pinned([i % cores], [python, "-m", "dask", "worker", address, "--nthreads", "1", "--no-nanny",
                                 "--host", "127.0.0.1", "--no-dashboard"]),
            stderr=subprocess.DEVNULL, env={**os.environ, "GLIBC_TUNABLES": "glibc.malloc.hugetlb=1"}))
    try:
        with Client(address, timeout=60) as client:
            client.wait_for_workers(workers, timeout=60)
        row = {"workers": workers}
        for kind, (path, options, flags) in files.items():
            out = folder / f"answers-{kind}-{workers}"

            def example(input_path):
                shutil.rmtree(out, ignore_errors=True)
                return pinned(client_core, [python, str(EXAMPLE), str(input_path), str(out), "--scheduler", address,
                                            *options])

            fixed = min(seconds(example(one[kind]), capture_output=True) for _ in range(RUNS))
            times = []
            for _ in range(RUNS):
                times.append(seconds(example(path), capture_output=True))
                if answers(out) != expected[kind]:
                    sys.exit(f"dask_speed: the example's answers on {path} differ from --batch's")
            batch_times = []
            for _ in range(RUNS):
                with open(path, "rb") as stdin:
                    start = time.perf_counter()
                    subprocess.run(pinned(range(workers), [program, "--batch", f"--jobs={workers}", *flags]),
                                   stdin=stdin, stdout=subprocess.DEVNULL, check=True)
                    batch_times.append(time.perf_counter() - start)
            row[kind] = {"fixed": fixed, "whole": min(times), "batch": min(batch_times)}
            shutil.rmtree(out, ignore_errors=True)
        result["rows"].append(row)
    finally:
        for process in cluster:
            process.kill()
        for process in cluster:
            process.wait()
print(json.dumps(result))
