/* read_only: reads standard input to its end, a mebibyte at a time, and
   does nothing with it.  Behind `cat FILE |` it measures what moving the
   text through one pipe costs: the pipe is enlarged to a mebibyte where the
   system allows it, as parallel-lines --batch enlarges it. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

static char buffer[1 << 20];

int main(void) {
#ifdef F_SETPIPE_SZ
    (void)fcntl(0, F_SETPIPE_SZ, (int)sizeof buffer);
#endif
    for (;;) {
        ssize_t got = read(0, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) {
            perror("read_only");
            return 1;
        }
    }
}
