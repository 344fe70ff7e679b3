"""The Python package against the test vectors, the C library and the program.

The C library and the program are those of the release build
(build/release), or where PARALLEL_LINES_LIBRARY and PARALLEL_LINES_PROGRAM
point.
"""
import ctypes
import os
import re
import struct
import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp

import parallel_lines as pl

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests"))
from cases import cases  # noqa: E402  the program's end-to-end table
LIBRARY = Path(os.environ.get("PARALLEL_LINES_LIBRARY", ROOT / "build" / "release" / "libparallel-lines.so.1"))
PROGRAM = Path(os.environ.get("PARALLEL_LINES_PROGRAM", ROOT / "build" / "release" / "parallel-lines"))
CODES = {"YES": pl.YES, "NO": pl.NO, "OVERFLOW": pl.DIFFERENCE_OVERFLOW}


def load_vectors():
    patterns, answers = [], []
    for line in open(ROOT / "tests" / "vectors.txt"):
        if line.startswith("#"):
            continue
        fields = line.split()
        patterns.append([int(p, 16) for p in fields[:8]])
        answers.append(CODES[fields[8]])
    return np.array(patterns, dtype=np.uint64).view(np.float64), np.array(answers, dtype=np.uint8)


VECTORS, EXPECTED = load_vectors()


@pytest.fixture(scope="module")
def library():
    if not LIBRARY.exists():
        pytest.fail(f"no C library at {LIBRARY}: build the release preset first")
    lib = ctypes.CDLL(str(LIBRARY))
    lib.pl_decide.argtypes = [ctypes.POINTER(ctypes.c_double)]
    lib.pl_decide.restype = ctypes.c_int
    lib.pl_difference.argtypes = [ctypes.c_double, ctypes.c_double]
    lib.pl_difference.restype = ctypes.c_double
    return lib


def c_decide(lib, row):
    return lib.pl_decide((ctypes.c_double * 8)(*row))


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


# ---- Reading text ----------------------------------------------------------------

# The rows of the program's end-to-end table that read standard input, one
# question or --batch: the package's reader must read each text as the
# program does, refusing where it refuses, with its message.
READ_ROWS = [case for case in cases() if case[1] in ([], ["--batch"], ["-b"]) and isinstance(case[3], tuple)]


def in_program_spelling(message):
    """A message of Python's, its hints spelled as the program spells them."""
    message = message.replace("(header=True skips", "(--header skips")
    return re.sub(r'read with separator="(.)"', lambda m: "read with --separator=" + m.group(1), message)


@pytest.mark.parametrize("what, arguments, text, expected", READ_ROWS, ids=[row[0] for row in READ_ROWS])
def test_the_reader_reads_as_the_program_does(what, arguments, text, expected):
    data = text.encode("latin-1")
    if arguments:  # --batch: batch is its output, or its refusal with the answers before it
        try:
            got = (pl.batch(data).decode("latin-1"), 0, "")
        except pl.Refusal as refusal:
            got = (refusal.answers.decode("latin-1"), 1, in_program_spelling(str(refusal)) + "\n")
        assert got == expected
        return
    try:
        question = pl.read(data)
    except pl.Refusal as refusal:
        assert ("", 1, str(refusal) + "\n") == expected and refusal.question == 1 and refusal.line >= 1
        return
    explanation = pl.explain(question)
    got = ((explanation.answer.name + "\n", 0, "") if explanation.message is None else
           ("", 1, "parallel-lines: " + explanation.message + "\n"))
    assert got == expected


