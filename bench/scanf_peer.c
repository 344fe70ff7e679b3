/* The obvious peer of --batch: a scanf loop with x87 long double
   arithmetic, the way one would write it for one machine.  It gives the
   same answers as parallel-lines only where long double is the x87 format,
   and has no error handling.  bench/run times it against --batch. */
#include <stdio.h>

int main(void) {
    double x1, y1, x2, y2, x3, y3, x4, y4;
    while (scanf("%lf %lf %lf %lf %lf %lf %lf %lf", &x1, &y1, &x2, &y2, &x3, &y3, &x4, &y4) == 8) {
        double ux = (double)((long double)x2 - x1), uy = (double)((long double)y2 - y1);
        double vx = (double)((long double)x4 - x3), vy = (double)((long double)y4 - y3);
        int parallel = (ux != 0 && vx != 0) ? (long double)uy / ux == (long double)vy / vx : (ux == 0 && vx == 0);
        puts(parallel ? "YES" : "NO");
    }
    return 0;
}
