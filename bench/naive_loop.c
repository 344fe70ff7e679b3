/* The naive peer of the library: the same rules written with x87 long
   double arithmetic over an array of questions, the way one would for one
   machine.  Right only where long double is the x87 format and the
   floating-point environment is left as it starts; bench/run times the
   library against it. */
#include <stddef.h>

void naive_decide_many(const double (*questions)[8], size_t count, unsigned char* answers) {
    for (size_t i = 0; i < count; ++i) {
        const double* q = questions[i];
        const double ux = (double)((long double)q[2] - q[0]), uy = (double)((long double)q[3] - q[1]);
        const double vx = (double)((long double)q[6] - q[4]), vy = (double)((long double)q[7] - q[5]);
        int parallel = (ux != 0 && vx != 0) ? (long double)uy / ux == (long double)vy / vx : (ux == 0 && vx == 0);
        answers[i] = (unsigned char)(parallel ? 0 : 1);
    }
}
