#!/usr/bin/env python3
"""End-to-end tests against the built program.

Usage: end_to_end.py [--windows | --wasi] [EMULATOR ...] PROGRAM

Runs PROGRAM (through the emulator command, when one is given) on each
question of the table below, then on the cases that need a special standard
input or output: a full disk, closed streams, a directory, and a pipe that
stays open after the question.  With --windows, the program's text streams
end lines with CR LF.  With --wasi, the program is WebAssembly run by node,
whose own descriptors stand for the program's: a standard stream that is
closed or a directory is not passed on as such, so those cases are left out.
"""
import os
import random
import re
import tempfile
import select
import subprocess
import sys
import time

from cases import KERNELS, cases, refusal

WINDOWS = len(sys.argv) > 1 and sys.argv[1] == "--windows"
WASI = len(sys.argv) > 1 and sys.argv[1] == "--wasi"
COMMAND = sys.argv[2:] if WINDOWS or WASI else sys.argv[1:]
if not COMMAND:
    sys.exit(__doc__)
NEWLINE = "\r\n" if WINDOWS else "\n"

TIMEOUT = 60  # seconds; generous for emulators

CASES = cases(NEWLINE)
YES = ("YES" + NEWLINE, 0, "")


def refused(message):
    return refusal(message, NEWLINE)


def run(stdin_data=None, stdin=None, stdout=subprocess.PIPE, shell_prefix=None, arguments=(), script=None, block=None):
    """Runs the program; returns (stdout text, status, stderr text).  A
    script runs it as "$@" (with the arguments) wherever it says so.  With
    block, --batch on many threads cuts its input into blocks of that many
    bytes."""
    command = COMMAND + list(arguments)
    if shell_prefix is not None:
        script = shell_prefix + ' "$@"'
    if script is not None:
        command = ["sh", "-c", script, "sh"] + command
    environment = None if block is None else dict(os.environ, PARALLEL_LINES_TEST_BLOCK_SIZE=str(block))
    result = subprocess.run(command, input=stdin_data, stdin=stdin, stdout=stdout,
                            stderr=subprocess.PIPE, timeout=TIMEOUT, env=environment)
    out = result.stdout.decode("latin-1") if result.stdout is not None else ""
    return (out, result.returncode, result.stderr.decode("latin-1"))


failures = 0
checked = 0


class RefusedForAnyReason:
    """A refusal whose reason is the system's own text, which differs between
    C libraries: only the start of the line is fixed."""

    def __init__(self, start):
        self.start = "parallel-lines: " + start + ": "

    def __eq__(self, got):
        out, status, err = got
        return (out, status) == ("", 1) and err.startswith(self.start) and err.endswith(NEWLINE) \
            and err.count("\n") == 1 and len(err) > len(self.start) + len(NEWLINE)

    def __repr__(self):
        return f"('', 1, {self.start!r} + reason)"


def expect(name, got, expected):
    global failures, checked
    checked += 1
    if not expected == got:
        failures += 1
        print(f"FAILED: {name}\n  got      {got!r}\n  expected {expected!r}")


