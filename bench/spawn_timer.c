/* Times programs against each other: many rounds, each program once a round on a pseudo-terminal of
 * its own (or with no terminal at all), the order of the programs changing from round to round
 * (ABBA for two), and prints each one's median wall time and the ratios between the medians.
 * Also captures what one program draws, for the check that two draw the same bytes.
 * Usage: spawn_timer time RUNS pty|none -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...
 *        spawn_timer capture pty|none PROGRAM [ARGUMENT...]   (what it drew, on standard output) */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxPrograms = 8 };

struct Program {
  const char *name;
  char **argv;
  double *times;
};

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

/* One run from fork to the child's end, the terminal's output read to the last byte; what the
 * program drew goes to drawn (NULL: thrown away). */
static double run_once(char **argv, int with_pty, FILE *drawn) {
  int master = -1, slave = -1;
  struct winsize size = {25, 80, 0, 0};
  if (with_pty && openpty(&master, &slave, NULL, NULL, &size) != 0) {
    perror("openpty");
    exit(2);
  }
  const double start = now();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = with_pty ? slave : open("/dev/null", O_RDWR);
    if (with_pty) ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0), dup2(in, 1), dup2(in, 2);
    if (in > 2) close(in);
    if (master >= 0) close(master);
    execv(argv[0], argv);
    _exit(127);
  }
  if (with_pty) {
    close(slave);
    char buffer[65536];
    ssize_t got;
    while ((got = read(master, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0 && drawn) fwrite(buffer, 1, (size_t)got, drawn);
    close(master);
  }
  int status;
  waitpid(child, &status, 0);
  const double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    exit(1);
  }
  return elapsed;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double quantile(const double *sorted, int count, double q) { return sorted[(int)(q * (count - 1) + 0.5)]; }

/* The order of round r: for two programs AB, BA, BA, AB, ...; for more, every rotation forwards
 * and backwards, so each program runs as often in each place and after each other program. */
static int place(int round, int slot, int count) {
  const int rotation = (round / 2) % count;
  const int backwards = (round + round / 2) % 2;
  const int index = backwards ? count - 1 - slot : slot;
  return (index + rotation) % count;
}

static int time_programs(int runs, int with_pty, struct Program *programs, int count) {
  for (int round = 0; round < runs; ++round)
    for (int slot = 0; slot < count; ++slot) {
      struct Program *program = &programs[place(round, slot, count)];
      program->times[round] = run_once(program->argv, with_pty, NULL);
    }
  double median[kMaxPrograms];
  printf("%-10s %9s %9s %9s", "", "median us", "q1", "q3");
  for (int k = 0; k < count; ++k) printf("  /%-8s", programs[k].name);
  printf("\n");
  for (int k = 0; k < count; ++k) {
    qsort(programs[k].times, runs, sizeof(double), by_value);
    median[k] = quantile(programs[k].times, runs, 0.5);
  }
  for (int k = 0; k < count; ++k) {
    printf("%-10s %9.1f %9.1f %9.1f", programs[k].name, median[k] * 1e6,
           quantile(programs[k].times, runs, 0.25) * 1e6, quantile(programs[k].times, runs, 0.75) * 1e6);
    for (int other = 0; other < count; ++other) printf("  %9.2f", median[k] / median[other]);
    printf("\n");
  }
  return 0;
}

static void usage(void) {
  fprintf(stderr,
          "usage: spawn_timer time RUNS pty|none -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...\n"
          "       spawn_timer capture pty|none PROGRAM [ARGUMENT...]\n");
  exit(2);
}

int main(int argc, char **argv) {
  if (argc >= 4 && strcmp(argv[1], "capture") == 0) {
    run_once(argv + 3, strcmp(argv[2], "pty") == 0, stdout);
    return 0;
  }
  if (argc < 7 || strcmp(argv[1], "time") != 0 || strcmp(argv[4], "--") != 0) usage();
  const int runs = atoi(argv[2]);
  if (runs < 1) usage();
  const int with_pty = strcmp(argv[3], "pty") == 0;
  struct Program programs[kMaxPrograms];
  int count = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL; /* ends the program before */
    if (i + 2 >= argc || count == kMaxPrograms) usage();
    programs[count].name = argv[i + 1];
    programs[count].argv = argv + i + 2;
    programs[count].times = calloc((size_t)runs, sizeof(double));
    ++count;
  }
  return time_programs(runs, with_pty, programs, count);
}
