/* Times many runs of two programs, alternating, each on a pseudo-terminal of its own (or with no
 * terminal at all), and prints the median wall time of each and their ratio.
 * Usage: spawn_timer RUNS pty|none PROGRAM_A PROGRAM_B [ARGUMENT...]   (SFPATH from the environment) */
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

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static double run_once(const char *program, char **argv, int with_pty) {
  int master = -1, slave = -1;
  struct winsize size = {25, 80, 0, 0};
  if (with_pty && openpty(&master, &slave, NULL, NULL, &size) != 0) exit(2);
  const double start = now();
  pid_t child = fork();
  if (child == 0) {
    setsid();
    int in = with_pty ? slave : open("/dev/null", O_RDWR);
    if (with_pty) ioctl(slave, TIOCSCTTY, 0);
    dup2(in, 0), dup2(in, 1), dup2(in, 2);
    execv(program, argv);
    _exit(127);
  }
  int status;
  if (with_pty) {
    close(slave);
    char buffer[65536];
    while (read(master, buffer, sizeof buffer) > 0 || errno == EINTR) {
    }
    close(master);
  }
  waitpid(child, &status, 0);
  const double elapsed = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "%s ended with status %d\n", program, status);
    exit(1);
  }
  return elapsed;
}

static int by_value(const void *a, const void *b) {
  const double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: spawn_timer RUNS pty|none PROGRAM_A PROGRAM_B [ARGUMENT...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const int with_pty = strcmp(argv[2], "pty") == 0;
  const char *programs[2] = {argv[3], argv[4]};
  double *times[2] = {calloc(runs, sizeof(double)), calloc(runs, sizeof(double))};
  for (int i = 0; i < runs; ++i)
    for (int which = 0; which < 2; ++which) {
      argv[4] = (char *)programs[which]; /* the child's argv[0] is its own path */
      times[which][i] = run_once(programs[which], argv + 4, with_pty);
    }
  double median[2];
  for (int which = 0; which < 2; ++which) {
    qsort(times[which], runs, sizeof(double), by_value);
    median[which] = times[which][runs / 2];
  }
  printf("%s: median %.1f us\n%s: median %.1f us\nratio %.2f\n", programs[0], median[0] * 1e6, programs[1],
         median[1] * 1e6, median[0] / median[1]);
  return 0;
}