# (records, separator, the answers, or the message where they are refused)
RECORDS = [
    ("0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n", ",", "YES\nNO\n"),
    (" 0 ; 0;3;1 ;0;0;6;2\r\n\n  \n0x1p0;0;2;1;0;0;1;1", ";", "YES\nYES\n"),
    ("0|0|3|1|0|0|6|2\n", "|", "YES\n"),
    ("0\t0\t3\t1\t0\t0\t6\t2\n", "\t", "YES\n"),
    ("0,0,3,1,0,0,6\n", ",", "parallel-lines: question 1, line 1: expected 8 numbers separated by ',', found 7 fields"),
    ("0,0,3,1,0,0,6,2\n0 0 3 1 0 0 6 2\n", ",",
     "parallel-lines: question 2, line 2: expected 8 numbers separated by ',', found 1 field"),
    ("0\t0\t3\t1\t0\t0\t6\t2\n\t\t\t\t\t\t\t\n", "\t", "parallel-lines: question 2, line 2: field 1 is empty"),
    ("\N{BYTE ORDER MARK}0|0|3|1|0|0|6|2\n\N{BYTE ORDER MARK}0|0|3|1|0|0|6|2\n", "|",
     'parallel-lines: question 2, line 2: number 1 (x1): "\\xef\\xbb\\xbf0" is not a number'),
    ("0,0,3,1,0,0,6,2\n0,0,3,1,0,0,6,2,9\n", ",",
     "parallel-lines: question 2, line 2: expected 8 numbers separated by ',', found 9 fields"),
    ("0,0,3,,0,0,6,2\n", ",", "parallel-lines: question 1, line 1: field 4 is empty"),
    ("0,0,3,1 5,0,0,6,2\n", ",", "parallel-lines: question 1, line 1: a field holds more than one number"),
    ("0,0,3,1-5,0,0,6,2\n", ",", "parallel-lines: question 1, line 1: a field holds more than one number"),
    ("\n0,0,3,1,0,0,6,1_0\n", ",", 'parallel-lines: question 1, line 2: number 8 (y4): "1_0" is not a number'),
    ("0,0,3,1,0,0,6,2\n-1e308,0,1e308,1,0,0,6,2\n", ",",
     "parallel-lines: question 2, line 2: the difference x2 - x1 is beyond the binary64 range"),
]


# The same with a header line (header=True, --header), and without one:
# (records, separator, header, the answers or the message)
HEADERS = [
    ("x1,y1,x2,y2,x3,y3,x4,y4\r\n0,0,3,1,0,0,6,2\n", ",", True, "YES\n"),
    ("x1 y1 x2 y2 x3 y3 x4 y4\n0 0 3 1 0 0 6 2\n", None, True, "YES\n"),
    ("a;b\n\n0;0;3;1;0;0;6;2\n1;2\n", ";", True,
     "parallel-lines: question 2, line 4: expected 8 numbers separated by ';', found 2 fields"),
    ("0,0,3,1,0,0,6,2\n", ",", True, "parallel-lines: question 1, line 1: this line holds only numbers, not a header: "
     "without --header it is read as questions"),
    ("x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n", ",", False,
     'parallel-lines: question 1, line 1: number 1 (x1): "x1" is not a number (header=True skips a header line)'),
    ("x1 y1 x2 y2 x3 y3 x4 y4\n0 0 3 1 0 0 6 2\n", None, False,
     'parallel-lines: question 1, line 1: number 1 (x1): "x1" is not a number (header=True skips a header line)'),
    # Hints that point the right way: a line of commas read as text wants a
    # separator, not a header; quotes are not read.
    ("0.0,0.0,3.0,1.0,0.0,0.0,6.0,2.0\n", None, False,
     'parallel-lines: question 1, line 1: number 1 (x1): "0.0,0.0,3.0,1.0,0.0,0.0,6.0,2.0" is not a number '
     '(numbers separated by \',\' are read with separator=",")'),
    ('"0",0,3,1,0,0,6,2\n', ",", False,
     'parallel-lines: question 1, line 1: number 1 (x1): "\\"0\\"" is not a number '
     '(quotes are not read: write the numbers without them)'),
]


@pytest.mark.parametrize("text, separator, header, expected",
                         [(text, separator, False, expected) for text, separator, expected in RECORDS] + HEADERS)
def test_records_are_read_a_line_a_question(text, separator, header, expected):
    """batch(separator=..., header=...) and the program's --batch
    --separator --header read the records with the same reader: the same
    answers, the same message."""
    try:
        got = pl.batch(text, separator=separator, header=header).decode("ascii")
        answers, message = got, ""
    except pl.Refusal as refusal:
        got = str(refusal)
        assert refusal.line == int(got.split("line ")[1].split(":")[0])
        answers, message = refusal.answers.decode("ascii"), got + "\n"
    assert got == expected
    if not PROGRAM.exists():
        pytest.fail(f"no program at {PROGRAM}: build the release preset first")
    arguments = ["--batch"] + ([f"--separator={separator}"] if separator else []) + (["--header"] if header else [])
    run = subprocess.run([str(PROGRAM)] + arguments, input=text.encode("utf-8"), capture_output=True)
    if not message:
        assert np.array_equal(pl.read_batch(text, separator=separator, header=header),
                              pl.read_batch(text.split("\n", 1)[1] if header else text, separator=separator))
    # The same message, its hint in the program's spelling.
    in_program = in_program_spelling(message)
    assert (run.stdout.decode("ascii"), run.stderr.decode("ascii"), run.returncode) == \
        (answers, in_program, 1 if message else 0)