def non_blocking_input():
    """Standard input that does not block (its pipe so set by the parent):
    nothing there yet is no error; the program waits for the text, the
    plain run and --batch alike, on one thread and on two."""
    question = b"0 0 3 1 0 0 6 2\n"
    for arguments in ([], ["--batch", "--jobs=1"], ["--batch", "--jobs=2"]):
        read_end, write_end = os.pipe()
        os.set_blocking(read_end, False)
        process = subprocess.Popen(COMMAND + arguments, stdin=read_end, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        os.close(read_end)
        time.sleep(0.3)
        try:
            os.write(write_end, question)
        except BrokenPipeError:
            pass  # it ended without waiting: what it wrote says why
        os.close(write_end)
        out, err = process.communicate(timeout=TIMEOUT)
        expect(f"standard input that does not block, {' '.join(arguments) or 'one question'}",
               (out.decode("latin-1"), process.returncode, err.decode("latin-1")), ("YES" + NEWLINE, 0, ""))


def closed_and_directory_streams():
    question = b"0 0 3 1 0 0 6 2\n"
    expect("standard output is closed", run(question, shell_prefix="exec >&-;"),
           refused("write error: Bad file descriptor"))
    # Windows has its own reasons (EINVAL) for the read failures below.
    expect("standard input is closed", run(shell_prefix="exec <&-;"),
           RefusedForAnyReason("cannot read standard input") if WINDOWS else
           refused("cannot read standard input: Bad file descriptor"))
    directory = os.open("/", os.O_RDONLY)
    try:
        for arguments in ([], ["--batch", "--jobs=2"]):
            expect(f"standard input is a directory {arguments}", run(stdin=directory, arguments=arguments),
                   RefusedForAnyReason("cannot read standard input") if WINDOWS else
                   refused("cannot read standard input: Is a directory"))
    finally:
        os.close(directory)


def coprocess(question, jobs):
    """--batch as a coprocess: each answer comes while the pipe stays open."""
    process = subprocess.Popen(COMMAND + ["--batch", jobs], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    answers = []
    try:
        for text in (question, b"1 2 1 7\n0 0 4 0\n"):
            process.stdin.write(text)
            process.stdin.flush()
            ready, _, _ = select.select([process.stdout], [], [], TIMEOUT)
            answers.append(process.stdout.readline().decode("latin-1") if ready else "(no answer)")
    finally:
        process.stdin.close()
        status = process.wait(timeout=TIMEOUT)
    expect(f"batch {jobs}: answers while the input pipe stays open", (answers, status),
           (["YES" + NEWLINE, "NO" + NEWLINE], 0))


def special_cases():
    question = b"0 0 3 1 0 0 6 2\n"

    with open("/dev/full", "wb") as full:
        expect("standard output is a full disk", run(question, stdout=full),
               refused("write error: No space left on device"))
    if not WASI:
        closed_and_directory_streams()

    for jobs in ("--jobs=1", "--jobs=2"):
        with open("/dev/full", "wb") as full:
            expect(f"batch {jobs}: standard output is a full disk",
                   run(question * 3, stdout=full, arguments=["--batch", jobs], block=5),
                   refused("write error: No space left on device"))

    for jobs in ("--jobs=1", "--jobs=2"):
        coprocess(question, jobs)

    # The answer comes as soon as the eighth number is complete, while the
    # pipe stays open; the program then ends without reading to the end.
    process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    try:
        process.stdin.write(question)
        process.stdin.flush()
        ready, _, _ = select.select([process.stdout], [], [], TIMEOUT)
        answer = process.stdout.readline() if ready else b"(no answer while the pipe was open)"
        deadline = time.monotonic() + TIMEOUT
        while process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        status = process.poll()
    finally:
        process.stdin.close()
        process.wait(timeout=TIMEOUT)
    expect("answer while the input pipe stays open", (answer.decode("latin-1"), status),
           ("YES" + NEWLINE, 0))


def explanations():
    """The explanations of tests/explanations.txt, compared in full.  Each
    begins with a line "$ parallel-lines ARGUMENTS", then the expected
    standard output; a line "[status N]" ends one that is refused, with the
    message after it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "explanations.txt")
    text = open(path, encoding="ascii").read()
    for block in text.split("$ parallel-lines ")[1:]:
        command, _, body = block.partition("\n")
        out, _, refusal = body.rstrip("\n").partition("\n[status 1]\n")
        expected = (out.replace("\n", NEWLINE) + NEWLINE, 0 if not refusal else 1,
                    refusal.replace("\n", NEWLINE) + NEWLINE if refusal else "")
        expect("explain " + command, run(arguments=command.split()), expected)


def implementation_caps():
    """PARALLEL_LINES_KERNEL and PARALLEL_LINES_STRUCTURE cap, by one rule,
    the kernel and the structure finder --version names: a name in any case
    caps at its place, a name that is no implementation's gives the
    reference (the first with a note that the name is none's)."""
    for variable, key, names, reference, built, lesser in (
            ("PARALLEL_LINES_KERNEL", "kernel", "kernel (avx512, avx2, simd128, portable or integer)", "integer",
             KERNELS, "(portable|integer)"),
            ("PARALLEL_LINES_STRUCTURE", "structure", "structure finder (avx2, sse2, neon or portable)", "portable",
             "(avx2|sse2|neon|portable)", "(sse2|neon|portable)")):
        unknown = f"note: {variable} names no {names}, so it limits the choice to {reference}"
        lesser_name = "portable" if key == "kernel" else "sse2"
        for cap, expected, noted in ((reference, reference, False), ("no-such-name", reference, True),
                                     (reference.upper(), reference, False), (lesser_name, lesser, False),
                                     (lesser_name.capitalize(), lesser, False), ("", built, False)):
            out, status, err = run(arguments=["--version"], script=f"{variable}='{cap}' \"$@\"")
            out = out.replace(NEWLINE, "\n")
            expect(f"--version with {variable}={cap!r}",
                   (status, err, re.search(f"^{key}: {expected}$", out, re.MULTILINE) is not None, unknown in out),
                   (0, "", True, noted))
        # --batch says it once on standard error, and answers as ever; a
        # name that is an implementation's says nothing.
        for cap, said in (("avx-2", "parallel-lines: " + unknown + NEWLINE), (reference, "")):
            for jobs in ("--jobs=1", "--jobs=2"):
                expect(f"--batch {jobs} with {variable}={cap!r}",
                       run(b"0 0 3 1 0 0 6 2\n" * 3, arguments=["--batch", jobs], script=f"{variable}='{cap}' \"$@\""),
                       (("YES" + NEWLINE) * 3, 0, said))


def seekable_input():
    """Two runs on one file answer its first two questions and leave the
    rest to the next reader; from a pipe, the first still answers at once."""
    # (file contents, what the next reader gets after two questions): a
    # question's line is left whole, blanks and CR LF included, but only
    # its own line; a number or a word on it stays for the next reader.
    for contents, rest in ((b"0 0 3 1 0 0 6 2\n0 0 1 2 0 0 2 1-5 the rest\nof the file\n", b"-5 the rest\nof the file\n"),
                           (b"0 0 3 1 0 0 6 2 \t\r\n0 0 1 2\n0 0 2 1\r\n\r\nnext\r\n", b"\r\nnext\r\n"),
                           (b"0 0 3 1 0 0 6 2\n\n  0 0 1 2 0 0 2 1 4 5\n", b"4 5\n")):
        with tempfile.TemporaryFile() as file:
            file.write(contents)
            file.seek(0)
            expect(f"runs on one seekable file leave the rest: {contents!r}",
                   run(stdin=file, script='"$@"; "$@"; cat'),
                   ("YES" + NEWLINE + "NO" + NEWLINE + rest.decode("latin-1"), 0, ""))
    out, status, err = run(b"0 0 3 1 0 0 6 2\n0 0 1 2 0 0 2 1\n", script='"$@"; cat >/dev/null')
    expect("a run on a pipe answers its question", (out, status, err), YES)


def generated_text(rng):
    """A text of questions for --batch whose tokens, line ends and refusals
    land anywhere: numbers of every form, signs that begin a number without
    white space before them (long runs of them too), tokens longer than a
    message quotes, CR LF, and now and then a byte-order mark, a token that
    is not a number, an infinity, a difference beyond binary64, or a
    question cut short at the end."""
    forms = [lambda: str(rng.randint(-999, 999)), lambda: str(rng.randint(-10**18, 10**18)),
             lambda: f"{rng.uniform(-1e6, 1e6):.17g}", lambda: f"{rng.uniform(-1, 1):.6e}",
             lambda: rng.choice(["0x1.8p1", "-0x1p-3", "0X.8P+2", "-0", ".5", "3.", "5e-324", "1e-400"]),
             lambda: "".join(rng.choice("-+") + str(rng.randint(0, 9)) for _ in range(8 * rng.randint(1, 6) + 1))[1:],
             lambda: "1" + "0" * rng.randint(40, 90)]
    faults = ["4x", "1e", "--1", "inf", "nan(1)", "0x", "9" * 60 + "z", "\xef\xbb\xbf5", "-1e308 0 1e308 1 0 0 6 2"]
    parts = ["\xef\xbb\xbf"] if rng.random() < 0.2 else []
    fault_at = rng.randint(0, 400) if rng.random() < 0.5 else -1
    for i in range(8 * rng.randint(6, 50) - (rng.random() < 0.2)):
        parts.append(rng.choice(faults) if i == fault_at else rng.choice(forms)())
        parts.append(rng.choice([" ", " ", " ", "\n", "\t", "\r\n", "  \n", "\v"]))
    text = "".join(parts)
    return text.rstrip() if rng.random() < 0.3 else text


def threaded_batch():
    """--batch on many threads writes exactly what it writes on one, whatever
    blocks the input is cut into: the table's --batch cases, then generated
    texts, each against --jobs=1."""
    for name, arguments, stdin_text, expected in CASES:
        has_jobs = any(a.startswith(("--j", "-j", "-bj")) for a in arguments)
        if ("--batch" in arguments or "-b" in arguments) and not has_jobs:
            for block in (1, 4, 64):
                expect(f"{name}, 3 threads, blocks of {block}",
                       run(stdin_text.encode("latin-1"), arguments=["--jobs=3"] + arguments, block=block), expected)
    rng = random.Random(26)
    emulated = len(COMMAND) > 1
    for _ in range(4 if emulated else 40):
        text = generated_text(rng).encode("latin-1")
        reference = run(text, arguments=["--batch", "--jobs=1"])
        for jobs, block in ((2, 1), (3, 5), (2, 29), (4, 300))[:2 if emulated else 4]:
            expect(f"generated text {text[:30]!r}..., {jobs} threads, blocks of {block}",
                   run(text, arguments=["--batch", f"--jobs={jobs}"], block=block), reference)


def refused_lines_from_files():
    """A refused token's line is found by reading a regular file again, where
    a pipe's is counted while reading: the table's rows for it from a file,
    on one thread and on two (in blocks of 3 bytes), read from its start and
    from past a first line that another reader took (the lines count from
    where the program starts reading)."""
    rows = [(text, expected) for name, _, text, expected in CASES if name.startswith("batch: the line of a refused")]
    expect("the table has rows for the line of a refused token", len(rows) >= 4, True)
    for text, expected in rows:
        for skipped in (b"", b"taken by another reader\n"):
            with tempfile.TemporaryFile() as file:
                file.write(skipped + text.encode("latin-1"))
                for jobs in ("--jobs=1", "--jobs=2"):
                    file.seek(0)
                    expect(f"from a file, {jobs}, past {skipped!r}: {text!r}",
                           run(stdin=file, arguments=["--batch", jobs], block=3,
                               script='read -r line; "$@"' if skipped else None), expected)


def records_refused_past_the_first_block():
    """A record refused far into the input, past many blocks, by the reader
    (a word) or by the decision (a difference beyond binary64): the answers
    before it, and its message with its question and line, from a pipe and
    from a file, on one thread and on three, whatever the blocks."""
    plain = "0,0,3,1,0,0,6,2\n"
    for bad, why in (("0,0,3,x,0,0,6,2", 'number 4 (y2): "x" is not a number'),
                     ("-1e308,0,1e308,1,0,0,6,2", "the difference x2 - x1 is beyond the binary64 range")):
        for before, blank_lines in ((4999, 0), (700, 3)):
            text = (plain * before + "\n" * blank_lines + bad + "\n" + plain * 10).encode()
            expected = (("YES" + NEWLINE) * before, 1,
                        f"parallel-lines: question {before + 1}, line {before + blank_lines + 1}: {why}" + NEWLINE)
            for jobs, block in (("--jobs=1", None), ("--jobs=3", 97), ("--jobs=3", 4096)):
                arguments = ["--batch", "--separator=,", jobs]
                expect(f"records, {bad!r} on line {before + blank_lines + 1}, {jobs}, blocks of {block}, piped",
                       run(text, arguments=arguments, block=block), expected)
                with tempfile.TemporaryFile() as file:
                    file.write(text)
                    file.seek(0)
                    expect(f"the same from a file, {jobs}, blocks of {block}",
                           run(stdin=file, arguments=arguments, block=block), expected)


# Messy files through --keep-going: (what, options, text, the lines of
# standard output, the messages).  Every question gets one line, in order.
KEEP_GOING = [
    ("records as pandas writes them, with faults", ["--separator=,", "--header"],
     "x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n,0,3,1,0,0,6,2\nnan,0,3,1,0,0,6,2\n0,0,inf,1,0,0,6,2\n"
     "0,0,3,1,0,0,6\n0,0,3,1,0,0,6,2,9\n1,2,1,7,0,0,4,0\r\nword,0,3,1,0,0,6,2\n\"1\",0,3,1,0,0,6,2\n0,0,3,1,0,0,6,2\n",
     ["YES", "REFUSED", "REFUSED", "REFUSED", "REFUSED", "REFUSED", "NO", "REFUSED", "REFUSED", "YES"],
     ["question 2, line 3: field 1 is empty",
      'question 3, line 4: number 1 (x1): "nan" is not a finite binary64 number',
      'question 4, line 5: number 3 (x2): "inf" is not a finite binary64 number',
      "question 5, line 6: expected 8 numbers separated by ',', found 7 fields",
      "question 6, line 7: expected 8 numbers separated by ',', found 9 fields",
      'question 8, line 9: number 1 (x1): "word" is not a number',
      'question 9, line 10: number 1 (x1): "\\"1\\"" is not a number (quotes are not read: write the numbers '
      "without them)"]),
    ("records: a byte-order mark, a header not skipped, a difference beyond binary64", ["--separator=;"],
     "\ufeffx1;y1;x2;y2;x3;y3;x4;y4\n-1e308;0;1e308;1;0;0;6;2\n0;0;3;1;0;0;6;2",
     ["REFUSED", "REFUSED", "YES"],
     ['question 1, line 1: number 1 (x1): "x1" is not a number (--header skips a header line)',
      "question 2, line 2: the difference x2 - x1 is beyond the binary64 range"]),
    ("records: a header of numbers is question 1, refused", ["--separator=,", "--header"],
     "0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n", ["REFUSED", "NO"],
     ["question 1, line 1: this line holds only numbers, not a header: without --header it is read as questions"]),
    ("text: a header of numbers is question 1, refused", ["--header"], "0 0 3 1\n1 2 1 7 0 0 4 0\n",
     ["REFUSED", "NO"],
     ["question 1, line 1: this line holds only numbers, not a header: without --header it is read as questions"]),
    ("text: a refused token keeps its number's place", [],
     "0 0 3 1 0 0 6 2\n0 0 3 x 0 0 6 2\n1 2 1 7 0 0 4 0\n1 2 q r 0 0 4 0 1 1 1 5 2 2 2 -3\n0 0 1e999 1 0 0 6 2\n0 0 3",
     ["YES", "REFUSED", "NO", "REFUSED", "YES", "REFUSED", "REFUSED"],
     ['question 2, line 2: number 4 (y2): "x" is not a number',
      'question 4, line 4: number 3 (x2): "q" is not a number',
      'question 6, line 5: number 3 (x2): "1e999" is not a finite binary64 number',
      "question 7: expected 8 numbers, the input ended after 3"]),
]


def keep_going():
    """--keep-going: the table's files, one line a question and a message a
    refused one, status 1; on 1 and 3 threads, in blocks of every size, from
    a pipe and a file; and generated texts, the same bytes whatever the
    threads and blocks."""
    for what, options, text, lines, messages in KEEP_GOING:
        data = text.encode("utf-8")
        expected = ("".join(line + NEWLINE for line in lines), 1,
                    "".join(f"parallel-lines: {m}" + NEWLINE for m in messages))
        for jobs, block in (("--jobs=1", None), ("--jobs=3", 7), ("--jobs=3", 64)):
            arguments = ["--batch", "--keep-going", jobs] + options
            expect(f"keep going, {what}, {jobs}, blocks of {block}", run(data, arguments=arguments, block=block),
                   expected)
            with tempfile.TemporaryFile() as file:
                file.write(data)
                file.seek(0)
                expect(f"keep going from a file, {what}, {jobs}", run(stdin=file, arguments=arguments, block=block),
                       expected)
    expect("keep going, a clean file: status 0", run(b"0 0 3 1 0 0 6 2\n", arguments=["--batch", "-k"]),
           ("YES" + NEWLINE, 0, ""))
    rng = random.Random(49)
    for _ in range(4 if len(COMMAND) > 1 else 30):
        text = generated_text(rng).encode("latin-1")
        reference = run(text, arguments=["--batch", "--keep-going", "--jobs=1"])
        for jobs, block in ((2, 1), (3, 29), (2, 300)):
            expect(f"keep going, generated {text[:30]!r}..., {jobs} threads, blocks of {block}",
                   run(text, arguments=["--batch", "--keep-going", f"--jobs={jobs}"], block=block), reference)


def files_named():
    """--batch FILE...: each file a whole input in turn, "-" standard input;
    a refusal names its file where there are several; a file that cannot be
    opened or read stops the run after the answers of those before it; the
    same on one thread and on three, with --keep-going too."""
    with tempfile.TemporaryDirectory() as folder:
        def path(name, text):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(text.encode())
            return os.path.join(folder, name)
        yes = path("yes.txt", "0 0 3 1 0 0 6 2\n")
        # A question never spans two files: 0 0 3 1 here and 0 0 6 2 in the
        # next are two questions cut short.
        half = path("half.txt", "0 0 3 1\n")
        bad = path("bad.txt", "1 2 1 7 0 0 4 0\n0 0 3 x 0 0 6 2\n")
        csv = path("q.csv", "x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n")
        missing = os.path.join(folder, "missing.txt")
        rows = [
            ("two files", [yes, yes], b"", ("YES" + NEWLINE) * 2, 0, ""),
            ("standard input between them", [yes, "-", yes], b"1 2 1 7 0 0 4 0\n",
             "YES" + NEWLINE + "NO" + NEWLINE + "YES" + NEWLINE, 0, ""),
            ("a question cut short by its file's end, named", [yes, half, yes], b"", "YES" + NEWLINE, 1,
             f"parallel-lines: {half}: question 1: expected 8 numbers, the input ended after 4" + NEWLINE),
            ("one file's refusal does not name it", [bad], b"", "NO" + NEWLINE, 1,
             'parallel-lines: question 2, line 2: number 4 (y2): "x" is not a number' + NEWLINE),
            ("several files' refusal names its file", [yes, bad, yes], b"", "YES" + NEWLINE + "NO" + NEWLINE, 1,
             f'parallel-lines: {bad}: question 2, line 2: number 4 (y2): "x" is not a number' + NEWLINE),
            ("a file that cannot be opened, after the answers before it", [yes, missing, yes], b"", "YES" + NEWLINE,
             1, f"parallel-lines: {missing}: No such file or directory" + NEWLINE),
            ("keep going past refusals, not past a file that cannot be opened", [bad, half, missing, yes], b"",
             "NO" + NEWLINE + "REFUSED" + NEWLINE + "REFUSED" + NEWLINE, 1,
             f'parallel-lines: {bad}: question 2, line 2: number 4 (y2): "x" is not a number' + NEWLINE +
             f"parallel-lines: {half}: question 1: expected 8 numbers, the input ended after 4" + NEWLINE +
             f"parallel-lines: {missing}: No such file or directory" + NEWLINE),
        ]
        rows.append(("a directory", [yes, folder], b"", "YES" + NEWLINE, 1,
                     f"parallel-lines: {folder}: Is a directory" + NEWLINE))
        for what, files, stdin_data, out, status, err in rows:
            extra = ["--keep-going"] if what.startswith("keep going") else []
            for jobs in ("--jobs=1", "--jobs=3"):
                expect(f"files: {what}, {jobs}", run(stdin_data, arguments=["--batch", jobs, *extra, *files], block=7),
                       (out, status, err))
        # Records with a header in each file.
        expect("files: records, each with its header",
               run(b"", arguments=["--batch", "--separator=,", "--header", csv, csv]),
               (("YES" + NEWLINE + "NO" + NEWLINE) * 2, 0, ""))


def answers_while_waiting():
    """--batch writes an answer as soon as its question is complete, before
    the input goes on, on one thread and on many: the eighth number ended by
    a line feed that comes alone after it, or by a sign, with more text
    after the sign and none after that for now."""
    for pieces, want in (((b"0 0 3 1 0 0 6 ", b"2", b"\n"), 1), ((b"0 0 3 1 0 0 6 2-1",), 1),
                         ((b"0 0 3 1 0 0 6 2\n0 0 3 1", b" 0 0 6 2", b"\n"), 2), ((b"0 0 3 1 0 0 6 2-1 0",), 1)):
        for jobs in ("--jobs=1", "--jobs=2"):
            process = subprocess.Popen(COMMAND + ["--batch", jobs], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE)
            got = b""
            try:
                for piece in pieces:
                    process.stdin.write(piece)
                    process.stdin.flush()
                    time.sleep(0.2)
                deadline = time.monotonic() + 5
                while got.count(b"\n") < want and time.monotonic() < deadline:
                    ready, _, _ = select.select([process.stdout], [], [], max(0.0, deadline - time.monotonic()))
                    if not ready:
                        break
                    got += os.read(process.stdout.fileno(), 4096)
            finally:
                process.stdin.close()
                process.wait(timeout=TIMEOUT)
            got = got.decode("latin-1").splitlines(keepends=True)
            expect(f"batch {jobs}: answers {pieces!r} before the input goes on", got, ["YES" + NEWLINE] * want)


def threads_while_writing(arguments, pieces, environment=None):
    """Runs the program, writing each piece and then, 0.2 s later, counting
    its threads; returns the counts and all it wrote once its input ended."""
    process = subprocess.Popen(COMMAND + arguments, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=environment)
    counts = []
    try:
        for piece in pieces:
            process.stdin.write(piece)
            process.stdin.flush()
            time.sleep(0.2)
            counts.append(len(os.listdir(f"/proc/{process.pid}/task")))
    finally:
        process.stdin.close()
        out = process.stdout.read().decode("latin-1")
        process.wait(timeout=TIMEOUT)
    return counts, out


def threads_as_needed():
    """No thread starts for an input of one block that comes in two writes,
    and no more threads than processors start for many blocks, whatever
    --jobs says."""
    expect("batch --jobs=4: one block in two writes starts no thread",
           threads_while_writing(["--batch", "--jobs=4"], (b"0 0 3 1 ", b"0 0 6 2\n")), ([1, 1], "YES" + NEWLINE))
    expect("batch --jobs=4: one block of 96 KB in one write starts no thread",
           threads_while_writing(["--batch", "--jobs=4"], (b"0 0 3 1 0 0 6 2\n" * 6000,)),
           ([1], ("YES" + NEWLINE) * 6000))

    # --jobs of the processors against 32 times as many: the same threads
    # (counted so, a sanitizer's own thread counts in both).
    processors = len(os.sched_getaffinity(0))
    environment = dict(os.environ, PARALLEL_LINES_TEST_BLOCK_SIZE="64")
    counts = []
    for jobs in (f"--jobs={processors}", f"--jobs={32 * processors}"):
        count, out = threads_while_writing(["--batch", jobs], (b"0 0 3 1 0 0 6 2\n" * 400,), environment)
        expect(f"batch {jobs}: 400 answers", out.count("YES"), 400)
        counts += count
    expect(f"batch: --jobs={32 * processors} starts the threads of --jobs={processors}, one a processor",
           counts[1], counts[0])


def pipe_handed_over():
    """--batch through a pipe on three threads, whose text the system hands
    to the threads without the program copying it: the same bytes, messages
    and status as one thread reading it, in blocks of 16 KiB (each block's
    end looked for a page back into what waits), the text written at once
    or in pieces of 7,000 bytes; text, and records with a header, refused
    far in, or kept going past it."""
    rng = random.Random(52)
    rows = [" ".join(str(rng.randint(-999, 999)) for _ in range(8)) for _ in range(20000)] + ["0 0 3 1 0 0 6 2"]
    bad = rows[:15000] + ["1 2 x 4 5 6 7 8"] + rows[15001:]
    def csv(lines):
        return "x1,y1,x2,y2,x3,y3,x4,y4\n" + "".join(line.replace(" ", ",") + "\n" for line in lines)
    inputs = [("text", "\n".join(rows) + "\n", []), ("text refused", "\n".join(bad) + "\n", []),
              ("text kept going", "\n".join(bad) + "\n", ["--keep-going"]),
              ("records", csv(rows), ["--separator=,", "--header"]),
              ("records kept going", csv(bad), ["--separator=,", "--header", "--keep-going"])]
    for what, text, options in inputs:
        data = text.encode()
        reference = run(data, arguments=["--batch", "--jobs=1", *options])
        expect(f"handed over, {what}: one thread answers", reference[0].count(NEWLINE) >= 15000, True)
        for written, script in (("at once", None), ("in pieces", 'dd bs=7000 2>/dev/null | "$@"')):
            expect(f"a pipe handed over, {what}, written {written}",
                   run(data, arguments=["--batch", "--jobs=3", *options], block=16384, script=script), reference)


def out_of_memory():
    """With the address space limited, --batch on two threads either answers
    every question or writes the answers it has and says it is out of
    memory, with status 1; at some limit it runs out, and it never aborts.
    Skipped where a run of one question does not fit in 200 MB of address
    space (a sanitizer's build reserves far more)."""
    if run(b"0 0 3 1 0 0 6 2\n", arguments=["--batch"], shell_prefix="ulimit -v 200000;") != YES:
        print("end-to-end: out of memory: skipped, the program needs more than 200 MB of address space")
        return
    with tempfile.TemporaryFile() as file:
        file.write(b"".join(b"%d 0 3 1 0 0 6 2\n" % i for i in range(400000)))
        full = None
        seen = set()
        for kilobytes in [200000] + list(range(4000, 40000, 3000)):
            file.seek(0)
            out, status, err = run(stdin=file, arguments=["--batch", "--jobs=2"], shell_prefix=f"ulimit -v {kilobytes};")
            if full is None:
                full = out
            fine = (status, err) == (0, "") and out == full or \
                (status, err) == (1, "parallel-lines: out of memory" + NEWLINE) and full.startswith(out)
            expect(f"batch --jobs=2 in {kilobytes} kB of address space: answers, or out of memory", (status, fine),
                   (status, True))
            seen.add(status)
        expect("batch --jobs=2: some limit runs out of memory", seen, {0, 1})


for name, arguments, stdin_text, expected in CASES:
    expect(name, run(stdin_text.encode("latin-1"), arguments=arguments), expected)
explanations()
seekable_input()
if not WASI:  # a WebAssembly module reads no environment: its kernel is fixed when it is built
    implementation_caps()
special_cases()
threaded_batch()
refused_lines_from_files()
records_refused_past_the_first_block()
keep_going()
if not (WASI or WINDOWS):  # WASI opens no file it is not given; Wine's paths are its own
    files_named()
if not (WASI or WINDOWS or len(COMMAND) > 1) and sys.platform.startswith("linux"):
    non_blocking_input()
    answers_while_waiting()
    threads_as_needed()
    pipe_handed_over()
    out_of_memory()

print(f"end-to-end: {checked} passed, {failures} failed" if failures == 0 else
      f"end-to-end: {checked - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
