"""The steps of src/kernels/binary64_steps.inc and compare_products of
src/decision/integer_steps.hpp, each written once as Z3 terms, operation for
operation as the code has it: bit-precise IEEE binary64 (rounded to
nearest, ties to even) and 64-bit words.

The proofs in this folder state their claims about these terms.  The same
terms, given concrete inputs and simplified by Z3, are what `proofs/bind`
runs against the compiled steps of every lane set: so a proof is about
what the code computes, and a change to the code that the models do not
follow fails that run.

Masks are Z3 truth values, one question's lane; the branches the code
takes only to skip work (`if (L::any(...))`) are left out, since the lanes
they skip come out the same either way.
"""
import z3

D = z3.Float64()
RNE = z3.RNE()


# ---- The lanes' operations -----------------------------------------------------

def add(a, b):
    return z3.fpAdd(RNE, a, b)


def sub(a, b):
    return z3.fpSub(RNE, a, b)


def mul(a, b):
    return z3.fpMul(RNE, a, b)


def div(a, b):
    return z3.fpDiv(RNE, a, b)


def fabs(a):
    return z3.fpAbs(a)


def bits(x):
    return z3.fpToIEEEBV(x)


def from_bits(b):
    return z3.fpBVToFP(b, D)


def double(value):
    """A binary64 constant (value is one: a float or an exact Fraction)."""
    return z3.FPVal(float(value), D)


def word(value):
    return z3.BitVecVal(value & (2 ** 64 - 1), 64)


def equal(a, b):
    return z3.fpEQ(a, b)


def less(a, b):
    return z3.fpLT(a, b)


def less_equal(a, b):
    return z3.fpLEQ(a, b)


# ---- The bit patterns (binary64_fields) -----------------------------------------

def binade_of(c, x):
    return from_bits(bits(x) & word(c.exponent))


def inverse_of_64_bit_unit(c, b):
    return from_bits(word(c.inverse_unit_exponents) - bits(b))


def top_26_bits(c, x):
    return from_bits(bits(x) & word(c.top_26))


def merged_bits(*xs):
    """The bitwise or of the patterns of xs, as the lanes' merge makes it
    (kept as a pattern: a pattern read back as a number and written out
    again is not always the same, where it is a NaN's)."""
    pattern = bits(xs[0])
    for x in xs[1:]:
        pattern = pattern | bits(x)
    return pattern


def low_27_bits_clear(c, pattern):
    """Of a bit pattern (merged_bits), as a bit test; SSE2's float
    comparison of the masked bits is proved equal to it
    (bit_patterns.py)."""
    return pattern & word(~c.top_26) == 0


def nearest_integer(c, x):
    """The portable lanes' form; AVX2 and AVX-512 round with an instruction
    (round to nearest integer, ties to even), which bit_patterns.py proves
    equal in value to this one for |x| < 2^51."""
    shift = double(c.rounding_shift)
    return sub(add(x, shift), shift)


def all_four_zero(x):
    return equal(from_bits(merged_bits(*x)), double(0))


# ---- Error-free transformations --------------------------------------------------

def two_sum_steps(a, b, s):
    """Every value two_sum_error computes, the error last."""
    b_virtual = sub(s, a)
    a_virtual = sub(s, b_virtual)
    b_lost = add(b, b_virtual)
    a_lost = sub(a, a_virtual)
    return [b_virtual, a_virtual, b_lost, a_lost, sub(a_lost, b_lost)]


def two_sum_error(a, b, s):
    """(a - b) - s for s = a - b rounded: Knuth's TwoSum on a and -b."""
    return two_sum_steps(a, b, s)[-1]


VELTKAMP = 134217729.0  # 2^27 + 1


def veltkamp_split(a):
    """(a_high, a_low)."""
    a_scaled = mul(a, double(VELTKAMP))
    a_high = sub(a_scaled, sub(a_scaled, a))
    return a_high, sub(a, a_high)


