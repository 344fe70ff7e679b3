/* with_input FILE COMMAND [ARG...]: runs COMMAND with FILE as its standard
   input, by exec, so that a timing tool that gives its commands no input
   can still time a question.  It is static and does nothing else, so it adds
   the same small cost to every command timed through it. */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: with_input FILE COMMAND [ARG...]\n", stderr);
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) {
        perror("with_input");
        return 2;
    }
    if (fd != 0) close(fd);
    execv(argv[2], argv + 2);
    perror("with_input: exec");
    return 127;
}
