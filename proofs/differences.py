"""two_sum_error's range, and steps 1, 4a, 4b and 5 of src/kernels/binary64_steps.inc: the rules' difference, the
exact value a - b rounded to a 64-bit significand and then to binary64,
against d = a - b rounded once, for every binary64 d and e with
x = d + e, d = x rounded (Z3, bit-precise IEEE arithmetic).

Every exact difference a - b of binary64 numbers is such a d + e: e, the
error of the rounded subtraction, is itself a binary64 number, the one
two_sum_error computes (ErrorFree.v).  The 64-bit rounding is the x87
extended format's: a 64-bit significand and a 15-bit exponent, wide
enough that it never underflows or overflows here.
"""
import z3

import models
from z3_check import D, RNE, bits, constants, double, finish, finite, prove

X = z3.FPSort(15, 64)
d, e = z3.FPs("d e", D)
exact = z3.fpAdd(RNE, z3.fpToFP(RNE, d, X), z3.fpToFP(RNE, e, X))  # d + e rounded to 64 bits
rule = z3.fpToFP(RNE, exact, D)                                      # and then to binary64
rounded_once = z3.And(finite(d, e), z3.fpEQ(z3.fpAdd(RNE, d, e), d))  # d is d + e rounded

# 1. The rule's difference is d or a binary64 neighbour of d (their bit
# patterns, as integers, one apart with the same sign), and zero exactly
# when d is.
same_sign = z3.Extract(63, 63, bits(rule)) == z3.Extract(63, 63, bits(d))
prove("step 1: the rules' difference is d or a neighbour of d",
      z3.Or(z3.fpEQ(rule, d), z3.And(same_sign, z3.Or(bits(rule) == bits(d) + 1, bits(rule) == bits(d) - 1))),
      rounded_once, z3.Not(z3.fpIsZero(d)))
prove("step 1: the rules' difference is zero exactly when d is",
      z3.fpIsZero(rule) == z3.fpIsZero(d), rounded_once)

# 4b and 5. With e = 0, or 0 < |e| <= binade_of(d) * below_half_unit (the
# product as the code computes it), the rules' difference is d itself.
prove("steps 4b and 5: e = 0, or |e| within the band below_half_unit, gives the rules' difference d",
      z3.fpEQ(rule, d),
      rounded_once, z3.Or(z3.fpIsZero(e), models.within_band_of(constants, d, e)))
# 4a. Where the last bit of d's significand is clear (d is even, as a
# difference with the low 27 bits clear is), the rules' difference is d
# itself, whatever e: the double rounding moves a result only through a tie
# at a binary64 midpoint, which goes to the even neighbour.
prove("step 4a: an even d is the rules' difference",
      z3.fpEQ(rule, d),
      rounded_once, z3.Extract(0, 0, bits(d)) == 0)
prove("step 4a: a difference with the low 27 bits clear is even",
      z3.Extract(0, 0, bits(d)) == 0, models.low_27_bits_clear(constants, models.merged_bits(d)))
# two_sum_error as the code writes it: where |a - b| rounded is below
# ordinary_size, as in every lane that asks for the errors (close slopes
# are sloped, so ordinary), none of its intermediate values overflows.
a, b = z3.FPs("a b", D)
s = z3.fpSub(RNE, a, b)
prove("two_sum_error: no intermediate value overflows where |a - b| rounded is below ordinary_size",
      finite(*models.two_sum_steps(a, b, s)),
      finite(a, b), z3.fpLT(z3.fpAbs(s), double(constants.ordinary_size)))
finish()
