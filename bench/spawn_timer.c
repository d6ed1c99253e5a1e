/* Times programs against each other: many rounds, each program once a round on a pseudo-terminal of
 * its own (or with no terminal at all), the order of the programs changing from round to round
 * (ABBA for two), and prints each one's median wall time and the ratios between the medians.
 * Also captures what one program draws (or, with no terminal, writes on its standard output), for
 * the check that two draw the same bytes; and times crowds: N runs of one program started at once
 * through a gate, no terminal, the crowds of the programs taking turns in the same changing order,
 * with each crowd's throughput in runs per second.
 * Usage: spawn_timer time RUNS pty|none -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...
 *        spawn_timer crowd ROUNDS N -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...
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
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* A run's end, which must be a clean one. */
static void expect_success(char **argv, int status) {
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    exit(1);
  }
}

/* One run from fork to the child's end, the terminal's output read to the last byte; what the
 * program drew goes to drawn (NULL: thrown away), with no terminal what it wrote on its standard
 * output. */
static double run_once(char **argv, int with_pty, FILE *drawn) {
  int master = -1, slave = -1;
  struct winsize size = {25, 80, 0, 0};
  if (with_pty && openpty(&master, &slave, NULL, NULL, &size) != 0) {
    perror("openpty");
    exit(2);
  }
  int output[2] = {-1, -1};
  if (!with_pty && drawn && pipe(output) != 0) {
    perror("pipe");
    exit(2);
  }
  const double start = now();
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    const int in = with_pty ? slave : open("/dev/null", O_RDWR);
    if (with_pty) ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0), dup2(output[1] >= 0 ? output[1] : in, 1), dup2(in, 2);
    if (in > 2) close(in);
    if (master >= 0) close(master);
    if (output[0] >= 0) close(output[0]), close(output[1]);
    execv(argv[0], argv);
    _exit(127);
  }
  if (output[0] >= 0) {
    close(output[1]);
    master = output[0];
  }
  if (master >= 0) {
    if (slave >= 0) close(slave);
    char buffer[65536];
    ssize_t got;
    while ((got = read(master, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0 && drawn) fwrite(buffer, 1, (size_t)got, drawn);
    close(master);
  }
  int status;
  waitpid(child, &status, 0);
  const double elapsed = now() - start;
  expect_success(argv, status);
  return elapsed;
}

/* N runs of one program started together: each child waits at the gate (a pipe) until the last
 * one is forked, then starts the program with no terminal; the runs per second from the gate's
 * opening to the last one's end. */
static double run_crowd(char **argv, int crowd) {
  int gate[2];
  if (pipe(gate) != 0) {
    perror("pipe");
    exit(2);
  }
  for (int k = 0; k < crowd; ++k) {
    const pid_t child = fork();
    if (child < 0) {
      perror("fork");
      exit(2);
    }
    if (child == 0) {
      setsid();
      const int in = open("/dev/null", O_RDWR);
      dup2(in, 0), dup2(in, 1), dup2(in, 2);
      if (in > 2) close(in);
      close(gate[1]);
      char byte;
      while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
      }
      close(gate[0]);
      execv(argv[0], argv);
      _exit(127);
    }
  }
  close(gate[0]);
  const double start = now();
  close(gate[1]);
  for (int k = 0; k < crowd; ++k) {
    int status;
    while (wait(&status) < 0)
      if (errno != EINTR) {
        perror("wait");
        exit(2);
      }
    expect_success(argv, status);
  }
  return crowd / (now() - start);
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

/* Each program's median and quartiles of its rounds (in UNIT, SCALE times the measured figure)
 * and the ratios of the medians, the row's program over the column's. */
static void report(struct Program *programs, int count, int rounds, const char *unit, double scale) {
  double median[kMaxPrograms];
  printf("%-10s %10s %10s %10s", "", unit, "q1", "q3");
  for (int k = 0; k < count; ++k) printf("  /%-8s", programs[k].name);
  printf("\n");
  for (int k = 0; k < count; ++k) {
    qsort(programs[k].times, (size_t)rounds, sizeof(double), by_value);
    median[k] = quantile(programs[k].times, rounds, 0.5);
  }
  for (int k = 0; k < count; ++k) {
    printf("%-10s %10.1f %10.1f %10.1f", programs[k].name, median[k] * scale,
           quantile(programs[k].times, rounds, 0.25) * scale, quantile(programs[k].times, rounds, 0.75) * scale);
    for (int other = 0; other < count; ++other) printf("  %9.3f", median[k] / median[other]);
    printf("\n");
  }
}

/* ROUNDS rounds, each program once a round in the changing order; CROWD 0 times single runs
 * (with or without a terminal), more times crowds of that many runs. */
static void measure(int rounds, int with_pty, int crowd, struct Program *programs, int count) {
  for (int round = 0; round < rounds; ++round)
    for (int slot = 0; slot < count; ++slot) {
      struct Program *program = &programs[place(round, slot, count)];
      program->times[round] = crowd > 0 ? run_crowd(program->argv, crowd) : run_once(program->argv, with_pty, NULL);
    }
  if (crowd > 0)
    report(programs, count, rounds, "runs/s", 1);
  else
    report(programs, count, rounds, "median us", 1e6);
}

static void usage(void) {
  fprintf(stderr,
          "usage: spawn_timer time RUNS pty|none -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...\n"
          "       spawn_timer crowd ROUNDS N -- NAME PROGRAM [ARGUMENT...] -- NAME PROGRAM ...\n"
          "       spawn_timer capture pty|none PROGRAM [ARGUMENT...]\n");
  exit(2);
}

int main(int argc, char **argv) {
  if (argc >= 4 && strcmp(argv[1], "capture") == 0) {
    run_once(argv + 3, strcmp(argv[2], "pty") == 0, stdout);
    return 0;
  }
  const int timing = argc >= 7 && strcmp(argv[1], "time") == 0, crowding = argc >= 7 && strcmp(argv[1], "crowd") == 0;
  if (!(timing || crowding) || strcmp(argv[4], "--") != 0) usage();
  const int rounds = atoi(argv[2]);
  const int with_pty = timing && strcmp(argv[3], "pty") == 0;
  const int crowd = crowding ? atoi(argv[3]) : 0;
  if (rounds < 1 || (crowding && crowd < 1)) usage();
  struct Program programs[kMaxPrograms];
  int count = 0;
  for (int i = 4; i < argc; ++i) {
    if (strcmp(argv[i], "--") != 0) continue;
    argv[i] = NULL; /* ends the program before */
    if (i + 2 >= argc || count == kMaxPrograms) usage();
    programs[count].name = argv[i + 1];
    programs[count].argv = argv + i + 2;
    programs[count].times = calloc((size_t)rounds, sizeof(double));
    ++count;
  }
  measure(rounds, with_pty, crowd, programs, count);
  return 0;
}
