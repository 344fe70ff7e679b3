"""compare_products of src/integer_steps.hpp, bit for bit on 64-bit words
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

from z3_check import constants, finish, prove

W = 64
BV = lambda name: z3.BitVec(name, 128)
P, Q = BV("P"), BV("Q")
g = z3.BitVec("g", 32)  # p's exponent less q's, before normalizing

def words(x):
    return z3.Extract(127, 64, x), z3.Extract(63, 0, x)

def compare_products(P, Q, g):
    """The code's steps after the two multiplications: (result, normalized
    P, Q and their exponent difference)."""
    p_high, p_low = words(P)
    q_high, q_low = words(Q)
    one = z3.BitVecVal(1, W)
    p_short = z3.LShR(p_high, 41) ^ one
    q_short = z3.LShR(q_high, 41) ^ one
    p_high = (p_high << p_short) | (z3.LShR(p_low, 63) & p_short)
    p_low = p_low << p_short
    q_high = (q_high << q_short) | (z3.LShR(q_low, 63) & q_short)
    q_low = q_low << q_short
    gap = g - z3.Extract(31, 0, p_short) + z3.Extract(31, 0, q_short)
    equal = z3.And(gap == 0, p_high == q_high, p_low == q_low)
    h_p = (p_high << 12) | z3.LShR(p_low, 52)
    h_q = (q_high << 12) | z3.LShR(q_low, 52)
    h_q = z3.If(gap == 1, z3.LShR(h_q, 1), h_q)
    h_p = z3.If(gap == -1, z3.LShR(h_p, 1), h_p)
    distance = z3.If(z3.UGT(h_p, h_q), h_p - h_q, h_q - h_p)
    far = z3.Or(gap > 1, gap < -1, z3.UGE(distance, constants.far_product_distance))
    return z3.If(equal, 1, z3.If(far, -1, 0))

result = compare_products(P, Q, g)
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
