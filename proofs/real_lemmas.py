"""The arguments of src/kernels/binary64_steps.inc and src/decision/integer_steps.hpp that
are about real numbers once each rounding is replaced by its error bound
(Z3: linear arithmetic over the reals and integers, and nonlinear real
arithmetic for the products of rounding errors).

A rounding to nearest of a value x of magnitude 2^-1022 or more (no
underflow) is x (1 + delta) with |delta| <= 2^-53; the ranges that keep
every rounded value here normal are proved in products.g.  Each claim
names the step it backs.
"""
from fractions import Fraction

import z3

from z3_check import constants, finish, holds, is_binary64, is_power_of_two, prove, real

R = z3.Real
u = real(Fraction(1, 2 ** 53))  # the unit roundoff of binary64


def abs_(x):
    return z3.If(x >= 0, x, -x)


def rounded(exact, delta):
    """exact (1 + delta), |delta| <= u: a rounding of exact."""
    return exact * (1 + delta)


def small(*deltas):
    return [z3.And(d >= -u, d <= u) for d in deltas]


# ---- Two numbers with the same 64-bit rounding ---------------------------------
# They lie within half a unit 2^k of r = R 2^k, 2^63 <= R < 2^64, so within
# 2^k of each other, less than 2^-62 of either (steps 4 and 7, and
# compare_products of the integer steps).
s1, s2, r, unit = R("s1"), R("s2"), R("r"), R("unit")
prove("64-bit neighbours: numbers with the same 64-bit rounding differ by less than 2^-62 of either",
      z3.And(abs_(s1 - s2) * 2 ** 62 < abs_(s1), abs_(s1 - s2) * 2 ** 62 < abs_(s2)),
      unit > 0, r >= unit * 2 ** 63, abs_(s1 - r) <= unit / 2, abs_(s2 - r) <= unit / 2)

# ---- The gap below a power of two (step 7) --------------------------------------
# A quotient of binary64 numbers below a power of two falls short of it by
# 2^-53 of it at least: scaled, it is M / N < 1 with integers M, N of which
# one is below 2^53 (the numerator's significand shifted, or the
# denominator's), and then 1 - M / N >= 2^-53, that is (N - M) 2^53 >= N.
M, N = z3.Int("M"), z3.Int("N")
prove("the gap below a power of two: M / N < 1, M or N below 2^53, falls short of 1 by 2^-53 at least",
      (N - M) * 2 ** 53 >= N, M >= 1, M < N, z3.Or(M < 2 ** 53, N < 2 ** 53))

# ---- No slope is a boundary of the 64-bit grid (step 7) -------------------------
# A boundary of a cell in the binade [2^k, 2^(k + 1)) is an odd multiple of
# g / 2 = 2^(k - 64) there: scaled to the binade [1, 2), B 2^-64 with B odd,
# 2^64 <= B < 2^65.  A slope is U 2^i / (X 2^j) with integers |U|, X below
# 2^53.  Were they equal, B X 2^a = |U| 2^c for some a, c >= 0, and the odd
# parts of both sides would be equal: B X' = U' with X' and U' the odd parts
# of X and |U| (so U' < 2^53).  That cannot be:
B, Xo, Uo = z3.Int("B"), z3.Int("X_odd"), z3.Int("U_odd")
prove("step 7: no slope is a cell boundary: an odd B >= 2^64 times an odd X' >= 1 is not an odd U' < 2^53",
      B * Xo != Uo, B >= 2 ** 64, B % 2 == 1, Xo >= 1, Xo % 2 == 1, Uo >= 1, Uo < 2 ** 53)