def test_answer_lines_are_the_programs():
    assert pl.answer_lines(np.array([pl.YES, pl.NO, pl.YES], dtype=np.uint8)) == b"YES\nNO\nYES\n"
    assert pl.answer_lines([]) == b""
    with pytest.raises(ValueError, match="answer 1 is NOT_FINITE"):
        pl.answer_lines([pl.YES, pl.NOT_FINITE])


def test_read_stops_at_the_eighth_number_and_takes_text_of_every_kind():
    expected = [0, 0, 3, 1, 0, 0, 6, 2]
    for text in ("0 0 3 1 0 0 6 2 and then words", b"0 0 3 1 0 0 6 2", bytearray(b"0 0 3 1\n0 0 6 2"),
                 memoryview(b"0 0 3 1 0 0 6 2"), np.frombuffer(b"0 0 3 1 0 0 6 2", dtype=np.uint8)):
        got = pl.read(text)
        assert got.dtype == np.float64 and got.tolist() == expected, text
    with pytest.raises(TypeError, match="expected text"):
        pl.read(12345)


def test_read_batch_gives_the_questions_before_a_refusal_and_its_line():
    text = "0 0 3 1 0 0 6 2\n1 2 1 7 0 0 4 0\n\n0 1_0 3 1 0 0 6 2\n"
    with pytest.raises(pl.Refusal) as refusal:
        pl.read_batch(text)
    assert str(refusal.value) == 'parallel-lines: question 3, line 4: number 2 (y1): "1_0" is not a number'
    assert (refusal.value.question, refusal.value.line) == (3, 4)
    assert refusal.value.questions.tolist() == [[0, 0, 3, 1, 0, 0, 6, 2], [1, 2, 1, 7, 0, 0, 4, 0]]
    assert isinstance(refusal.value, ValueError)


def test_read_batch_is_the_program_on_every_vector():
    """Every answerable vector as hexadecimal text, read back bit for bit."""
    answerable = VECTORS[EXPECTED != pl.DIFFERENCE_OVERFLOW]
    text = "\n".join(" ".join(float(x).hex() for x in row) for row in answerable).encode("ascii")
    got = pl.read_batch(text)
    assert got.shape == answerable.shape
    assert np.array_equal(got.view(np.uint64), answerable.view(np.uint64))


# ---- Answers ------------------------------------------------------------------

def test_every_vector_in_one_call():
    got = pl.decide(VECTORS)
    assert got.dtype == np.uint8 and got.shape == (len(VECTORS),)
    wrong = np.flatnonzero(got != EXPECTED)
    assert wrong.size == 0, f"{wrong.size} wrong, first {VECTORS[wrong[0]].tolist()}: {got[wrong[0]]}"


KERNELS = ["avx512", "avx2", "portable", "integer"]  # best first, as PARALLEL_LINES_KERNEL orders them


@pytest.mark.parametrize("limit", KERNELS + ["no-such-kernel"])
def test_every_kernel_answers_every_vector(tmp_path, limit):
    """PARALLEL_LINES_KERNEL caps the kernel, which kernel() names; every
    kernel answers every vector as recorded."""
    np.save(tmp_path / "q.npy", VECTORS)
    script = ("import sys, numpy as np, parallel_lines as pl; q = np.load(sys.argv[1]); "
              "print(pl.kernel()); print(pl.decide(q).tobytes().hex())")
    result = subprocess.run([sys.executable, "-c", script, str(tmp_path / "q.npy")], capture_output=True, text=True,
                            env={**os.environ, "PARALLEL_LINES_KERNEL": limit}, check=True)
    name, answers = result.stdout.split()
    allowed = KERNELS[KERNELS.index(limit):] if limit in KERNELS else ["integer"]
    assert name in allowed
    assert bytes.fromhex(answers) == EXPECTED.tobytes()