def remainder_by_parts(c, y, a, b):
    a_high, a_low = veltkamp_split(a)
    b_high = top_26_bits(c, b)
    b_low = sub(b, b_high)
    t1 = sub(y, mul(a_high, b_high))
    t2 = sub(t1, mul(a_high, b_low))
    t3 = sub(t2, mul(a_low, b_high))
    return sub(t3, mul(a_low, b_low))


def fused_remainder(y, a, b):
    return z3.fpFMA(RNE, z3.fpNeg(a), b, y)


def remainder(c, fused, y, a, b):
    return fused_remainder(y, a, b) if fused else remainder_by_parts(c, y, a, b)


# ---- The steps -----------------------------------------------------------------

def in_slopes_range(c, size, p_size, q_size):
    least = double(c.least_product_for_slopes)
    return z3.And(less_equal(size, double(c.greatest_size_for_slopes)),
                  less_equal(least, p_size), less_equal(least, q_size))


def look_at(c, d, with_4a=True):
    """Steps 1 to 4a: a dict of the verdict (settled, parallel), the close
    lanes, and the values steps 4b to 7 start from."""
    ux, uy, vx, vy = d
    zero = double(0)
    size = add(add(fabs(ux), fabs(uy)), add(fabs(vx), fabs(vy)))
    ordinary = less(size, double(c.ordinary_size))
    ux_zero, uy_zero, vx_zero, vy_zero = (equal(x, zero) for x in d)
    with_zero = z3.And(ordinary, z3.Or(ux_zero, uy_zero, vx_zero, vy_zero))
    p, q = mul(uy, vx), mul(vy, ux)
    p_size, q_size = fabs(p), fabs(q)
    least, greatest = double(c.least_product), double(c.greatest_product)
    products_normal = z3.And(less_equal(least, p_size), less_equal(least, q_size),
                             less(p_size, greatest), less(q_size, greatest))
    sloped = z3.And(ordinary, products_normal, z3.Not(with_zero))
    far = less(mul(add(p_size, q_size), double(c.far_apart)), fabs(sub(p, q)))
    if with_4a:
        short_differences = low_27_bits_clear(c, merged_bits(ux, uy, vx, vy))
        equal_slopes = z3.And(sloped, equal(p, q), short_differences)
    else:
        equal_slopes = z3.BoolVal(False)
    level = z3.And(z3.Or(uy_zero, vy_zero), z3.Not(z3.Or(ux_zero, vx_zero)))
    zero_parallel = z3.And(with_zero, z3.Or(z3.And(ux_zero, vx_zero), z3.And(level, uy_zero, vy_zero)))
    return {
        "settled": z3.Or(z3.And(sloped, far), equal_slopes, with_zero),
        "parallel": z3.Or(equal_slopes, zero_parallel),
        "close": z3.And(sloped, z3.Not(far), z3.Not(equal_slopes)),
        "size": size, "p": p, "q": q, "p_size": p_size, "q_size": q_size,
    }


def same_64_bit_cell(c, k1, k2):
    """(clear, parallel)."""
    n1 = nearest_integer(c, k1)
    half, margin = double(0.5), double(c.boundary_margin)
    from_1, from_2 = fabs(sub(k1, n1)), fabs(sub(k2, n1))
    clear = z3.And(less(from_1, sub(half, margin)), less(margin, fabs(sub(from_2, half))))
    return clear, z3.And(clear, less(from_2, half))


def within_band_of(c, d, e):
    """Step 5's test of one difference d with error e (not zero)."""
    return less_equal(fabs(e), mul(binade_of(c, d), double(c.below_half_unit)))