# ---- Step 4: cross products far apart mean different 64-bit slopes ---------------
# p and q: the computed cross products, within 2^-50 of the rules' P and Q,
# relatively (products.g).  The test as computed: (|p| + |q|) rounded, times
# far_apart (exact: a power of two, the product normal), against |p - q|
# rounded (exact where it would be subnormal).  Where the test passes, P and
# Q, and so the slopes, are more than 2^-62 apart, relatively: their 64-bit
# roundings differ (the first lemma).
p, q, P, Q, d1, d2 = R("p"), R("q"), R("P"), R("Q"), R("delta1"), R("delta2")
c = real(constants.product_error)  # products.g's conclusion, read by proofs/run
far = real(constants.far_apart)
# The code multiplies by far_apart: exact (where the product is normal, as
# "bounds" below shows) only for a power of two.
holds("step 4: far_apart is a power of two, so multiplying by it is exact", is_power_of_two(constants.far_apart))
left = rounded(abs_(p) + abs_(q), d1) * far
right = abs_(rounded(p - q, d2))
products_close = [abs_(P - p) <= c * abs_(P), abs_(Q - q) <= c * abs_(Q), p != 0, q != 0]
prove("step 4: cross products that pass the far_apart test make slopes more than 2^-62 apart",
      z3.And(abs_(P - Q) * 2 ** 62 > abs_(P), abs_(P - Q) * 2 ** 62 > abs_(Q)),
      left < right, *products_close, *small(d1, d2))

# ---- Step 6: L::remainder's preconditions ---------------------------------------
# f = uy / ux rounded, so f ux is within a factor 1 + 2^-40 of uy; and where
# step 4's test fails, P / Q is within 2^-46 of 1, so f vx is within
# 2^-45 of vy.  (uy / ux = P / (ux vx) and vy / vx = Q / (ux vx), with the
# rules' differences, each within 2^-52 of the rounded ones.)
y, x, f, d3 = R("uy"), R("ux"), R("f"), R("delta3")
prove("step 6: f ux is within a factor 1 + 2^-40 of uy",
      abs_(f * x - y) * 2 ** 40 <= abs_(y), f == rounded(y / x, d3), x != 0, y != 0, *small(d3))
prove("step 6: where step 4's test fails, P and Q are within 2^-46 of each other, relatively",
      abs_(P - Q) * 2 ** 46 <= abs_(Q), z3.Not(left < right), *products_close, *small(d1, d2))
ratio, e1, e2, e3, e4 = R("ratio"), R("eta1"), R("eta2"), R("eta3"), R("eta4")
# vy / (f vx) = (Q / P) (rounding of f)^-1 (rounded-once differences against
# the rules': four factors within 2^-52 each).
prove("step 6: f vx is within a factor 1 + 2^-40 of vy",
      abs_(ratio * (1 + d3) * (1 + e1) * (1 + e2) - (1 + e3) * (1 + e4)) * 2 ** 40 <= 1,
      abs_(ratio - 1) * 2 ** 46 <= 1, *small(d3), *[z3.And(e >= -4 * u, e <= 4 * u) for e in (e1, e2, e3, e4)])

# ---- The bounds of steps 1 and 4 ----------------------------------------------------
# Sloped lanes have differences adding up to less than ordinary_size and
# cross products from least_product to below greatest_product.
big = real(Fraction(2 ** 1024 - 2 ** 971))  # the largest binary64 number
prove("bounds: below ordinary_size a difference and its binary64 neighbour are finite and not the largest number",
      real(constants.ordinary_size) * (1 + 2 * u) < big)
prove("bounds: step 4's (|p| + |q|) far_apart is normal and |p| + |q| finite",
      z3.And(real(constants.least_product) * real(constants.far_apart) >= real(Fraction(1, 2 ** 1022)),
             2 * real(constants.greatest_product) * (1 + u) < big))
prove("bounds: step 4b's products, from least_product on, have a binary64 error (2^-969 and above)",
      real(constants.least_product) * (1 - u) >= real(Fraction(1, 2 ** 969)))
prove("bounds: the range of steps 6 and 7 lies inside the sloped lanes' (its products at least least_product)",
      real(constants.least_product_for_slopes) >= real(constants.least_product))
# (ErrorFree.v's quotient_remainder_representable asks for |f ux| of
# least_product at least: f ux is within 2^-40 of uy, at least 2^-511 in
# the range below.)
prove("bounds: f ux, within 2^-40 of a difference of 2^-511 or more, is at least least_product",
      real(Fraction(1, 2 ** 511)) * (1 - real(Fraction(1, 2 ** 40))) >= real(constants.least_product))

