"""Is the line through A and B parallel to the line through C and D?

Decided exactly by the rules of the parallel-lines program, the same on
every platform, for whole NumPy arrays of questions:

1. The coordinates are binary64 (float64) numbers.
2. The directions u = B - A and v = D - C are computed exactly, each
   difference rounded to a 64-bit significand and then to binary64.
3. If neither x-difference is zero, the slopes uy/ux and vy/vx are each
   rounded to a 64-bit significand and compared exactly.
4. Otherwise the lines are parallel exactly when both x-differences are zero.

A question is eight coordinates x1 y1 x2 y2 x3 y3 x4 y4, the points A, B, C
and D in that order.  Everything is computed in integer arithmetic by the
compiled core: neither numpy.longdouble (the x87 format only on x86 Linux)
nor the floating-point environment enters into it.

    >>> import numpy as np, parallel_lines as pl
    >>> pl.decide(np.array([[0, 0, 3, 1, 0, 0, 6, 2], [0, 0, 1, 2, 0, 0, 2, 1]]))
    array([0, 1], dtype=uint8)
    >>> pl.Answer(pl.decide([0, 0, 3, 1, 0, 0, 6, 2]))
    <Answer.YES: 0>
"""
import contextlib
import mmap
import numbers
import os
from dataclasses import dataclass
from enum import IntEnum
from fractions import Fraction
from typing import Optional, Tuple

import numpy as np

from . import _core

__all__ = ["Answer", "Rule", "Slope", "Explanation", "Refusal", "YES", "NO", "DIFFERENCE_OVERFLOW", "NOT_FINITE",
           "answer_lines", "batch", "decide", "difference", "explain", "kernel", "read", "read_batch", "__version__"]

__version__ = _core.version


class Answer(IntEnum):
    """The answer to a question; the values are those that decide returns."""

    YES = 0  #: the lines are parallel
    NO = 1  #: they are not
    DIFFERENCE_OVERFLOW = 2  #: a difference is beyond binary64: no answer would mean anything
    NOT_FINITE = 3  #: a coordinate is an infinity or a NaN: refused, never answered


YES = Answer.YES
NO = Answer.NO
DIFFERENCE_OVERFLOW = Answer.DIFFERENCE_OVERFLOW
NOT_FINITE = Answer.NOT_FINITE


class Rule(IntEnum):
    """Which rule settled an answer."""

    REFUSED = 0  #: no answer: DIFFERENCE_OVERFLOW or NOT_FINITE
    ZERO_X = 1  #: an x-difference is zero: both zero means parallel
    SLOPES = 2  #: neither x-difference is zero: the slopes were compared


_TEXT_HINT = ("to read text as the program reads it, use parallel_lines.read(text) for one question or "
              "parallel_lines.read_batch(text) for many")


def _is_missing(value):
    """None, NaN-like missing markers such as pandas.NA and NaT."""
    if value is None:
        return True
    try:
        return bool(value != value) if not isinstance(value, (str, bytes)) else False
    except TypeError:  # pandas.NA answers every comparison with NA, whose truth is ambiguous
        return type(value).__name__ in ("NAType", "NaTType")


def _as_real_array(values, function):
    """values as an array of a real dtype, or the TypeError that says what
    was expected.  Text is never converted here (Python's float() would read
    "1_0" as 10, which the program refuses): it is refused, with a pointer to
    the reader.  An object array (a pandas row or frame of mixed or nullable
    columns, say) is converted when every element is a real number or
    missing; a missing value (None, pandas.NA) becomes NaN, which the
    decision refuses as NOT_FINITE."""
    if values is None:
        raise TypeError(f"{function} expects real coordinates (an array or a sequence of numbers), got None")
    if isinstance(values, (str, bytes, bytearray)):
        raise TypeError(f"{function} takes numbers, not text; {_TEXT_HINT}")
    if hasattr(values, "to_numpy") and not isinstance(values, np.ndarray):
        # pandas: nullable columns (Int64, Float64, boolean) give their missing
        # values as NaN here rather than as objects.
        try:
            values = values.to_numpy(dtype=np.float64, na_value=np.nan)
        except (TypeError, ValueError):
            values = values.to_numpy()
    array = np.asanyarray(values)
    if array.dtype.kind in "USa":
        raise TypeError(f"{function} takes numbers, not text; {_TEXT_HINT}")
    if array.dtype.kind == "O":
        flat = array.ravel()
        if any(isinstance(x, (str, bytes)) for x in flat):
            raise TypeError(f"{function} takes numbers, not text; {_TEXT_HINT}")
        if not all(_is_missing(x) or isinstance(x, (numbers.Real, np.number)) for x in flat):
            kinds = sorted({type(x).__name__ for x in flat if not isinstance(x, (numbers.Real, np.number))})
            raise TypeError(f"{function} expects real coordinates, got elements of type {', '.join(kinds)}")
        array = np.array([np.nan if _is_missing(x) else float(x) for x in flat], dtype=np.float64).reshape(
            array.shape)
    if array.dtype.kind not in "biuf":
        raise TypeError(f"{function} expects real coordinates (float64, or a dtype that converts to it), "
                        f"got dtype {array.dtype}")
    return array


