#!/usr/bin/env python3
"""The committed test vectors, answered by one --batch run of the program.

Usage: batch_vectors.py VECTORS [--windows | --wasi] [EMULATOR ...] PROGRAM [--kernel NAME]

Writes every question of VECTORS as hexadecimal constants, those whose
answer is YES or NO first and then one whose difference overflows, and
runs the program once on all of them: it must give every recorded answer,
in order, and then refuse the last question as the overflow it is.

With --kernel NAME (and PARALLEL_LINES_KERNEL=NAME in the environment) the
program must say with --version that it decides with that kernel; where it
cannot have it, the test is skipped (status 77).
"""
import re
import struct
import subprocess
import sys

arguments = sys.argv[1:]
KERNEL = None
if len(arguments) >= 2 and arguments[-2] == "--kernel":
    KERNEL = arguments[-1]
    arguments = arguments[:-2]
if len(arguments) < 2:
    sys.exit(__doc__)
VECTORS = arguments[0]
WINDOWS = arguments[1] == "--windows"
WASI = arguments[1] == "--wasi"
COMMAND = arguments[2:] if WINDOWS or WASI else arguments[1:]
NEWLINE = b"\r\n" if WINDOWS else b"\n"

if KERNEL is not None:
    version = subprocess.run(COMMAND + ["--version"], capture_output=True, timeout=600).stdout.decode("ascii")
    running = re.search(r"^kernel: (\S+)", version, re.MULTILINE)
    running = running.group(1) if running else "(none named)"
    if running != KERNEL:
        # The test of the library (vectors) tells whether this processor
        # lacks the kernel or the choice went wrong; here it is only skipped.
        print(f"batch vectors: skipped, the program runs the {running} kernel, not {KERNEL}")
        sys.exit(77)


def as_text(pattern):
    """A binary64 bit pattern as an exact hexadecimal constant."""
    return struct.unpack("<d", struct.pack("<Q", int(pattern, 16)))[0].hex()


answered, overflowing = [], []
for line in open(VECTORS, encoding="ascii"):
    if line.startswith("#"):
        continue
    *patterns, answer = line.split()
    (overflowing if answer == "OVERFLOW" else answered).append((patterns, answer))

questions = answered + overflowing[:1]
text = "".join(" ".join(as_text(p) for p in patterns) + "\n" for patterns, _ in questions)
result = subprocess.run(COMMAND + ["--batch"], input=text.encode("ascii"), capture_output=True, timeout=600)

expected = b"".join(answer.encode("ascii") + NEWLINE for _, answer in answered)
message = (f"parallel-lines: question {len(questions)}: the difference ").encode("ascii")
failures = 0
if result.stdout != expected:
    got = result.stdout.split(NEWLINE)
    first = next((i for i, (a, b) in enumerate(zip(got, expected.split(NEWLINE))) if a != b), min(len(got), len(answered)))
    print(f"FAILED: answers differ from question {first + 1} on: got {got[first:first + 1]!r}")
    failures += 1
if result.returncode != 1 or not result.stderr.startswith(message) or result.stderr.count(b"\n") != 1:
    print(f"FAILED: the overflowing question: status {result.returncode}, {result.stderr[:200]!r}")
    failures += 1
print(f"batch vectors: {len(answered)} answers and one overflow in one run; "
      f"{2 - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
