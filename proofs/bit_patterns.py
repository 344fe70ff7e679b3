"""The bit patterns the lanes apply to binary64 numbers (binary64_fields in
src/kernels/binary64_steps.inc), bit for bit, for every binary64 value: Z3's
theories of bit vectors and IEEE floating point.

    binade_of(x)                 bits(x) & exponent
    inverse_of_64_bit_unit(b)    inverse_unit_exponents - bits(b)
    top_26_bits(x)               bits(x) & top_26
    nearest_integer(x)           (x + rounding_shift) - rounding_shift
    all_four_zero(x)             merged bits read as zero
    low_27_bits_clear(x)         in SSE2, the low 27 bits read as zero
    step 4a                      products of numbers with those bits clear
                                 exact where they are normal
"""
import z3

import models
from z3_check import D, RNE, bits, constants, double, finish, finite, from_bits, prove

x = z3.FP("x", D)
magnitude = z3.fpAbs(x)

# binade_of: 2^floor(log2 |x|) for a normal x, a power of two that |x|
# lies at or above and below twice; +0 for zero and subnormal x.
binade = models.binade_of(constants, x)
prove("binade_of(x) is a power of two with binade_of(x) <= |x| < 2 binade_of(x), x normal",
      z3.And(z3.Extract(51, 0, bits(binade)) == 0, z3.Extract(63, 63, bits(binade)) == 0,
             z3.fpLEQ(binade, magnitude), z3.fpLT(magnitude, z3.fpMul(RNE, binade, double(2)))),
      z3.fpIsNormal(x))
prove("binade_of(x) is +0 for zero and subnormal x",
      bits(binade) == 0, z3.Or(z3.fpIsZero(x), z3.fpIsSubnormal(x)))

# inverse_of_64_bit_unit: for b = 2^k, -960 <= k <= 960, 2^(63 - k), the
# inverse of the 64-bit unit 2^(k - 63), exactly.
k = z3.BitVec("k", 64)
power = z3.BitVec("power", 64)
b = from_bits(power)
inverse = models.inverse_of_64_bit_unit(constants, b)
prove("inverse_of_64_bit_unit(2^k) = 2^(63 - k), a normal number, -960 <= k <= 960",
      z3.And(bits(inverse) == (1086 - k) << 52, z3.fpIsNormal(inverse)),
      power == (k + 1023) << 52, k >= -960, k <= 960)  # (>= and <= on bit vectors: signed)

# top_26_bits: x with the low 27 bits of its significand cleared: the same
# sign and binade, at most 26 significant bits, and the rest x - that is
# exact, below 2^-25 of x's binade, a multiple of x's unit (at most 27
# bits).  Subnormal x too.
high = models.top_26_bits(constants, x)
rest = z3.fpSub(RNE, x, high)
# The unit in x's last place: its binade times 2^-52 (exact: a power of
# two from 2^-1074 on), or 2^-1074 for a subnormal x.
unit_of_x = z3.If(z3.fpIsSubnormal(x), from_bits(z3.BitVecVal(1, 64)),
                  z3.fpMul(RNE, from_bits(bits(x) & constants.exponent), double(2.0 ** -52)))
prove("top_26_bits(x): sign and exponent kept, low 27 bits clear; x - top_26_bits(x) exact, "
      "|x - top_26_bits(x)| < 2^27 units of x",
      z3.And(z3.Extract(63, 52, bits(high)) == z3.Extract(63, 52, bits(x)), z3.Extract(26, 0, bits(high)) == 0,
             z3.fpEQ(rest, z3.fpSub(z3.RTP(), x, high)), z3.fpEQ(rest, z3.fpSub(z3.RTN(), x, high)),
             z3.fpLT(z3.fpAbs(rest), z3.fpMul(RNE, unit_of_x, double(2 ** 27)))),
      finite(x), z3.Not(z3.fpIsZero(x)))

# nearest_integer: x rounded to the nearest integer, ties to even, for
# |x| < 2^51.
# (Equal as numbers: a zero may come out with the other sign, which no
# step reads.)
prove("nearest_integer(x) = x rounded to an integer, to nearest, ties to even, |x| < 2^51",
      z3.fpEQ(models.nearest_integer(constants, x), z3.fpRoundToIntegral(RNE, x)),
      z3.fpLT(magnitude, double(2 ** 51)))
# all_four_zero: four values are all zeros, of either sign, exactly when
# the bitwise or of their patterns, read as a number, equals zero: any bit
# but the sign's makes a subnormal, normal, infinite or NaN pattern.  For
# every pattern of the four, NaNs included.
four = [z3.FP(f"z{i}", D) for i in range(4)]
merged = bits(four[0]) | bits(four[1]) | bits(four[2]) | bits(four[3])
prove("all_four_zero: merged bits equal zero exactly when all four are zeros",
      models.all_four_zero(four) == z3.And(*[z3.fpIsZero(v) for v in four]))

# low_27_bits_clear as SSE2 has it, with no comparison of 64-bit integers:
# the low 27 bits of a pattern alone (here the four differences' merged
# patterns, as step 4a tests them) read as zero exactly when none is set.
low_27 = z3.BitVecVal(~constants.top_26 & (2 ** 64 - 1), 64)
prove("low_27_bits_clear in SSE2: the merged low 27 bits equal zero exactly when each difference has none set",
      z3.fpEQ(from_bits(merged & low_27), double(0)) ==
      models.low_27_bits_clear(constants, models.merged_bits(*four)))
prove("low_27_bits_clear: true exactly when none of the four has any of the low 27 bits set",
      models.low_27_bits_clear(constants, models.merged_bits(*four)) ==
      z3.And(*[z3.Extract(26, 0, bits(v)) == 0 for v in four]))

# Step 4a: finite x and y with none of the low 27 bits set (each at most
# 26 significant bits) have a product of at most 52, which rounds to itself
# wherever the rounded product is normal as step 4 asks (least_product up to
# greatest_product): rounded up and rounded down alike.
y = z3.FP("y", D)
product = z3.fpMul(RNE, x, y)
prove("step 4a: a product of numbers with the low 27 bits clear is exact where it is normal",
      z3.And(z3.fpEQ(product, z3.fpMul(z3.RTP(), x, y)), z3.fpEQ(product, z3.fpMul(z3.RTN(), x, y))),
      finite(x, y), z3.Extract(26, 0, bits(x)) == 0, z3.Extract(26, 0, bits(y)) == 0,
      z3.fpLEQ(double(constants.least_product), z3.fpAbs(product)),
      z3.fpLT(z3.fpAbs(product), double(constants.greatest_product)))
finish()