def _check_questions(questions, axis):
    """The questions as an array, or the error that says what was expected."""
    array = _as_real_array(questions, "decide")
    if array.ndim == 0:
        raise ValueError("decide expects questions of 8 coordinates along the last axis, shape (..., 8), "
                         "got a single number")
    if not -array.ndim <= axis < array.ndim:
        raise ValueError(f"decide: axis {axis} is out of range for an array of shape {array.shape}")
    if array.shape[axis] != 8:
        raise ValueError(f"decide expects 8 coordinates (x1 y1 x2 y2 x3 y3 x4 y4) along axis {axis}, "
                         f"got shape {array.shape}")
    # Converted as NumPy converts: integers exactly where they fit, wider
    # floats rounded to nearest.
    return array if array.dtype == np.float64 else array.astype(np.float64)


def decide(questions, /, out=None, *, axis=-1, **kwargs):
    """Decides every question of an array.

    questions: array-like of shape (..., 8): x1 y1 x2 y2 x3 y3 x4 y4 along
        `axis` (the last one unless said otherwise).  float64; integers and
        other real dtypes are converted as NumPy converts them.
    out: optional uint8 array of shape (...) for the answers.
    axis: the axis that holds the eight coordinates.

    Returns a uint8 array of shape (...) (a NumPy scalar for one question):
    YES (0), NO (1), DIFFERENCE_OVERFLOW (2) or NOT_FINITE (3); compare with
    the constants, or wrap a single value in Answer.  A refusal is never a NO.

    A generalized ufunc with signature (8)->() does the work, so broadcasting,
    non-contiguous views and Fortran order follow NumPy's own rules, and
    the keywords of a generalized ufunc pass through: casting=, order=,
    axes=, dtype=, signature=.  (NumPy takes no where= for a generalized
    ufunc.)  The GIL is released while it runs; calls from several threads
    are safe.  On x86-64 processors with AVX2 or AVX-512, four or eight
    questions go through at once (see kernel()).

    Coordinates missing in a pandas nullable column (pandas.NA) or given as
    None become NaN, which is refused as NOT_FINITE like any NaN.

    Raises TypeError for coordinates that are not real numbers (text among
    them: read it with read() or read_batch()), ValueError when the axis of
    coordinates does not hold exactly 8.
    """
    array = _check_questions(questions, axis)
    if out is not None:
        kwargs["out"] = out
    return _core.decide(array, axis=axis, **kwargs)


def difference(a, b, /, out=None, **kwargs):
    """a - b as the rules form a difference, element by element (a ufunc).

    Exact, rounded to a 64-bit significand, then to binary64, which can
    differ from a plain float64 subtraction.  Infinite where the difference
    is beyond binary64; NaN where a or b is not finite.
    """
    if out is not None:
        kwargs["out"] = out
    return _core.difference(a, b, **kwargs)


class Refusal(ValueError):
    """Text, or a question, that the program refuses.  str() is the
    program's message line (without its line feed), as it writes it on
    standard error.

    question: the number of the refused question, from 1.
    line: the line of the text, from 1, of the refused token, or on which
        reading stopped, or on which the refused question ends.  In the
        refusals of keep_going, None where the program's message names no
        line (a question of text refused by the decision, or cut short by
        the end of the text).
    questions: the questions read before the refused one, shape (n, 8) (empty
        for read).
    answers: for batch, the answer lines before the refused question, which
        --batch writes before it stops (b"" elsewhere).
    """

    def __init__(self, message: str, question: int, line: int, questions: np.ndarray, answers: bytes = b""):
        super().__init__(message)
        self.message = message
        self.question = question
        self.line = line
        self.questions = questions
        self.answers = answers


