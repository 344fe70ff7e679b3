#!/usr/bin/env python3
"""The instructions the library is built from, where they matter.

Usage: instructions.py OBJDUMP LIBRARY

On aarch64 the integer arithmetic's 128-bit products must come from the
processor's own high multiply (umulh), not from a call of the compiler's
routine (__multi3); and the binary64 kernels' product errors from its fused
multiply-add.
"""
import re
import subprocess
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
listing = subprocess.run([sys.argv[1], "-d", sys.argv[2]], capture_output=True, text=True, check=True).stdout
checks = [
    ("the high multiply, umulh", re.search(r"\bumulh\b", listing) is not None),
    ("no call of __multi3", re.search(r"\b__multi3\b", listing) is None),
    ("fused multiply-adds", re.search(r"\b(fmadd|fmsub|fnmsub|fnmadd|fmla|fmls)\b", listing) is not None),
]
failed = [what for what, ok in checks if not ok]
for what in failed:
    print(f"FAILED: {what}")
print(f"instructions: {len(checks) - len(failed)} passed, {len(failed)} failed")
sys.exit(1 if failed else 0)
