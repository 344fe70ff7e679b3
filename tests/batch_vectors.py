#!/usr/bin/env python3
"""The committed test vectors, answered by one --batch run of the program.

Usage: batch_vectors.py VECTORS [--windows | --wasi] [EMULATOR ...] PROGRAM

Writes every question of VECTORS as hexadecimal constants, those whose
answer is YES or NO first and then one whose difference overflows, and
runs the program once on all of them: it must give every recorded answer,
in order, and then refuse the last question as the overflow it is.
"""
import struct
import subprocess
import sys

if len(sys.argv) < 3:
    sys.exit(__doc__)
VECTORS = sys.argv[1]
WINDOWS = sys.argv[2] == "--windows"
COMMAND = sys.argv[3:] if sys.argv[2] in ("--windows", "--wasi") else sys.argv[2:]
NEWLINE = b"\r\n" if WINDOWS else b"\n"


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
