"""remainder_by_parts(y, a, b) of src/kernels/binary64_steps.inc gives y - a b
rounded once: each partial product and each subtraction but the last is
exact (Z3, integer arithmetic; the partial products are the products of
the parts the split makes).

Where the code calls it (steps 4b and 6, within the range
in_slopes_range keeps: factors and products from 2^-1019 to 2^752,
partial products from 2^-620), nothing underflows or overflows, so every
rounding is that of binary64 without exponent bounds, which commutes with
scaling by powers of two.  So a and b are taken in [1, 2) (their binades
scaled to 1; the signs are free), and every value is counted in units of
2^-104, where a = A 2^-52, b = B 2^-52, and the four partial products are
integers.  The split of a is the Veltkamp split (ErrorFree.v: a_high is
a rounded to nearest at 26 bits, so a multiple of 2^-25 within 2^-26 of a,
and a_low = a - a_high exactly); that of b is top_26_bits (bit_patterns.py:
b_high is b with the low 27 bits of its significand cleared, b_low the
rest, exact, of the same sign).

A value of N units that is a multiple of 2^m units with |N| < 2^(m + 53)
is a binary64 number: it is M 2^m with |M| < 2^53.  The precondition: y
is a binary64 number within 2^-40 of a b, relatively.
"""
import z3

from fractions import Fraction

from z3_check import constants, finish, holds, prove

Int = z3.Int
A, B, Ah, Al, Bh, Bl = (Int(n) for n in ("A", "B", "A_high", "A_low", "B_high", "B_low"))
Y, k = Int("Y"), Int("k")        # y = Y 2^k units, with |Y| < 2^53
P1, P2, P3, P4 = (Int(n) for n in ("P1", "P2", "P3", "P4"))  # a_high b_high, a_high b_low, a_low b_high, a_low b_low

def abs_(x):
    return z3.If(x >= 0, x, -x)

def multiple_of_power(n, m):
    """n is a multiple of 2^m (m a small constant or an If of them)."""
    return n % (2 ** m) == 0

two = lambda e: 2 ** e
facts = [
    # a and b in [1, 2), either sign: 2^52 <= |A|, |B| < 2^53.
    abs_(A) >= two(52), abs_(A) < two(53), abs_(B) >= two(52), abs_(B) < two(53),
    # The Veltkamp split: a_high = Ah 2^-25 (Ah in units of 2^-25, |Ah| <= 2^26),
    # within 2^-26 of a; a_low = a - a_high.
    abs_(A - Ah * two(27)) <= two(26), Al == A - Ah * two(27), abs_(Ah) <= two(26),
    # top_26_bits: b_high = Bh 2^-25, the top 26 bits of b, b_low the rest,
    # below 2^-25 and of b's sign.
    Bl == B - Bh * two(27), abs_(Bl) < two(27), abs_(Bh) < two(26),
    z3.Or(Bl == 0, (Bl > 0) == (B > 0)), (Bh >= 0) == (B > 0),
    # The partial products, of the parts as the split makes them (in units
    # of 2^-104: a_high b_high is P1 2^54, a_high b_low and a_low b_high
    # are P2 2^27 and P3 2^27, a_low b_low is P4).
    P1 == Ah * Bh, P2 == Ah * Bl, P3 == Al * Bh, P4 == Al * Bl,
    # y: a binary64 number of binade 2^-1 to 2^2 (it is within 2^-40 of
    # a b, which lies in [1, 4)), that is Y 2^k units, k = 51 to 54.
    z3.Or(k == 51, k == 52, k == 53, k == 54), abs_(Y) < two(53),
]
AB = A * B                                             # a b in units of 2^-104
y = Y * z3.If(k == 51, two(51), z3.If(k == 52, two(52), z3.If(k == 53, two(53), two(54))))
facts += [abs_(AB) >= two(104), abs_(AB) < two(106),
          abs_(y - AB) * two(40) <= abs_(AB)]        # the precondition
# The partial products as the code forms them (each a binary64 number: all
# four are integers of at most 53 bits in their units).
prove("remainder_by_parts: the four partial products are exact (at most 53 bits)",
      z3.And(abs_(P1) < two(53), abs_(P2) < two(53), abs_(P3) < two(53), abs_(P4) < two(53)), *facts)
t1 = y - P1 * two(54)
t2 = t1 - P2 * two(27)
t3 = t2 - P3 * two(27)
prove("remainder_by_parts: t1 = y - a_high b_high is exact (a multiple of 2^51 units, below 2^104)",
      z3.And(multiple_of_power(t1, 51), abs_(t1) < two(104)), *facts)
prove("remainder_by_parts: t2 = t1 - a_high b_low is exact (a multiple of 2^27 units, below 2^80)",
      z3.And(multiple_of_power(t2, 27), abs_(t2) < two(80)), *facts)
prove("remainder_by_parts: t3 = t2 - a_low b_high is exact (a multiple of 2^27 units, below 2^80)",
      z3.And(multiple_of_power(t3, 27), abs_(t3) < two(80)), *facts)
prove("remainder_by_parts: the last subtraction rounds t3 - a_low b_low = y - a b once",
      t3 - P4 == y - AB, *facts)
# (Without the split's facts, the claims above do not hold: the products
# are tied to a and b through the parts alone.)
# The range: where |a b| >= least_product, the binades 2^alpha and 2^beta
# of a and b have 2^(alpha + beta + 2) > |a b|, so alpha + beta is at
# least the s below; every partial product is a multiple of
# 2^(alpha + beta - 104) (a_low b_low the finest), which must not fall below
# 2^-1074, the unit of subnormal numbers, for the products to be exact.
# And a below 2^996 keeps a (2^27 + 1), the split's first product, finite.
least_sum = min(s for s in range(-2200, 2100) if Fraction(2) ** (s + 2) > constants.least_product)
holds("remainder_by_parts: from least_product on, every partial product is a multiple of 2^-1074",
      least_sum - 104 >= -1074)
holds("remainder_by_parts: |a| below 2^996 keeps a (2^27 + 1) below the overflow threshold",
      Fraction(2) ** 996 * 134217729 < Fraction(2) ** 1024 - Fraction(2) ** 970)
finish()