def settle_close_slopes(c, fused, d, e, slopes_range, close):
    """Steps 5 to 7: (settled, parallel)."""
    ux, uy, vx, vy = d
    zero = double(0)
    differences_exact = z3.And(close, all_four_zero(e))
    rounded = z3.And(close, z3.Not(differences_exact))
    within_band = z3.And(rounded, *[z3.Or(equal(e[i], zero), within_band_of(c, d[i], e[i])) for i in range(4)])
    differences_exact = z3.Or(differences_exact, within_band)
    in_range = z3.And(differences_exact, slopes_range)
    f = div(uy, ux)
    w = div(double(1), mul(ux, vx))
    r1, r2 = remainder(c, fused, uy, f, ux), remainder(c, fused, vy, f, vx)
    per_unit = inverse_of_64_bit_unit(c, binade_of(c, f))
    k1 = mul(mul(r1, per_unit), mul(vx, w))
    k2 = mul(mul(r2, per_unit), mul(ux, w))
    clear, parallel = same_64_bit_cell(c, k1, k2)
    decided = z3.And(in_range, clear)
    return decided, z3.And(decided, parallel)


def settle_close_lanes(c, fused, d, e, look):
    """Steps 4b to 7 after look_at: the verdict on the lane, (settled,
    parallel)."""
    zero = double(0)
    settled, parallel = look["settled"], look["parallel"]
    slopes_range = in_slopes_range(c, look["size"], look["p_size"], look["q_size"])
    close = look["close"]
    if fused:
        equal_products = z3.And(close, equal(look["p"], look["q"]), slopes_range)
        products_exact = z3.And(equal(remainder(c, fused, look["p"], d[1], d[2]), zero),
                                equal(remainder(c, fused, look["q"], d[3], d[0]), zero))
        equal_slopes = z3.And(equal_products, all_four_zero(e), products_exact)
        settled, parallel = z3.Or(settled, equal_slopes), z3.Or(parallel, equal_slopes)
        close = z3.And(close, z3.Not(equal_slopes))
    s, par = settle_close_slopes(c, fused, d, e, slopes_range, close)
    return z3.Or(settled, s), z3.Or(parallel, par)


# ---- compare_products (src/decision/integer_steps.hpp) --------------------------------------

def _words(x):
    return z3.Extract(127, 64, x), z3.Extract(63, 0, x)


def compare_products_of_words(c, P, Q, g):
    """The steps after the two multiplications, from the 128-bit products P
    and Q and the exponent difference g (32 bits): +1, -1 or 0."""
    W = 64
    p_high, p_low = _words(P)
    q_high, q_low = _words(Q)
    one = z3.BitVecVal(1, W)
    p_short = z3.LShR(p_high, 41) ^ one
    q_short = z3.LShR(q_high, 41) ^ one
    p_high = (p_high << p_short) | (z3.LShR(p_low, 63) & p_short)
    p_low = p_low << p_short
    q_high = (q_high << q_short) | (z3.LShR(q_low, 63) & q_short)
    q_low = q_low << q_short
    gap = g - z3.Extract(31, 0, p_short) + z3.Extract(31, 0, q_short)
    equal_products = z3.And(gap == 0, p_high == q_high, p_low == q_low)
    h_p = (p_high << 12) | z3.LShR(p_low, 52)
    h_q = (q_high << 12) | z3.LShR(q_low, 52)
    h_q = z3.If(gap == 1, z3.LShR(h_q, 1), h_q)
    h_p = z3.If(gap == -1, z3.LShR(h_p, 1), h_p)
    distance = z3.If(z3.UGT(h_p, h_q), h_p - h_q, h_q - h_p)
    far = z3.Or(gap > 1, gap < -1, z3.UGE(distance, c.far_product_distance))
    return z3.If(equal_products, z3.IntVal(1), z3.If(far, z3.IntVal(-1), z3.IntVal(0)))


def compare_products(c, n1, d1, n2, d2):
    """compare_products(n1, d1, n2, d2) on (biased exponent, significand)
    pairs: 32-bit and 64-bit bit vectors, the significands of 53 bits."""
    def product(x, y):
        return z3.ZeroExt(64, x[1]) * z3.ZeroExt(64, y[1])
    g = (n1[0] + d2[0]) - (n2[0] + d1[0])
    return compare_products_of_words(c, product(n1, d2), product(n2, d1), g)


# ---- The models as the other tools write them -------------------------------------
# proofs/run writes the models' operations for Coq (Models.v) and Gappa
# (@model_NAME@ in a script) from the terms above, so that ErrorFree.v and
# products.g are about the same operations that proofs/bind runs.

