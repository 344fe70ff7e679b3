"""The questions of docs/command-line.md, answered through the installed
shared library with ctypes, one call a question.  ctypes.util.find_library
finds the library where the system's loader looks (libparallel-lines.so.1
on Linux, libparallel-lines.1.dylib on macOS), LD_LIBRARY_PATH included.
    python3 examples/example.py"""
import ctypes
import ctypes.util
import sys

path = ctypes.util.find_library("parallel-lines")
if path is None:
    sys.exit("example.py: no parallel-lines library where the loader looks (see the README's Install)")
try:
    library = ctypes.CDLL(path)
except OSError as error:
    # The loader's cache may still name a library that was removed.
    sys.exit(f"example.py: cannot load {path}: {error} (after an uninstall, run ldconfig)")
library.pl_decide.argtypes = [ctypes.POINTER(ctypes.c_double)]
library.pl_decide.restype = ctypes.c_int
PL_YES, PL_NO = 0, 1

questions = [
    (0, 0, 3, 1, 0, 0, 6, 2),
    (1, 1, 1, 5, 2, 2, 2, -3),
    (0, 0, 0, 0, 1, 1, 2, 2),
    (0, 0, -0.0, 5, 1, 1, 1, 7),
    (0, 0, 5e-324, 0, 0, 0, 0, 1),
    (0, 0, 1e15, 1e15, 0, 0, 1e15, 1000000000000001),
    (0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831),
    (0, 0, 1099511627777, 1099511627779, 0, 0, 1099511627781, 1099511627783),
]
for question in questions:
    answer = library.pl_decide((ctypes.c_double * 8)(*question))
    print({PL_YES: "YES", PL_NO: "NO"}.get(answer, "no answer"))
