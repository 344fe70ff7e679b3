#!/usr/bin/env python3
"""The Dask example as it is deployed: a scheduler and two workers started
as separate processes on 127.0.0.1 by the commands docs/python.md gives
(with this Python for the virtual environment's, and, for this test alone,
a free port, no dashboards, and workers without a nanny, so that killing
one kills it), and examples/dask_decide.py run against them on one file of
3,000,000 questions split into blocks.

Usage: dask_cluster.py PROGRAM   (with a Python that has parallel_lines)

1. The answers, one file a block, are what PROGRAM --batch writes, line
   for line.
2. Refusals in two files, the later file's refused at once, the earlier
   file's at the end of a slow block: the run names the first in the order
   of the input, as --batch would.
3. One worker killed with SIGKILL while the run goes on: the run completes,
   with the same answers.
4. The client killed with SIGKILL while the run goes on: every answer file
   under a final name is whole, its block's answers exactly.
5. A worker started with Debian's `dask` (whose Python lacks the package):
   the run stops with the example's one line, no traceback.
"""
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
from dask.bytes import read_bytes
from dask.distributed import Client

import parallel_lines

ROOT = Path(__file__).resolve().parent.parent
EXAMPLE = ROOT / "examples" / "dask_decide.py"
PROGRAM = sys.argv[1] if len(sys.argv) == 2 else sys.exit(__doc__)
BLOCKSIZE = "1MB"
TIMEOUT = 300

checks = failures = 0


def check(what, ok):
    global checks, failures
    print(f"{'ok' if ok else 'FAILED'}: {what}", flush=True)
    checks += 1
    failures += 0 if ok else 1


def documented_commands():
    """The scheduler's and the worker's command lines of docs/python.md, as
    (environment, arguments) pairs."""
    text = (ROOT / "docs" / "python.md").read_text()
    block = next(block for block in re.findall(r"```sh\n(.*?)```", text, re.S)
                 if " -m dask scheduler --host 127.0.0.1" in block)
    commands = {}
    for line in block.splitlines():
        words = shlex.split(line, comments=True)
        environment = {}
        while "=" in words[0]:
            name, value = words.pop(0).split("=", 1)
            environment[name] = value
        if words[1:3] == ["-m", "dask"]:
            commands[words[3]] = (environment, words)
    return commands["scheduler"], commands["worker"]


def start(command, address, *extra, python=sys.executable):
    environment, words = command
    words = [python if word == "~/venv/bin/python" else address if word == "tcp://127.0.0.1:8786" else word
             for word in words]
    return subprocess.Popen(words + list(extra), stderr=subprocess.DEVNULL, env={**os.environ, **environment})


def listeners(pid):
    """The addresses a process listens on for TCP, from /proc: (address,
    port) of each socket of its that is in the LISTEN state."""
    inodes = set()
    for fd in Path(f"/proc/{pid}/fd").iterdir():
        try:
            target = os.readlink(fd)
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table, size in (("tcp", 8), ("tcp6", 32)):
        for line in Path(f"/proc/net/{table}").read_text().splitlines()[1:]:
            fields = line.split()
            if fields[3] != "0A" or fields[9] not in inodes:  # 0A: LISTEN
                continue
            address, port = fields[1].split(":")
            raw = bytes.fromhex(address)
            words = [raw[i:i + 4][::-1] for i in range(0, len(raw), 4)]  # each 32-bit word in host order
            found.append((socket.inet_ntop(socket.AF_INET if size == 8 else socket.AF_INET6, b"".join(words)),
                          int(port, 16)))
    return found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_questions(path):
    """3,000,000 questions: 100,000 lines of small integers, 30 times over
    (parallel ones among them)."""
    rng = np.random.default_rng(20261214)
    values = rng.integers(-9, 10, size=(100_000, 8))
    values[::7] = [0, 0, 3, 1, 0, 0, 6, 2]
    text = "".join(" ".join(map(str, row)) + "\n" for row in values.tolist()).encode("ascii")
    with open(path, "wb") as out:
        for _ in range(30):
            out.write(text)


def answers_in(folder):
    return b"".join(path.read_bytes() for path in sorted(folder.glob("[0-9]*.txt")))