def read(text) -> np.ndarray:
    """The eight numbers of one question read from text exactly as the
    program reads its standard input: decimal or C hexadecimal numbers
    separated by white space, each rounded correctly to binary64; reading
    stops after the eighth number, and what follows is not read.

    text: str (taken as its UTF-8 bytes) or bytes, or any buffer of bytes.
    Returns a float64 array of shape (8,).  Raises Refusal (a ValueError)
    with the program's message where the program would refuse the text.
    """
    result = _core.read(text)
    if len(result) == 2:
        message, line = result
        raise Refusal(message, 1, line, np.empty((0, 8)))
    return np.array(result, dtype=np.float64)


def _jobs(jobs):
    """The count of threads for the compiled reader: 0 for one a processor."""
    if jobs is None:
        return 0
    if isinstance(jobs, bool) or not isinstance(jobs, numbers.Integral) or not 1 <= jobs <= 65536:
        raise ValueError(f"jobs is a whole number from 1 to 65536, or None for one a processor; got {jobs!r}")
    return int(jobs)


@contextlib.contextmanager
def _text_of(data):
    """The bytes to read for data: a path (os.PathLike) is the file it
    names, memory-mapped for the length of the call; anything else is the
    text itself (a str is text, never a file name)."""
    if not isinstance(data, os.PathLike):
        yield data
        return
    with open(data, "rb") as file:
        if os.fstat(file.fileno()).st_size == 0:
            yield b""
            return
        with mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as view:
            yield view


def _kept_refusals(found):
    """The Refusals of keep_going, from the core's (message, question, line):
    a line of 0, where the program's message names none (a question of text
    that the decision refuses, or that the end of the text cuts short), is
    None."""
    return [Refusal(message, question, line or None, np.empty((0, 8)), b"") for message, question, line in found]


def read_batch(data, *, separator=None, jobs=None, header=False, keep_going=False):
    """Every question of a text, read exactly as the program's --batch reads
    its standard input: eight numbers a question, one after another, across
    lines as they come (one question a line is the usual layout).

    data: str (taken as its UTF-8 bytes: text, never a file name), bytes,
        any buffer of bytes, such as a memory-mapped file, or an os.PathLike
        (pathlib.Path("q.csv")), whose file is read.  The GIL is released
        while reading.
    separator: None for the program's text, or one of ",", ";", "|" and a
        tab for records: one question a line (blank lines skipped), its eight
        numbers separated by it, blanks around them allowed.  Each number is
        read as the program reads it; a record with a field empty or more
        than one number in a field, or other than eight fields, is refused,
        and its message names the line.
    jobs: the threads that read the text, as the program's --jobs: None
        (the default) for one a processor this process may run on, and
        never more; the result is the same for every count.
    header: True to skip the first line, as the program's --header: a
        header, refused where it holds only numbers (which skipping would
        lose).
    keep_going: True to read past refusals, as the program's --keep-going:
        returns (questions, refusals), every question of the text in order,
        a refused one as a row of NaN (a refused token's place alone in text,
        and the rest of its numbers as read), and a list of Refusal, one a
        refused question in order, each with its message, question and line.
    Returns a float64 array of shape (n, 8), ready for decide.  Where --batch
    would refuse a question (a token that is not a number, one out of range,
    a question cut short at the end), raises Refusal (a ValueError) with the
    program's message ("parallel-lines: question N, line L: ..."), the question's
    number and line, and in its `questions` the questions read before it,
    which --batch answers before it stops.
    """
    with _text_of(data) as text:
        questions, failure = _core.read_batch(text, separator, _jobs(jobs), bool(header), bool(keep_going))
        if keep_going and isinstance(failure, list):
            return questions, _kept_refusals(failure)
    if failure is not None:
        message, question, line = failure
        raise Refusal(message, question, line, questions)
    return questions


def answer_lines(answers) -> bytes:
    """The program's answer lines ("YES\\n", "NO\\n") for an array of answer
    codes, as --batch writes them.  Raises ValueError at a refusal's code:
    the program writes no answer for it."""
    text = _core.answer_lines(answers)
    if isinstance(text, tuple):
        raise ValueError(f"answer_lines: answer {text[1]} is {Answer(np.asarray(answers)[text[1]]).name}, "
                         "which has no answer line")
    return text