# Bit patterns that reach every path: zeros of both signs, subnormals, the
# largest finite numbers, infinities and NaNs, and anything at all.
SPECIAL = [0, 1 << 63, 1, (1 << 52) - 1, 1 << 52, 0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF, 0x7FF0000000000000,
           0xFFF0000000000000, 0x7FF8000000000000, 0x3FF0000000000000, 0xBFF0000000000001]
patterns = st.one_of(st.sampled_from(SPECIAL), st.integers(0, 2**64 - 1),
                     st.integers(0x3F00000000000000, 0x4100000000000000).map(lambda b: b | (1 << 63) * (b & 1)))
questions = hnp.arrays(np.uint64, st.tuples(st.integers(0, 40), st.just(8)), elements=patterns)


@settings(max_examples=300, deadline=None)
@given(questions)
def test_decide_is_the_c_librarys_pl_decide_row_by_row(library, pattern_rows):
    rows = pattern_rows.view(np.float64)
    got = pl.decide(rows)
    assert [int(a) for a in got] == [c_decide(library, row.tolist()) for row in rows]


@settings(max_examples=300, deadline=None)
@given(hnp.arrays(np.uint64, 8, elements=patterns))
def test_explain_agrees_with_decide(pattern_row):
    row = pattern_row.view(np.float64)
    e = pl.explain(row)
    assert e.answer == pl.decide(row)
    if e.answer in (pl.YES, pl.NO):
        assert str(e).endswith("\n" + e.answer.name) and e.message is None
    else:
        assert e.message and e.rule == pl.Rule.REFUSED
    if e.rule == pl.Rule.SLOPES:
        same = e.slopes[0].fraction == e.slopes[1].fraction
        assert same == (e.answer == pl.YES)


def test_explain_is_the_programs_text():
    if not PROGRAM.exists():
        pytest.fail(f"no program at {PROGRAM}: build the release preset first")
    sample = np.concatenate([VECTORS[::6007], [[0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831],
                                               [-1e308, 0, 1e308, 0, 0, 0, 1, 1]]])
    for row in sample:
        arguments = [float(x).hex() for x in row]
        run = subprocess.run([str(PROGRAM), "--explain", "--", *arguments], capture_output=True, text=True)
        e = pl.explain(row)
        # str(): the program's lines, its message's after the reasoning, without
        # the last line feed; the same text the JavaScript explain gives.
        assert str(e) == (run.stdout + run.stderr)[:-1], arguments
        assert e.text == run.stdout
        if e.message is not None:
            assert run.stderr == f"parallel-lines: {e.message}\n" and run.returncode == 1


def test_explanation_fields():
    e = pl.explain([0, 0, 1099511627777, 1099511627779, 0, 0, 1099511627781, 1099511627783])
    assert e.answer == pl.YES and e.rule == pl.Rule.SLOPES and e.exact_slopes_equal is False
    assert e.differences == (1099511627777.0, 1099511627779.0, 1099511627781.0, 1099511627783.0)
    assert e.slopes[0].significand == 0x8000000001000000 and e.slopes[0].exponent == -63
    assert e.slopes[0].fraction == e.slopes[1].fraction != pl.explain([0, 0, 1, 1, 0, 0, 1, 1]).slopes[0].fraction
    refused = pl.explain([0, 0, float("inf"), 1, 0, 0, 1, 1])
    assert refused.answer == pl.NOT_FINITE and refused.which == 2 and refused.text == ""
    # No reasoning for a coordinate that is not finite: the message alone, as in JavaScript.
    assert str(refused) == "parallel-lines: number 3 (x2) is not a finite binary64 number"
    assert refused.message == "number 3 (x2) is not a finite binary64 number"


# ---- NumPy's ways ---------------------------------------------------------------

def test_shapes_views_and_orders():
    sample = VECTORS[:600]
    expected = pl.decide(sample)
    cube = sample.reshape(5, 120, 8)
    assert np.array_equal(pl.decide(cube), expected.reshape(5, 120))
    assert np.array_equal(pl.decide(sample[::3]), expected[::3])  # rows apart
    assert np.array_equal(pl.decide(np.asfortranarray(sample)), expected)  # coordinates apart
    assert np.array_equal(pl.decide(sample.T, axis=0), expected)
    assert np.array_equal(pl.decide(sample.T.copy(), axis=0), expected)
    out = np.full(600, 99, dtype=np.uint8)
    assert pl.decide(sample, out=out) is out and np.array_equal(out, expected)
    assert pl.decide(np.empty((0, 8))).shape == (0,)
    assert pl.decide([0, 0, 3, 1, 0, 0, 6, 2]) == pl.YES
    assert pl.Answer(pl.decide([0, 0, 1, 2, 0, 0, 2, 1])) is pl.NO


