"""compare_products of src/decision/integer_steps.hpp, bit for bit on 64-bit words
(Z3, bit vectors): from two products of 53-bit significands, P and Q in
[2^104, 2^106), with exponents, it answers +1 only for equal values, and
-1 only for values more than 2^-62 apart, relatively, which no two
numbers with the same 64-bit rounding are (real_lemmas.py): the slopes
they stand for then have different 64-bit roundings.

The products are taken as any two numbers of that range (the 128-bit
products the code forms are among them); exponents are compared through
their difference g (the values are P 2^g and Q, scaled alike).
"""
import z3

import models
from z3_check import constants, finish, prove

BV = lambda name: z3.BitVec(name, 128)
P, Q = BV("P"), BV("Q")
g = z3.BitVec("g", 32)  # p's exponent less q's, before normalizing

result = models.compare_products_of_words(constants, P, Q, g)
in_range = [z3.UGE(P, 2 ** 104), z3.ULT(P, 2 ** 106), z3.UGE(Q, 2 ** 104), z3.ULT(Q, 2 ** 106)]

# The values P 2^g and Q, for g from -3 to 3, exactly, in 256 bits with
# 2^3 to spare below: V(P, g) = P 2^(g + 3).
def value(x, shift):
    return z3.ZeroExt(128, x) << z3.BitVecVal(shift, 256)

for exponent_gap in range(-3, 4):
    vp, vq = value(P, exponent_gap + 3), value(Q, 3)
    difference = z3.If(z3.UGT(vp, vq), vp - vq, vq - vp)
    smaller = z3.If(z3.ULT(vp, vq), vp, vq)
    prove(f"compare_products, exponents {exponent_gap:+d} apart: +1 only for equal values, "
          "-1 only where they differ by at least 2^-62 of the smaller",
          z3.And(z3.Implies(result == 1, vp == vq),
                 z3.Implies(result == -1, z3.UGE(difference << 62, smaller))),
          g == exponent_gap, *in_range)
# Exponents further apart (the products then more than a factor 2 apart):
# the answer is -1.
prove("compare_products, exponents 4 or more apart: -1",
      result == -1, z3.Or(g >= 4, g <= -4), g < 2 ** 20, g > -(2 ** 20), *in_range)
finish()
