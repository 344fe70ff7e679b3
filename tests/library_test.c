/* The library's C interface, through its header alone, from C99: each
   function on a few rows. */
#include <math.h> /* HUGE_VAL, NAN */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <parallel-lines/parallel_lines.h>

/* Shared by expect and main: a failed check is counted and the run goes on, so one run reports
   every failure before the exit status is set. */
static int checks, failures;

static void expect(int condition, const char* what) {
    ++checks;
    if (!condition) {
        ++failures;
        fprintf(stderr, "FAILED: %s\n", what);
    }
}

/* By the encoding: all ones in the exponent, a fraction that is not zero. */
static int is_nan(double x) {
    /* memcpy gives the bits without breaking the aliasing rules, and the integer test that follows
       needs no floating-point comparison. */
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    /* Infinity shares the all-ones exponent but has a zero fraction, so it is not taken for a NaN;
       both masks leave out the sign. */
    return (bits & UINT64_C(0x7FF0000000000000)) == UINT64_C(0x7FF0000000000000) &&
           (bits & UINT64_C(0x000FFFFFFFFFFFFF)) != 0;
}

int main(void) {
    /* x1 y1 x2 y2 x3 y3 x4 y4, and the answer. */
    static const struct {
        const char* what;
        double c[8];
        pl_answer expected;
        /* Index of the coordinate or difference at fault, from 0: 6 is x4, and in the overflow row
           3 is y4 - y3, 3.4e308. It is compared only when the answer is neither PL_YES nor PL_NO. */
        int32_t which;
    } rows[] = {
        {"1/3 and 2/6", {0, 0, 3, 1, 0, 0, 6, 2}, PL_YES, 0},
        {"different slopes", {0, 0, 1, 2, 0, 0, 2, 1}, PL_NO, 0},
        {"two vertical lines", {1, 1, 1, 5, 2, 2, 2, -3}, PL_YES, 0},
        {"equal in binary64, unequal at 64 bits",
         {0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831},
         PL_NO,
         0},
        {"unequal exactly, equal at 64 bits",
         {0, 0, 1099511627777.0, 1099511627779.0, 0, 0, 1099511627781.0, 1099511627783.0},
         PL_YES,
         0},
        {"a difference beyond binary64", {0, 0, 0, 1, 0, -1.7e308, 0, 1.7e308}, PL_DIFFERENCE_OVERFLOW, 3},
        {"an infinite coordinate", {0, 0, 3, 1, 0, 0, HUGE_VAL, 2}, PL_NOT_FINITE, 6},
        {"a NaN coordinate", {0, NAN, 3, 1, 0, 0, 6, 2}, PL_NOT_FINITE, 1},
    };
    char what[200];
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        pl_reasoning r;
        /* A field that pl_explain left unwritten would hold this pattern, not a plausible zero. */
        memset(&r, 0xA5, sizeof r);
        const pl_answer decided = pl_decide(rows[i].c);
        const pl_answer explained = pl_explain(rows[i].c, &r);
        snprintf(what, sizeof what, "%s: pl_decide %d, pl_explain %d (which %d), expected %d", rows[i].what,
                 (int)decided, (int)explained, (int)r.which, (int)rows[i].expected);
        expect(decided == rows[i].expected && explained == decided && r.answer == decided &&
                   (decided == PL_YES || decided == PL_NO || r.which == rows[i].which),
               what);
    }

    /* The working of 1/3 against 2/6: the slopes at 64 bits, exactly. */
    {
        const double c[8] = {0, 0, 3, 1, 0, 0, 6, 2};
        pl_reasoning r;
        pl_explain(c, &r);
        /* 2^65 / 3 ends in two thirds, so the 64-bit significand rounds up, from ...aa to ...ab.
           2/6 is the same quotient and must give the same slope. */
        expect(r.rule == PL_RULE_SLOPES && r.exact_slopes_equal == 1 && r.differences[0] == 3 &&
                   r.differences[3] == 2 && r.slopes[0].negative == 0 && r.slopes[0].exponent == -65 &&
                   r.slopes[0].significand == UINT64_C(0xaaaaaaaaaaaaaaab) &&
                   memcmp(&r.slopes[0], &r.slopes[1], sizeof r.slopes[0]) == 0,
               "the slopes of 1/3 and 2/6 are 0xaaaaaaaaaaaaaaab * 2^-65");
        /* -0.0 - 0 is -0.0, so the zero test must go by value, not by bits. */
        const double vertical[8] = {0, 0, -0.0, 5, 1, 1, 1, 7};
        pl_explain(vertical, &r);
        expect(r.rule == PL_RULE_ZERO_X && r.answer == PL_YES, "-0 - 0 is a zero x-difference");
    }

    /* pl_difference: rounded twice, as the rules say, unlike a plain
       subtraction; overflow and refusal. */
    expect(pl_difference(1.0, -0x1.0000002p-53) == 1.0, "1 + 2^-53 + 2^-80 rounds through 64 bits to 1");
    expect(pl_difference(1.7e308, -1.7e308) == HUGE_VAL, "a difference beyond binary64 is infinite");
    /* Plain subtraction would give infinity here; the NaN keeps a refused operand apart from the
       overflow of finite ones above. */
    expect(is_nan(pl_difference(HUGE_VAL, 1.0)), "an infinite operand gives a NaN");
    expect(strcmp(pl_version(), PARALLEL_LINES_EXPECTED_VERSION) == 0, "pl_version");

    printf("library: %d checks, %d failed\n", checks, failures);
    /* The count itself is no exit status: where only eight bits are kept, 256 failures would read
       as success. */
    return failures == 0 ? 0 : 1;
}