def batch(data, *, separator=None, jobs=None, header=False, keep_going=False):
    """What `parallel-lines --batch` writes on standard output for the text
    data: its questions read as read_batch reads them, decided, and given as
    the program's answer lines.  Where --batch would stop at a refused
    question (reading it, or deciding it: a difference beyond binary64),
    raises Refusal with the program's message, the question's number and
    line, and in `answers` the answer lines --batch writes before it.

    The text is read by `jobs` threads (None: one a processor), as the
    program's --jobs, and decided as it is read, a few blocks at a time:
    besides the answer lines, the memory it takes does not grow with the
    text.  (A Refusal's `questions` are read again, on that path alone.)
    data is what read_batch takes: text, bytes, a buffer, or a path.

    keep_going: True to answer every question, as the program's
    --keep-going: returns (lines, refusals), the bytes --batch --keep-going
    writes (REFUSED for a refused question) and a list of Refusal, one a
    refused question in order, the messages it writes on standard error.
    """
    with _text_of(data) as text:
        lines, failure = _core.batch(text, separator, _jobs(jobs), bool(header), bool(keep_going))
        if keep_going and isinstance(failure, list):
            return lines, _kept_refusals(failure)
        if failure is None:
            return lines
        message, question, line = failure
        if line == 0:  # text refused by the decision: the line on which the question ends
            line = _core.line_of_question(text, separator, question, bool(header))
    try:
        questions = read_batch(data, separator=separator, jobs=jobs, header=header)
    except Refusal as refusal:
        questions = refusal.questions
    raise Refusal(message, question, line, questions[:question - 1], lines)


def kernel() -> str:
    """The name of the kernel that decides in this process: "avx512", "avx2",
    "portable" or "integer" (the C library's pl_kernel).  Every kernel gives
    the same answers; they differ in speed.  The environment variable
    PARALLEL_LINES_KERNEL, read once at the first decision, names the best
    kernel the process may use: a kernel the processor lacks gives the best
    one it has below it, a name that is no kernel's gives "integer"."""
    return _core.kernel()


difference.ufunc = _core.difference
decide.ufunc = _core.decide


@dataclass(frozen=True)
class Slope:
    """A slope at 64 bits, exactly: (-1)**negative * significand * 2**exponent,
    where significand is 0 or has bit 63 set."""

    negative: bool
    exponent: int
    significand: int

    @property
    def fraction(self) -> Fraction:
        """The exact value."""
        magnitude = Fraction(self.significand) * Fraction(2) ** self.exponent
        return -magnitude if self.negative else magnitude

    def __float__(self) -> float:
        return float(self.fraction)


@dataclass(frozen=True)
class Explanation:
    """One question's working.

    str() gives the lines the program writes with --explain, without the
    last line feed (so print() shows them as they are): the reasoning and the
    answer line; for a refused question, the reasoning up to the refusal and
    the program's message line ("parallel-lines: ..."), which it writes on
    standard error.  The JavaScript package's explain() gives the same text.
    `text` is exactly what the program writes on standard output, line feeds
    and all; `message` the refusal's reason alone."""

    question: Tuple[float, ...]
    answer: Answer
    rule: Rule
    #: With NOT_FINITE, the first coordinate that is not (0-7); with
    #: DIFFERENCE_OVERFLOW, the first difference that overflowed (0-3 for
    #: ux, uy, vx, vy); otherwise None.
    which: Optional[int]
    #: With Rule.SLOPES, whether the exact slopes are equal (they may still be
    #: equal at 64 bits when not); otherwise None.
    exact_slopes_equal: Optional[bool]
    #: ux, uy, vx, vy as the rules round them (None with NOT_FINITE).
    differences: Optional[Tuple[float, float, float, float]]
    #: uy / ux and vy / vx at 64 bits, with Rule.SLOPES; otherwise None.
    slopes: Optional[Tuple[Slope, Slope]]
    message: Optional[str]
    text: str

    def __str__(self) -> str:
        if self.message is None:
            return self.text[:-1]
        return f"{self.text}parallel-lines: {self.message}"


def explain(question) -> Explanation:
    """The working behind one question's answer, from the same code that
    writes the program's --explain text.

    question: 8 real coordinates, x1 y1 x2 y2 x3 y3 x4 y4; or the text of a
        question (str or bytes), read by read() as the program reads it.
    """
    row = read(question) if isinstance(question, (str, bytes, bytearray)) else _as_real_array(question, "explain")
    if row.shape != (8,):
        raise ValueError(f"explain expects one question of 8 coordinates, shape (8,), got shape {row.shape}")
    values = tuple(float(x) for x in row.astype(np.float64))
    text, answer, rule, which, exact, differences, slopes, message = _core.explain(*values)
    answer = Answer(answer)
    rule = Rule(rule)
    return Explanation(
        question=values,
        answer=answer,
        rule=rule,
        which=which if rule == Rule.REFUSED else None,
        exact_slopes_equal=bool(exact) if rule == Rule.SLOPES else None,
        differences=None if answer == Answer.NOT_FINITE else differences,
        slopes=None if slopes is None else tuple(Slope(bool(n), e, s) for n, e, s in slopes),
        message=message,
        text=text,
    )