def test_other_real_dtypes_are_converted():
    integers = np.array([[0, 0, 3, 1, 0, 0, 6, 2], [1, 2, 1, 7, 0, 0, 4, 0]])
    for dtype in (np.int8, np.int32, np.uint64, np.float16, np.float32, np.longdouble):
        assert pl.decide(integers.astype(dtype)).tolist() == [pl.YES, pl.NO], dtype


@pytest.mark.parametrize("bad, error, words", [
    (np.zeros((3, 7)), ValueError, "8 coordinates"),
    (np.zeros(9), ValueError, "8 coordinates"),
    (1.5, ValueError, "shape (..., 8)"),
    (np.zeros((2, 8), dtype=complex), TypeError, "real coordinates"),
    (None, TypeError, "got None"),
    # Text goes to the reader, never through Python's float(), which takes "1_0" for 10.
    (np.array([["a"] * 8]), TypeError, "parallel_lines.read_batch(text)"),
    ("0 0 3 1 0 0 6 2", TypeError, "parallel_lines.read(text)"),
    (np.array([["1_0", "0", "3", "1", "0", "0", "6", "2"]], dtype=object), TypeError, "not text"),
    (np.array([[object()] * 8], dtype=object), TypeError, "elements of type object"),
])
def test_bad_input_says_what_was_expected(bad, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)").replace(".", r"\.")):
        pl.decide(bad)


def test_missing_values_are_refused_as_not_finite():
    import pandas as pd
    frame = pd.DataFrame({name: pd.array([value, 0], dtype="Int64") for name, value in
                          zip(["x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"], [0, 0, 3, None, 0, 0, 6, 2])})
    assert frame["y2"].isna()[0]
    assert pl.decide(frame).tolist() == [pl.NOT_FINITE, pl.YES]
    assert pl.decide(np.array([[0, 0, 3, None, 0, 0, 6, 2]], dtype=object)).tolist() == [pl.NOT_FINITE]
    assert pl.explain(frame.iloc[0]).which == 3


def test_explain_reads_text_as_the_program_does():
    assert pl.explain("0 0 3 1 0 0 6 2").answer == pl.YES
    with pytest.raises(pl.Refusal, match="is not a number"):
        pl.explain("0 0 1_0 1 0 0 6 2")


def test_explain_refuses_what_is_not_one_question():
    with pytest.raises(ValueError, match="8 coordinates"):
        pl.explain(np.zeros((2, 8)))
    with pytest.raises(TypeError, match="not text"):
        pl.explain(["x"] * 8)


def test_threads_share_nothing():
    rows = np.tile(VECTORS, (4, 1))
    expected = pl.decide(rows)
    chunks = np.array_split(np.arange(len(rows)), 16)
    with ThreadPoolExecutor(max_workers=4) as pool:
        parts = list(pool.map(lambda index: pl.decide(rows[index]), chunks))
    assert np.array_equal(np.concatenate(parts), expected)


def test_the_gil_is_released_while_deciding():
    # While one thread decides a large array, another keeps running Python.
    rows = np.tile(VECTORS, (40, 1))
    done = threading.Event()
    ticks = []

    def count():
        while not done.is_set():
            ticks.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(ticks)
        pl.decide(rows)
        during = len(ticks) - before
    finally:
        done.set()
        counter.join()
    assert during > 0


# ---- The difference -----------------------------------------------------------

def test_difference_is_pl_difference(library):
    rng = np.random.default_rng(7)
    a = rng.integers(0, 2**64, size=2000, dtype=np.uint64).view(np.float64)
    b = rng.integers(0, 2**64, size=2000, dtype=np.uint64).view(np.float64)
    got = pl.difference(a, b)
    expected = [library.pl_difference(x, y) for x, y in zip(a.tolist(), b.tolist())]
    assert [bits(x) for x in got.tolist()] == [bits(x) for x in expected]


