/* peak_rss COMMAND [ARG...]: runs COMMAND with this process's standard
   streams and prints its peak resident set size (VmHWM) in KiB on standard
   error, then exits with COMMAND's status.

   The peak is read from /proc while the command is stopped at its exit,
   under ptrace.  getrusage() would not do: its ru_maxrss also counts the
   pages of the forking parent that the child held before its exec. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static long read_peak_kib(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* status = fopen(path, "r");
    if (status == NULL) return -1;
    char line[256];
    long peak = -1;
    while (fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "VmHWM:", 6) == 0) peak = strtol(line + 6, NULL, 10);
    }
    fclose(status);
    return peak;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: peak_rss COMMAND [ARG...]\n");
        return 2;
    }
    pid_t child = fork();
    if (child < 0) {
        perror("peak_rss: fork");
        return 2;
    }
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        raise(SIGSTOP);
        execvp(argv[1], argv + 1);
        perror("peak_rss: exec");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0); /* the SIGSTOP before exec */
    ptrace(PTRACE_SETOPTIONS, child, NULL, (void*)(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
    ptrace(PTRACE_CONT, child, NULL, NULL);
    long peak = -1;
    for (;;) {
        if (waitpid(child, &status, 0) < 0) break;
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int signal_to_pass = 0;
        if (WIFSTOPPED(status)) {
            int event = status >> 16;
            if (event == PTRACE_EVENT_EXIT) {
                peak = read_peak_kib(child);
            } else if (event == 0 && WSTOPSIG(status) != SIGTRAP) {
                signal_to_pass = WSTOPSIG(status);
            }
        }
        ptrace(PTRACE_CONT, child, NULL, (void*)(long)signal_to_pass);
    }
    fprintf(stderr, "peak_rss_kib %ld\n", peak);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