# ---- The range of steps 4b, 6 and 7 (in_slopes_range) ------------------------------
# Differences adding up to at most greatest_size_for_slopes, cross products p
# and q (each a rounded product) at least least_product_for_slopes: every
# difference is normal, and so are the exact values that steps 6 and 7
# round (the first slope, ux vx, its inverse, 1 / ux and 1 / vx, and f ux
# and f vx near uy and vy); L::remainder's ranges hold (products from
# 2^-968 to 2^1021, first factors below 2^996).
S = real(constants.greatest_size_for_slopes)
L = real(constants.least_product_for_slopes)
a, bb, dp = R("a"), R("b"), R("delta_p")
prove("range: a difference is at least 2^-511 in magnitude",
      abs_(a) >= real(Fraction(1, 2 ** 511)),
      abs_(bb) <= S, abs_(a) <= S, abs_(rounded(a * bb, dp)) >= L, *small(dp))
lo, hi = real(Fraction(1, 2 ** 511)), S
in_range = [abs_(a) >= lo, abs_(a) <= hi, abs_(bb) >= lo, abs_(bb) <= hi]
prove("range: a / b of two such differences lies in [2^-751, 2^751] (rounded, within [2^-752, 2^752])",
      z3.And(abs_(a) <= abs_(bb) * 2 ** 751, abs_(a) * 2 ** 751 >= abs_(bb)), *in_range)
prove("range: a b of two such differences lies in [2^-1022, 2^480] (normal, its inverse finite)",
      z3.And(abs_(a * bb) <= 2 ** 480, abs_(a * bb) * 2 ** 1022 >= 1), *in_range)
prove("range: 1 / b lies in [2^-240, 2^511]",
      z3.And(abs_(bb) * 2 ** 511 >= 1, abs_(bb) <= 2 ** 240), *in_range)
prove("range: a b of a difference and another, both at most 2^240, is below 2^1021; "
      "the first factors (differences, f) are below 2^996",
      z3.And(abs_(a * bb) <= 2 ** 1021, abs_(a) < 2 ** 996), abs_(a) <= S, abs_(bb) <= S)

# ---- Step 7: k1 and k2 ---------------------------------------------------------
# k1 = (r1 / g) (vx w), w = 1 / (ux vx), and k2 = (r2 / g) (ux w), r2 = R2
# rounded: against K1 = r1 / (g ux) and K2 = R2 / (g vx), k1 carries four
# roundings (ux vx, its inverse, vx w, the product) and k2 five (r2 too).
# Each rounded value is normal (products.g), so each rounding is (1 + delta).
dm, dw, dt, dk, dr = R("delta_m"), R("delta_w"), R("delta_t"), R("delta_k"), R("delta_r")
k_error = 2 ** 50  # k1 and k2 within 1 / k_error of their values, relatively: proved here, used below
prove("step 7: k1 is within 2^-50 of r1 / (ux g), relatively",
      abs_((1 + dw) * (1 + dt) * (1 + dk) - (1 + dm)) * k_error <= 1 + dm, *small(dm, dw, dt, dk))
prove("step 7: k2 is within 2^-50 of R2 / (vx g), relatively",
      abs_((1 + dr) * (1 + dw) * (1 + dt) * (1 + dk) - (1 + dm)) * k_error <= 1 + dm, *small(dm, dw, dt, dk, dr))

# f and k1: scaled so that f's binade is [1, 2), f = F 2^-52 with F an
# integer (f a multiple of 2^11 g, g = 2^-63), and the first slope s lies
# within half of f's unit, 2^-53, of it (f is s rounded to nearest; below a
# power of two f the unit is halved, which only narrows it).  So
# k1 = (s - f) / g is at most 2^10 in magnitude.
F, s_scaled = z3.Int("F"), R("s")
g = real(Fraction(1, 2 ** 63))
k1_bound = 2 ** 10
prove("step 7: f is a multiple of 2^11 g in its binade, and |k1| = |s - f| / g <= 2^10",
      z3.And(z3.ToReal(F) / 2 ** 52 == z3.ToReal(F * 2 ** 11) * g, abs_(s_scaled - z3.ToReal(F) / 2 ** 52) / g <= k1_bound),
      F >= 2 ** 52, F < 2 ** 53, abs_(s_scaled - z3.ToReal(F) / 2 ** 52) <= real(Fraction(1, 2 ** 53)))

