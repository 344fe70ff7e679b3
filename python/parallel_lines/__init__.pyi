from dataclasses import dataclass
from enum import IntEnum
from fractions import Fraction
from typing import Any, Optional, Tuple

import numpy as np
import numpy.typing as npt

__version__: str

class Answer(IntEnum):
    YES = 0
    NO = 1
    DIFFERENCE_OVERFLOW = 2
    NOT_FINITE = 3

YES: Answer
NO: Answer
DIFFERENCE_OVERFLOW: Answer
NOT_FINITE: Answer

class Rule(IntEnum):
    REFUSED = 0
    ZERO_X = 1
    SLOPES = 2

def decide(
    questions: npt.ArrayLike, /, out: Optional[npt.NDArray[np.uint8]] = ..., *, axis: int = ..., **kwargs: Any
) -> Any: ...
def difference(a: npt.ArrayLike, b: npt.ArrayLike, /, out: Optional[npt.NDArray[np.float64]] = ..., **kwargs: Any) -> Any: ...

@dataclass(frozen=True)
class Slope:
    negative: bool
    exponent: int
    significand: int
    @property
    def fraction(self) -> Fraction: ...
    def __float__(self) -> float: ...

@dataclass(frozen=True)
class Explanation:
    question: Tuple[float, ...]
    answer: Answer
    rule: Rule
    which: Optional[int]
    exact_slopes_equal: Optional[bool]
    differences: Optional[Tuple[float, float, float, float]]
    slopes: Optional[Tuple[Slope, Slope]]
    message: Optional[str]
    text: str

class Refusal(ValueError):
    message: str
    question: int
    line: int
    questions: npt.NDArray[np.float64]
    answers: bytes
    def __init__(
        self, message: str, question: int, line: int, questions: npt.NDArray[np.float64], answers: bytes = ...
    ) -> None: ...

def read(text: Any) -> npt.NDArray[np.float64]: ...
def read_batch(data: Any, *, separator: Optional[str] = ..., jobs: Optional[int] = ..., header: bool = ..., keep_going: bool = ...) -> Any: ...
def answer_lines(answers: npt.ArrayLike) -> bytes: ...
def batch(data: Any, *, separator: Optional[str] = ..., jobs: Optional[int] = ..., header: bool = ..., keep_going: bool = ...) -> Any: ...
def explain(question: npt.ArrayLike) -> Explanation: ...
def kernel() -> str: ...