def run_example(scheduler, folder):
    return subprocess.Popen([sys.executable, str(EXAMPLE), str(QUESTIONS), str(folder), "--scheduler", scheduler,
                             "--blocksize", BLOCKSIZE], stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def wait_for_files(folder, count, process):
    """Waits until `count` answer files exist, or the run ends; returns how
    many there are."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        found = len(list(folder.glob("[0-9]*.txt")))
        if found >= count or process.poll() is not None:
            return found
        time.sleep(0.01)
    return len(list(folder.glob("[0-9]*.txt")))


with tempfile.TemporaryDirectory(prefix="parallel-lines-dask-") as scratch:
    scratch = Path(scratch)
    QUESTIONS = scratch / "questions.txt"
    write_questions(QUESTIONS)
    with open(QUESTIONS, "rb") as questions:
        expected = subprocess.run([PROGRAM, "--batch"], stdin=questions, capture_output=True, check=True).stdout
    # Each block's answers, from the same split into blocks as the example's.
    _, parts = read_bytes(str(QUESTIONS), delimiter=b"\n", blocksize=BLOCKSIZE, sample=False)
    blocks = [parallel_lines.batch(part) for part in Client(processes=False).compute(parts[0], sync=True)]
    check(f"the {len(blocks)} blocks' answers make --batch's", b"".join(blocks) == expected)

    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    scheduler, worker = documented_commands()
    cluster = [start(scheduler, address, "--host", "127.0.0.1", "--port", str(port), "--no-dashboard")]
    workers = [start(worker, address, "--no-nanny", "--name", f"worker-{i}") for i in range(2)]
    cluster += workers
    try:
        with Client(address, timeout=60) as client:
            client.wait_for_workers(2, timeout=60)

            # 0. Started by the documented commands, the scheduler and the
            # workers listen (their dashboards too) on this machine alone.
            bound = [listeners(process.pid) for process in cluster]
            check(f"the scheduler and the workers listen on 127.0.0.1 alone: {bound}",
                  all(found and all(address == "127.0.0.1" for address, _ in found) for found in bound) and
                  all(len(found) >= 2 for found in bound[1:]))

            # 1. The run as it is meant to go.
            folder = scratch / "answers"
            process = run_example(address, folder)
            _, err = process.communicate(timeout=TIMEOUT)
            check("a run on the cluster answers as --batch does, line for line",
                  process.returncode == 0 and answers_in(folder) == expected)

            # 2. The first refusal in the order of the input.  1.txt is one
            # block of slow questions (decimals too long for the short path)
            # refused on its last line; 2.txt is refused on its first, so its
            # block is refused long before 1.txt's, on the other worker.
            parts = scratch / "parts"
            parts.mkdir()
            slow = (" ".join(["0.1000000000000000000000000000001"] * 8) + "\n").encode()
            (parts / "1.txt").write_bytes(slow * 3999 + b"1_0 " + slow.split(b" ", 1)[1])
            (parts / "2.txt").write_bytes(b"1_0 0 3 1 0 0 6 2\n" + slow * 10)
            process = subprocess.Popen([sys.executable, str(EXAMPLE), str(parts / "*.txt"), str(scratch / "refused"),
                                        "--scheduler", address, "--blocksize", "2MB"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            _, err = process.communicate(timeout=TIMEOUT)
            wanted = f'parallel-lines: {parts / "1.txt"}: line 4000: number 1 (x1): "1_0" is not a number\n'
            check("refusals in two files: the first in the input's order is named, as --batch names it",
                  process.returncode == 1 and err.decode() == wanted)
            if err.decode() != wanted:
                print(err.decode(errors="replace"))

            # 3. One worker killed while the run goes on.
            folder = scratch / "answers-without-a-worker"
            process = run_example(address, folder)
            found = wait_for_files(folder, 2, process)
            workers[0].send_signal(signal.SIGKILL)
            workers[0].wait()
            _, err = process.communicate(timeout=TIMEOUT)
            check(f"a worker killed after {found} of {len(blocks)} blocks: the run completes, the same answers",
                  0 < found < len(blocks) and process.returncode == 0 and answers_in(folder) == expected)
            if process.returncode != 0:
                print(err.decode(errors="replace"))

            # 4. The client killed while the run goes on.
            folder = scratch / "answers-without-a-client"
            process = run_example(address, folder)
            found = wait_for_files(folder, 3, process)
            process.send_signal(signal.SIGKILL)
            process.wait()
            time.sleep(2)  # what the worker was doing, it finishes
            final = sorted(folder.glob("[0-9]*.txt"))
            whole = all(path.read_bytes() == blocks[int(path.stem)] for path in final)
            check(f"the client killed after {found} of {len(blocks)} blocks: {len(final)} files under final names, "
                  "each whole", 0 < found < len(blocks) and len(final) < len(blocks) and whole)

            # 5. A worker whose Python cannot import the package.
            system_python = "/usr/bin/python3"
            if subprocess.run([system_python, "-c", "import parallel_lines"], capture_output=True).returncode != 0:
                cluster.append(start(worker, address, "--no-nanny", "--no-dashboard", "--name", "worker-system",
                                     python=system_python))
                client.wait_for_workers(2, timeout=60)  # the one left after 3., and this one
                folder = scratch / "answers-on-a-worker-without-the-package"
                process = run_example(address, folder)
                _, err = process.communicate(timeout=TIMEOUT)
                lines = err.decode().splitlines()
                check("a worker without the package: the example says so in one line",
                      process.returncode == 1 and len(lines) == 1 and
                      lines[0].startswith("dask_decide: a worker cannot import parallel_lines: "))
                if process.returncode != 1 or len(lines) != 1:
                    print(err.decode(errors="replace"))
            else:
                print("skipped: a worker without the package (Debian's Python has it)")
    finally:
        for process in cluster:
            if process.poll() is None:
                process.terminate()
        for process in cluster:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()

print(f"dask cluster: {checks - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