# r1 / g is 0 or beyond 2^-42 |ux| (so r1 / g, a power of two times r1, is
# normal): scaled so that f and ux lie in [1, 2), r1 = uy - f ux is a
# multiple of 2^-104 (f ux is, and uy, near it, is a multiple of 2^-53 at
# least), and g = 2^-63.
# (So for r2 / g against |vx|: vy is within a factor 1 + 2^-40 of f vx,
# so a multiple of 2^-54 at least, and r2, rounded, a multiple of 2^-104.)
# Here F, X and Y are the significands of f, ux (or vx) and uy (or vy) as
# integers, uy's binade 2^-1 to 2^1 (it is within 2^-40 of f ux in [1, 4)).
X, Y, shift = z3.Int("X"), z3.Int("Y"), z3.Int("shift")
r_units = Y * z3.If(shift == 0, 2 ** 51, z3.If(shift == 1, 2 ** 52, 2 ** 53)) - F * X  # in units of 2^-104
prove("step 7: r1 / g and r2 / g are 0 or more than 2^-42 |ux| and |vx|: r = y - f x is a multiple of 2^-104",
      abs_(z3.ToReal(r_units)) * 2 ** 63 / 2 ** 104 > z3.ToReal(X) / 2 ** 52 / 2 ** 42,
      r_units != 0, X >= 2 ** 52, X < 2 ** 53, F >= 2 ** 52, F < 2 ** 53, z3.Or(shift == 0, shift == 1, shift == 2),
      Y >= -(2 ** 53), Y < 2 ** 53)

# The margin: k within 2^-50 of its exact value K, relatively, and a
# boundary b = n1 +- 1/2 with |n1| <= 2^10: a computed k more than 2^-30
# from b lies on the same side of b as K.
K, k, b = R("K"), R("k"), R("b")
margin = real(constants.boundary_margin)
prove("step 7: a computed value more than boundary_margin from a cell's boundary is on the exact value's side",
      z3.Or(z3.And(k > b, K > b), z3.And(k < b, K < b)),
      abs_(k - K) * k_error <= abs_(K), abs_(b) <= k1_bound + Fraction(1, 2), abs_(k - b) > margin)

# The test as the code computes it, rounding included: n1 the integer
# nearest k1 (|k1| <= 2^10 + 1/2 + 2^-40: the first slope is within half a
# binary64 unit, 2^10 64-bit units, of f); from = |k - n1| rounded,
# clear = from_1 < 1/2 - margin and margin < |from_2 - 1/2| rounded.  Where
# clear, the first slope's 64-bit rounding is f + g n1 (|K1 - n1| < 1/2),
# and the second's is the same exactly when from_2 < 1/2.
K1, K2, k1, k2, n1 = R("K1"), R("K2"), R("k1"), R("k2"), z3.Int("n1")
f1, f2, t, df1, df2, dtt = R("from_1"), R("from_2"), R("t"), R("delta_f1"), R("delta_f2"), R("delta_t2")
half = real(Fraction(1, 2))
facts = [abs_(k1 - K1) * k_error <= abs_(K1), abs_(k2 - K2) * k_error <= abs_(K2),
         abs_(K1) <= k1_bound + half, abs_(k1 - z3.ToReal(n1)) <= half,
         f1 == rounded(abs_(k1 - z3.ToReal(n1)), df1), f2 == rounded(abs_(k2 - z3.ToReal(n1)), df2),
         t == rounded(f2 - half, dtt), *small(df1, df2, dtt)]
# The code computes half - margin in binary64: exact, for a margin whose
# difference from 1/2 is a binary64 number.
holds("step 7: 1/2 - boundary_margin is a binary64 number, so the code's subtraction is exact",
      is_binary64(Fraction(1, 2) - constants.boundary_margin))
clear = z3.And(f1 < half - margin, margin < abs_(t))
prove("step 7: where the test is clear, the first slope's cell is n1's, and from_2 < 1/2 tells the second",
      z3.And(abs_(K1 - z3.ToReal(n1)) < half, (f2 < half) == (abs_(K2 - z3.ToReal(n1)) < half)),
      clear, *facts)
finish()
