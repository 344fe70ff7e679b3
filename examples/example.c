/* example.c: the questions of docs/command-line.md, decided in one call */
#include <stdio.h>

#include <parallel-lines/parallel_lines.h>

int main(void) {
    /* In the third row the first two points coincide, so only one x difference is zero: NO. In the
       fourth, -0.0 - 0 equals zero, so both lines are vertical: YES. */
    static const double questions[][8] = {
        {0, 0, 3, 1, 0, 0, 6, 2},
        {1, 1, 1, 5, 2, 2, 2, -3},
        {0, 0, 0, 0, 1, 1, 2, 2},
        {0, 0, -0.0, 5, 1, 1, 1, 7},
        {0, 0, 5e-324, 0, 0, 0, 0, 1},
        {0, 0, 1e15, 1e15, 0, 0, 1e15, 1000000000000001},
        {0, 0, 1073741825, 1073741827, 0, 0, 1073741829, 1073741831},
        {0, 0, 1099511627777, 1099511627779, 0, 0, 1099511627781, 1099511627783},
    };
    /* An enum constant, 512 / 64 = 8, keeps answers a fixed-size array in C. */
    enum { count = sizeof questions / sizeof questions[0] };
    pl_answer answers[count];
    pl_decide_many(questions, count, answers); /* pl_decide(questions[i]) decides one */
    for (int i = 0; i < count; ++i) {
        puts(answers[i] == PL_YES ? "YES" : answers[i] == PL_NO ? "NO" : "no answer");
    }
    return 0;
}