def test_difference_rounds_twice_and_refuses_what_is_not_finite():
    # 1 + 2^-53 + 2^-80 rounds to 64 bits on the binary64 midpoint, which
    # ties to the even 1; a plain subtraction rounds up.
    b = -(2.0**-53 + 2.0**-80)
    assert pl.difference(1.0, b) == 1.0 and 1.0 - b > 1.0
    assert np.isnan(pl.difference(np.inf, 1.0)) and np.isnan(pl.difference(0.0, np.nan))
    assert pl.difference(-1.7e308, 1.7e308) == -np.inf
    assert pl.difference(np.array([[3.0], [5.0]]), np.array([1.0, 2.0])).tolist() == [[2.0, 1.0], [4.0, 3.0]]


# ---- Beyond one machine ----------------------------------------------------------

def test_dask_example_answers_as_batch_does(tmp_path):
    """The example on a LocalCluster of two worker processes: five files of
    the program's text, then the same as CSV, split into small blocks."""
    if not PROGRAM.exists():
        pytest.fail(f"no program at {PROGRAM}: build the release preset first")
    rng = np.random.default_rng(11)
    answerable = VECTORS[EXPECTED != pl.DIFFERENCE_OVERFLOW]
    rows = np.concatenate([answerable[rng.choice(len(answerable), 2000, replace=False)],
                           rng.integers(-9, 10, size=(1500, 8)).astype(np.float64)])
    lines = [[x.hex() if i % 2 else repr(float(x)) for x in row] for i, row in enumerate(rows)]
    batch = subprocess.run([str(PROGRAM), "--batch"], input="".join(" ".join(line) + "\n" for line in lines),
                           capture_output=True, text=True, check=True).stdout
    for form, separator, header in (("text", " ", False), ("csv", ",", False), ("csv", ",", True)):
        name = form + ("-header" if header else "")
        questions = tmp_path / name
        questions.mkdir()
        for i, part in enumerate(np.array_split(np.arange(len(rows)), 5)):
            # As pandas' to_csv writes a frame: a header, then the rows.
            head = "x1,y1,x2,y2,x3,y3,x4,y4\n" if header else ""
            (questions / f"part-{i}.{form}").write_text(head + "".join(separator.join(lines[k]) + "\n" for k in part))
        output = tmp_path / f"answers-{name}"
        subprocess.run([sys.executable, str(ROOT / "examples" / "dask_decide.py"), str(questions / "part-*"),
                        str(output), "--format", form, "--blocksize", "20kB", "--workers", "2"] +
                       (["--header"] if header else []), check=True, timeout=300)
        files = sorted(output.glob("[0-9]*.txt"))
        assert len(files) > 5, form  # more blocks than files
        assert "".join(p.read_text() for p in files) == batch, form


def test_dask_example_says_in_a_line_that_it_cannot_reach_the_scheduler(tmp_path):
    """A port with nothing behind it, and an address that is not one: one
    line, status 1, within the timeout and the interpreter's start."""
    (tmp_path / "a.txt").write_text("0 0 3 1 0 0 6 2\n")
    for address in ("tcp://127.0.0.1:9", "nowhere:://"):
        result = subprocess.run([sys.executable, str(ROOT / "examples" / "dask_decide.py"), str(tmp_path / "a.txt"),
                                 str(tmp_path / "answers"), "--scheduler", address, "--timeout", "2"],
                                capture_output=True, text=True, timeout=120)
        assert result.returncode == 1, result.stderr
        assert result.stderr.startswith(f"dask_decide: cannot reach the scheduler at {address}: ")
        assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr


def test_dask_example_names_the_file_and_line_of_a_refusal(tmp_path):
    (tmp_path / "a.txt").write_text("0 0 3 1 0 0 6 2\n" * 3000)
    (tmp_path / "b.txt").write_text("0 0 3 1 0 0 6 2\n" * 2000 + "0 0 3 1 0 0 6 1_0\n")
    result = subprocess.run([sys.executable, str(ROOT / "examples" / "dask_decide.py"), str(tmp_path / "*.txt"),
                             str(tmp_path / "answers"), "--blocksize", "10kB", "--workers", "1"], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 1
    assert result.stderr.endswith(f'parallel-lines: {tmp_path / "b.txt"}: line 2001: number 8 (y4): "1_0" is not a '
                                  "number\n")


# ---- Many threads --------------------------------------------------------------

def test_many_threads_read_and_answer_as_one():
    """Texts of several blocks (a block is 1 MiB): the questions, answers and
    refusals are those of one thread, wherever the refusal falls."""
    rng = np.random.default_rng(26)
    numbers = rng.integers(-10**6, 10**6, size=(60000, 8))
    numbers[::4, 6:] = numbers[::4, 4:6] + 3 * (numbers[::4, 2:4] - numbers[::4, 0:2])  # a quarter parallel
    lines = [" ".join(map(str, row)) for row in numbers]
    text = "\n".join(lines) + "\n"
    refused_reading = "\n".join(lines[:50000] + ["1 2 3 4x 5 6 7 8"] + lines[50000:]) + "\n"
    refused_deciding = "\n".join(lines[:55000] + ["-1e308 0 1e308 1 0 0 6 2"] + lines[55000:]) + "\n"
    assert len(text) > 3 * 2**20
    one = pl.read_batch(text, jobs=1)
    assert np.array_equal(pl.read_batch(text, jobs=3), one) and one.shape == (60000, 8)
    assert pl.batch(text, jobs=4) == pl.batch(text, jobs=1) == pl.answer_lines(pl.decide(one))
    for refused in (refused_reading, refused_deciding):
        outcomes = []
        for jobs in (1, 2, 5):
            with pytest.raises(pl.Refusal) as refusal:
                pl.batch(refused, jobs=jobs)
            r = refusal.value
            outcomes.append((str(r), r.question, r.line, r.answers, r.questions.tobytes()))
        assert outcomes[0] == outcomes[1] == outcomes[2]
        assert outcomes[0][1] in (50001, 55001) and outcomes[0][2] == outcomes[0][1]


@pytest.mark.parametrize("jobs", [0, -1, 2.0, True, "2"])
def test_jobs_is_a_whole_number_from_one(jobs):
    with pytest.raises(ValueError, match="jobs is a whole number"):
        pl.read_batch("0 0 3 1 0 0 6 2", jobs=jobs)
    with pytest.raises(ValueError, match="jobs is a whole number"):
        pl.batch("0 0 3 1 0 0 6 2", jobs=jobs)


# (text, the line of the refused token): a number beyond binary64 is refused
# once the white space after it is read, which may be the line feed.
REFUSED_LINES = [
    (b"1 2 3 nan\n", 1),
    (b"1 2 3 1e400\n", 1),
    (b"1 2 3 x\n", 1),
    (b"1 2 3 nan \n", 1),
    (b"1 2 3 nan\r\n", 1),
    (b"1 2 3 -inf", 1),
    (b"0 0 3 1 0 0 6 2\n1 2 3 -inf\n5 6 7 8\n", 2),
    (b"0 0 3 1 0 0 6 2\n1 2 3\n-1e999\n", 3),
    (b"0 0 3 1 0 0 6 2\n1 2 3 4e999-5\n", 2),
]


@pytest.mark.parametrize("text, line", REFUSED_LINES)
def test_a_refusal_names_the_line_of_its_token(text, line):
    calls = [lambda: pl.read_batch(text), lambda: pl.batch(text), lambda: pl.batch(text, jobs=2)]
    if text.startswith(b"1 2 3"):
        calls.append(lambda: pl.read(text))
    for call in calls:
        with pytest.raises(pl.Refusal) as refusal:
            call()
        assert refusal.value.line == line, (text, str(refusal.value))


def test_out_of_memory_is_a_memory_error():
    """With the address space limited at steps from what the interpreter
    holds, reading a text of several blocks on two threads either works or
    raises MemoryError; the process never dies, and some limit is too low."""
    script = """
import resource, sys, numpy as np, parallel_lines as pl
text = ("\\n".join(" ".join(str(i % 1000 + k) for k in range(8)) for i in range(120000)) + "\\n").encode()
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + int(sys.argv[1]) * 2**20, resource.RLIM_INFINITY))
for call in (lambda: pl.read_batch(text, jobs=2), lambda: pl.batch(text, jobs=2)):
    try:
        call()
        print("read", flush=True)
    except MemoryError:
        print("MemoryError", flush=True)
"""
    seen = set()
    for megabytes in range(2, 60, 4):
        run = subprocess.run([sys.executable, "-c", script, str(megabytes)], capture_output=True, text=True,
                             timeout=120)
        assert run.returncode == 0 and "terminate" not in run.stderr, (megabytes, run.returncode, run.stderr)
        seen.update(run.stdout.split())
    assert seen == {"read", "MemoryError"}, seen


def test_readers_take_a_path_and_keep_a_str_as_text(tmp_path):
    """A pathlib.Path is the file it names (read as bytes, the same
    questions, answers and refusals as its text); a str is text, never a
    file name; a file that cannot be opened raises OSError."""
    text = "x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n"
    path = tmp_path / "q.csv"
    path.write_text(text)
    assert np.array_equal(pl.read_batch(path, separator=",", header=True),
                          pl.read_batch(text, separator=",", header=True))
    assert pl.read_batch(path, separator=",", header=True).shape == (2, 8)
    assert pl.batch(path, separator=",", header=True, jobs=2) == b"YES\nNO\n"
    # The path as a str is a line of text: its one line taken as the header.
    assert pl.read_batch(str(path), separator=",", header=True).shape == (0, 8)
    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    assert pl.read_batch(empty).shape == (0, 8) and pl.batch(empty) == b""
    refused = tmp_path / "refused.txt"
    refused.write_text("0 0 3 1 0 0 6 2\n0 0 3 x 0 0 6 2\n")
    with pytest.raises(pl.Refusal) as caught:
        pl.batch(refused)
    assert (str(caught.value), caught.value.line, caught.value.answers) == \
        ('parallel-lines: question 2, line 2: number 4 (y2): "x" is not a number', 2, b"YES\n")
    with pytest.raises(FileNotFoundError):
        pl.read_batch(tmp_path / "missing.txt")


# Messy files through keep_going: (what, text, separator, header), each
# against the program's --batch --keep-going.
KEEP_GOING = [
    ("records as pandas writes them, with faults",
     "x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n,0,3,1,0,0,6,2\nnan,0,3,1,0,0,6,2\n0,0,inf,1,0,0,6,2\n0,0,3,1,0,0,6\n"
     "0,0,3,1,0,0,6,2,9\n1,2,1,7,0,0,4,0\r\nword,0,3,1,0,0,6,2\n\"1\",0,3,1,0,0,6,2\n-1e308,0,1e308,1,0,0,6,2\n", ",", True),
    ("records with a byte-order mark and no header", "\ufeffx1;y1;x2;y2;x3;y3;x4;y4\n0;0;3;1;0;0;6;2", ";", False),
    ("text", "0 0 3 1 0 0 6 2\n0 0 3 x 0 0 6 2\n1 2 1 7 0 0 4 0\n-1e308 0 1e308 1 0 0 6 2\n0 0 1e999 1 0 0 6 2\n0 0 3",
     None, False),
]


@pytest.mark.parametrize("what, text, separator, header", KEEP_GOING, ids=[row[0] for row in KEEP_GOING])
def test_keep_going_writes_what_the_program_writes(what, text, separator, header):
    """batch(keep_going=True): the program's bytes, and its messages as the
    refusals; read_batch(keep_going=True): every question, a refused one with
    NaN, the refusals the same; on one thread and on three."""
    flags = ["--batch", "--keep-going"] + ([f"--separator={separator}"] if separator else []) + \
        (["--header"] if header else [])
    run = subprocess.run([str(PROGRAM)] + flags, input=text.encode("utf-8"), capture_output=True)
    for jobs in (1, 3):
        lines, refusals = pl.batch(text, separator=separator, header=header, jobs=jobs, keep_going=True)
        messages = "".join(in_program_spelling(str(r)) + "\n" for r in refusals)
        assert (lines, messages, 1 if refusals else 0) == (run.stdout, run.stderr.decode(), run.returncode)
        for r in refusals:
            named = re.match(r"parallel-lines: question (\d+)(?:, line (\d+))?:", str(r))
            assert (r.question, r.line) == (int(named.group(1)), int(named.group(2)) if named.group(2) else None)
        questions, read_refusals = pl.read_batch(text, separator=separator, header=header, jobs=jobs,
                                                 keep_going=True)
        assert len(questions) == lines.count(b"\n")
        refused = [i + 1 for i, line in enumerate(lines.split(b"\n")[:-1]) if line == b"REFUSED"]
        read_refused = [r.question for r in read_refusals]
        # The reader's refusals are the decision's too; the decision adds its own.
        assert set(read_refused) <= set(refused)
        assert all(np.isnan(questions[q - 1]).any() for q in read_refused)
        assert not np.isnan(np.delete(questions, [q - 1 for q in read_refused], axis=0)).any()

