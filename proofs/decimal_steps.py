"""The reader's short decimals by one IEEE operation (magnitude_of in
src/reader/conversion/decimal_conversion.hpp): where w <= 2^53 and |q| <= 22, the decimal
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

The conversion on 32 bytes (src/reader/conversion/decimal_conversion_avx2.cpp) takes the
same division in its own steps, for tokens of at most most_divided_digits
digits and no exponent:

  4. its two halves of eight digits, h and l, are below 10^8 < 2^31, so
     each converts from a 32-bit lane exactly;
  5. h 10^8 + l, the digits as one integer, lies below 10^15 < 2^53 (an
     integer of 1. above), so the FMA that forms it, which rounds its exact
     result once, rounds nothing, in any direction;
  6. the divisors +-10^f, f <= 15, are binary64 numbers, and so w / 10^f
     lies in the normal range, or is zero;
  7. its integer steps stay in 64 bits (19 digits, 10^19 < 2^64) and its
     tables are indexed within their bounds (e <= 20, the point's place at
     most e).

The bounds are read from the source, so that a change there is a change
here."""
import re
from fractions import Fraction
from pathlib import Path

import z3
from z3_check import D, RNE, finish, holds, is_binary64, prove

SOURCE = (Path(__file__).resolve().parent.parent / "src" / "reader" / "conversion" / "decimal_conversion.hpp").read_text()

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
# 4. to 7.: the conversion on 32 bytes.
LANES = (Path(__file__).resolve().parent.parent / "src" / "reader" / "conversion" / "decimal_conversion_avx2.cpp").read_text()
divided = int(re.search(r"inline constexpr unsigned most_divided_digits = (\d+);", SOURCE).group(1))
most = int(re.search(r"constexpr unsigned most_digits = (\d+);", LANES).group(1))
places = int(re.search(r"constexpr int most_places = (\d+);", LANES).group(1))
half = int(re.search(r"_mm_set1_pd\(1e(\d+)\)", LANES).group(1))
holds("the halves are of eight digits, joined by 10^8", half == 8)
holds("a half, below 10^8, converts from a 32-bit lane exactly", 10 ** half <= 2 ** 31)
# The FMA rounds its exact result once; where that is a binary64 number,
# every direction gives it as it is.  h 10^8 + l of at most `divided`
# digits is an integer below 2^53, the bound of 1. above.
h, l = z3.BitVecs("h l", 64)
w_exact = h * z3.BitVecVal(10 ** half, 64) + l
prove(f"h, l < 10^8 and h 10^8 + l of at most {divided} digits: h 10^8 + l <= 2^53, without wrapping",
      z3.And(z3.ULE(w_exact, z3.BitVecVal(2 ** exact_limit_bits, 64)), z3.UGE(w_exact, h)),
      z3.ULT(h, z3.BitVecVal(10 ** half, 64)), z3.ULT(l, z3.BitVecVal(10 ** half, 64)),
      z3.ULT(w_exact, z3.BitVecVal(10 ** divided, 64)))
holds(f"10^{divided} <= 2^53: every such integer is a binary64 number", 10 ** divided <= 2 ** exact_limit_bits)
bound = re.search(r"std::array<double, 2 \* std::size_t\{(\w+) \+ 1\}> table", LANES).group(1)
divisors = {"most_digits": most, "most_divided_digits": divided}.get(bound, -1)
holds(f"the divisors are +-10^0 to +-10^{divided}, one for every count of digits after the point", divisors == divided)
holds(f"+-10^0 to +-10^{divisors}, the divisors, are binary64 numbers",
      all(is_binary64(Fraction(10) ** f) for f in range(divisors + 1)))
holds(f"w / 10^{divisors} >= 10^-{divisors} for w >= 1 lies above the least normal number",
      Fraction(1, 10 ** divisors) > least_normal)
holds(f"{most} digits make an integer below 2^64", 10 ** most <= 2 ** 64)
holds("the first 16 bytes hold 15 or 16 of them, at most four more follow",
      all(10 ** (low + (most - low)) <= 10 ** most and most - low <= 4 for low in (15, 16)))
holds(f"a token of at most {most} digits and a point ends at e <= {most + 1}, within the shuffle table "
      f"({places} places)", most + 1 < places)
finish()
