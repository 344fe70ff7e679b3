#!/usr/bin/env python3
"""The shared library exports its interface and nothing else, under a
SONAME with the major version.

Usage: exported_symbols.py LIBRARY MAJOR
"""
import subprocess
import sys

if len(sys.argv) != 3:
    sys.exit(__doc__)
library, major = sys.argv[1], sys.argv[2]
INTERFACE = {"pl_decide", "pl_decide_many", "pl_kernel", "pl_explain", "pl_difference", "pl_version"}

symbols = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True).stdout
exported = {line.split()[-1] for line in symbols.splitlines() if line.strip()}
dynamic = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True).stdout
sonames = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(SONAME)" in line]

failures = 0
if exported != INTERFACE:
    print(f"FAILED: exported {sorted(exported)}; expected {sorted(INTERFACE)}")
    failures += 1
if sonames != [f"libparallel-lines.so.{major}"]:
    print(f"FAILED: SONAME {sonames}, expected libparallel-lines.so.{major}")
    failures += 1
print(f"symbols: {2 - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
