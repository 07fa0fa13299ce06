/* Times commands as whole processes by the CPU time the system accounts to
 * each (user + system, from wait4), which a busy machine disturbs far less
 * than wall time. The commands run in turn, round after round, so a drift in
 * the machine's speed touches them alike, and each is compared with the
 * first command of the same round.
 *
 * usage: cpu_rounds ROUNDS COMMAND...
 * Each COMMAND is one argument, split into words at spaces. Prints one line
 * per command: its median CPU time in microseconds, the median of its ratios
 * to the first command, and its largest peak memory in KiB. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum { MOST_WORDS = 64 };

static int by_value(const void* a, const void* b)
{
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return x < y ? -1 : x > y;
}

static double median(double* values, int count)
{
    qsort(values, (size_t)count, sizeof *values, by_value);
    return count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
}

/* Runs the command with its output thrown away; its CPU time in
 * microseconds and its peak memory, or -1 when it did not exit with 0. */
static double run(char* const* words, long* peak_kib)
{
    const pid_t child = fork();
    if (child == 0) {
        if (freopen("/dev/null", "w", stdout) == NULL) {
            _exit(127);
        }
        execv(words[0], words);
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    if (usage.ru_maxrss > *peak_kib) {
        *peak_kib = usage.ru_maxrss;
    }
    return (double)(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           (double)(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

int main(int argc, char** argv)
{
    const int rounds = argc > 2 ? atoi(argv[1]) : 0;
    const int count = argc - 2;
    if (rounds <= 0) {
        fprintf(stderr, "usage: cpu_rounds ROUNDS COMMAND...\n");
        return 2;
    }
    char*(*words)[MOST_WORDS + 1] = calloc((size_t)count, sizeof *words);
    double* times = calloc((size_t)count * (size_t)rounds, sizeof *times);
    double* ratios = calloc((size_t)count * (size_t)rounds, sizeof *ratios);
    long* peaks = calloc((size_t)count, sizeof *peaks);
    if (words == NULL || times == NULL || ratios == NULL || peaks == NULL) {
        return 1;
    }
    for (int c = 0; c < count; ++c) {
        int n = 0;
        for (char* word = strtok(argv[c + 2], " "); word != NULL && n < MOST_WORDS; word = strtok(NULL, " ")) {
            words[c][n++] = word;
        }
    }
    /* One round not counted: the files and programs come into the cache. */
    for (int round = -1; round < rounds; ++round) {
        for (int c = 0; c < count; ++c) {
            const double spent = run(words[c], &peaks[c]);
            if (spent < 0) {
                fprintf(stderr, "cpu_rounds: %s failed\n", words[c][0]);
                return 1;
            }
            if (round >= 0) {
                times[c * rounds + round] = spent;
            }
        }
        for (int c = 0; round >= 0 && c < count; ++c) {
            const double first = times[round];
            ratios[c * rounds + round] = first > 0 ? times[c * rounds + round] / first : 1;
        }
    }
    for (int c = 0; c < count; ++c) {
        printf("%.0f %.3f %ld\n", median(times + c * rounds, rounds), median(ratios + c * rounds, rounds), peaks[c]);
    }
    return 0;
}