_OPERATORS = {z3.Z3_OP_FPA_ADD: "+", z3.Z3_OP_FPA_SUB: "-", z3.Z3_OP_FPA_MUL: "*", z3.Z3_OP_FPA_DIV: "/"}


def _exact(value):
    """The exact value of a Z3 binary64 literal, as (integer, exponent of 2)."""
    import struct
    from fractions import Fraction
    pattern = z3.simplify(z3.fpToIEEEBV(value)).as_long()
    x = Fraction(struct.unpack("<d", struct.pack("<Q", pattern))[0])
    exponent = 0
    while x.denominator != 1:
        x *= 2
        exponent -= 1
    return x.numerator, exponent


def printed(term, tool, names=None):
    """term in Coq's notation (rounding `rn`) or Gappa's (`rnd`): only the
    operations of the models above, rounded to nearest even, on variables
    and binary64 literals.  `names` maps subterms to the text that stands
    for them (a definition already made)."""
    names = names or []
    for subterm, text in names:
        if z3.eq(term, subterm):
            return text
    rounding = "rn" if tool == "coq" else "rnd"
    if z3.is_fp_value(term):
        numerator, exponent = _exact(term)
        if exponent == 0:
            return str(numerator) if numerator >= 0 else f"({numerator})"
        return f"(IZR ({numerator}) * bpow radix2 ({exponent}))" if tool == "coq" else f"{numerator}b{exponent}"
    if z3.is_const(term):
        return term.decl().name()
    kind = term.decl().kind()
    arguments = [term.arg(i) for i in range(term.num_args())]
    if kind in _OPERATORS:
        if not z3.eq(arguments[0], RNE):
            raise ValueError(f"not rounded to nearest even: {term}")
        left, right = (printed(a, tool, names) for a in arguments[1:])
        return f"{rounding} ({left} {_OPERATORS[kind]} {right})" if tool == "coq" else \
            f"{rounding}({left} {_OPERATORS[kind]} {right})"
    if kind == z3.Z3_OP_FPA_NEG:
        return f"(- {printed(arguments[0], tool, names)})"
    raise ValueError(f"no {tool} form for {term.decl()}")


def coq_models():
    """Models.v: the error-free steps of the models as Coq definitions."""
    a, b, s = z3.FPs("a b s", D)
    a_high, a_low = veltkamp_split(a)
    definitions = [
        ("two_sum_error (a b s : R) : R", two_sum_error(a, b, s), []),
        ("a_high (a : R) : R", a_high, []),
        ("a_low (a : R) : R", a_low, [(a_high, "(a_high a)")]),
    ]
    lines = ["(* Generated by proofs/run from proofs/models.py: do not edit. *)",
             "From Coq Require Import Reals.", "From Flocq Require Import Core.", "Open Scope R_scope.",
             "Notation rn := (round radix2 (FLT_exp (-1074) 53) ZnearestE)."]
    for head, term, names in definitions:
        lines.append(f"Definition {head} := {printed(term, 'coq', names)}.")
    return "\n".join(lines) + "\n"


def gappa_models(c):
    """{NAME: text} for @model_NAME@ in Gappa's scripts: step 4's cross
    products, of the differences named ux, uy, vx, vy."""
    d = z3.FPs("ux uy vx vy", D)
    look = look_at(c, d)
    return {"model_p": printed(look["p"], "gappa"), "model_q": printed(look["q"], "gappa")}


if __name__ == "__main__":
    # proofs/run: models.py FOLDER writes Models.v and gappa_models.txt
    # (NAME=TEXT lines) into FOLDER, with FOLDER's constants.py.
    import sys
    from pathlib import Path
    folder = Path(sys.argv[1])
    sys.path.insert(0, str(folder))
    import constants  # noqa: E402  (generated by proofs/run)
    (folder / "Models.v").write_text(coq_models())
    (folder / "gappa_models.txt").write_text(
        "".join(f"{name}={text}\n" for name, text in gappa_models(constants).items()))
