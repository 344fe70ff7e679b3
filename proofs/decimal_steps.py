"""The reader's short decimals by one IEEE operation (magnitude_of in
src/decimal_conversion.hpp): where w <= 2^53 and |q| <= 22, the decimal
w * 10^q is computed as w / 10^-q or w * 10^q in binary64.  One IEEE
division or multiplication rounds its exact result once, to nearest where
the caller's environment says so (division_rounds_to_nearest), so the
result is the correctly rounded decimal as soon as both operands are the
numbers themselves, and nothing underflows or overflows on the way:

  1. every w <= 2^53 converts to binary64 exactly (and so does the q = 0
     case, an integer below 2^53, whatever the rounding direction);
  2. 10^k is a binary64 number for k <= 22 (5^22 < 2^53), the table's
     every entry is it, and 10^23 is not;
  3. w / 10^22 >= 10^-22 for w >= 1 and w * 10^22 <= 2^53 10^22 lie in
     the normal range, so no result is subnormal (flush-to-zero cannot
     touch it) or infinite.

The bounds are read from the source, so that a change there is a change
here."""
import re
from fractions import Fraction
from pathlib import Path

import z3
from z3_check import D, RNE, finish, holds, is_binary64, prove

SOURCE = (Path(__file__).resolve().parent.parent / "src" / "decimal_conversion.hpp").read_text()

# The bounds the code uses.
exact_limit_bits = int(re.search(r"exact_limit = std::uint64_t\{1\} << (\d+);", SOURCE).group(1))
q_low, q_high = (int(x) for x in re.search(r"q >= (-\d+) && q <= (\d+) && c\.nearest_division", SOURCE).groups())
table = re.search(r"exact_powers_of_ten\[(\d+)\] = \{([^}]*)\}", SOURCE)
entries = [Fraction(int(float(e.strip()))) if "e" in e else Fraction(int(e)) for e in table.group(2).split(",")]
holds("the table holds 10^0 to 10^22, in order",
      int(table.group(1)) == 23 and entries == [Fraction(10) ** k for k in range(23)])
holds("the exponents the division and multiplication take: -22 to 22", (q_low, q_high) == (-22, 22))
holds("the integers they take: up to 2^53", exact_limit_bits == 53)

# 1. Exact conversion of w.
w = z3.BitVec("w", 64)
converted = z3.fpToFPUnsigned(RNE, w, D)
for direction_name, direction in (("to nearest", RNE), ("toward zero", z3.RTZ()), ("upward", z3.RTP()),
                                  ("downward", z3.RTN())):
    prove(f"every w <= 2^53 converts to binary64 exactly, rounding {direction_name}",
          z3.fpToUBV(z3.RTZ(), z3.fpToFPUnsigned(direction, w, D), z3.BitVecSort(64)) == w,
          z3.ULE(w, z3.BitVecVal(2 ** exact_limit_bits, 64)))

# 2. The powers of ten.
holds("10^0 to 10^22 are binary64 numbers", all(is_binary64(Fraction(10) ** k) for k in range(23)))
holds("10^23 is not (the table cannot grow)", not is_binary64(Fraction(10) ** 23))

# 3. No underflow, no overflow.
least_normal = Fraction(1, 2 ** 1022)
greatest_finite = (2 - Fraction(1, 2 ** 52)) * Fraction(2) ** 1023
holds("w / 10^22 >= 10^-22 lies above the least normal number", Fraction(1, 10 ** 22) > least_normal)
holds("2^53 10^22 lies below the greatest finite number, and so does its rounding",
      Fraction(2 ** 53 * 10 ** 22) * (1 + Fraction(1, 2 ** 52)) < greatest_finite)
finish()
