/* Lower bound of the start-up benchmark: SWCOLR ON as the least a correct run does, in plain static C:
 * the same screen bytes in one write, and only the system calls that the run's behaviour needs:
 * closed standard descriptors taken, the break request, SIGPIPE and SIGXFSZ; the terminal, if it
 * is in the foreground, with a handler for every signal that would leave it in the tool's modes,
 * echo off and back; record 0 under a lock of its own, read and rewritten through handles checked
 * to be that file, signals held during the write, the size limit checked, the rewrite flushed.
 * It opens $SFPATH/SFNODE.DAT by that path, where the tool changes directories and reads them
 * back as DOS programs keep a current directory per drive. A failure ends it at once (the
 * benchmark's runs never fail). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

/* What SWCOLR ON draws on an 80x25 UTF-8 terminal with 16 colours: the clear, the title box, the
 * report, the terminal's own attributes back and the line end. */
static const char kScreen[] =
    "\33[0m\33[H\33[2J"
    "\33[97;41m╔══════════════════════════════════════╗"
    "\33[2;1H║ -■ SWCOLR  Toggle Ansi Available  ■- ║"
    "\33[3;1H║                                      ║"
    "\33[4;1H║  Spitfire Board Setting Tools  v1.0  ║"
    "\33[5;1H╚══════════════════════════════════════╝"
    "\33[6;2H\33[93;40m■ Status Report ■"
    "\33[8;2H\33[92m■ ANSI Availability Is Turned.......... "
    "\33[97mON!"
    "\33[0m\r\n";

/* Signals whose default action ends or stops the process, besides SIGINT; the real-time ones are
 * added at run time. */
static const int kGiveBackSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                       SIGPROF, SIGXCPU, SIGPOLL, SIGSTKFLT, SIGPWR, SIGSEGV, SIGBUS,
                                       SIGFPE,  SIGILL,  SIGTRAP, SIGSYS,  SIGABRT, SIGTSTP, SIGTTIN,
                                       SIGTTOU, SIGCONT};

static int tty = -1;
static struct termios own, quiet;
static volatile sig_atomic_t breakRequested;

static void on_break(int signal) {
  (void)signal;
  breakRequested = 1;
}

static void install(int signal, void (*handler)(int));

/* The terminal back, then the signal's own default action; after a stop, the terminal taken again. */
static void on_give_back(int signal) {
  static const char reset[] = "\33[0m\r\n";
  if (signal == SIGCONT) return;
  (void)!write(tty, reset, sizeof reset - 1);
  ioctl(tty, TCSETS, &own);
  struct sigaction fallback = {0};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, 0);
  raise(signal);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, 0);
  install(signal, on_give_back); /* back here only after a stop */
  ioctl(tty, TCSETS, &quiet);
}

static void install(int signal, void (*handler)(int)) {
  struct sigaction action = {0}, previous;
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, &previous);
  if (previous.sa_handler == SIG_IGN && handler != SIG_IGN) sigaction(signal, &previous, 0);
}

/* An existing regular file that someone may write to, opened without waiting on a pipe or device;
 * a handle for transfers then goes without O_NONBLOCK. */
static int open_board_file(const char *path, struct stat *status, int transfers) {
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) _exit(255);
  if (fstat(fd, status) != 0 || !S_ISREG(status->st_mode) || !(status->st_mode & 0222)) _exit(255);
  if (transfers && fcntl(fd, F_SETFL, 0) != 0) _exit(255);
  return fd;
}

static int same_file(const struct stat *a, const struct stat *b) { return a->st_dev == b->st_dev && a->st_ino == b->st_ino; }

int main(void) {
  unsigned char record[512];
  char path[4096];
  const char *sfpath = getenv("SFPATH");
  struct winsize size;

  /* A standard descriptor that came closed is taken, so no file opened later becomes one. */
  for (int standard = 0; standard <= 2; ++standard)
    if (fcntl(standard, F_GETFD) < 0 && open("/dev/null", O_RDWR | O_NOCTTY) > 2) return 2;
  install(SIGINT, on_break);
  install(SIGPIPE, SIG_IGN);
  install(SIGXFSZ, SIG_IGN); /* a write past the size limit fails rather than ends the run */
  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  pid_t group;
  if (tty >= 0 && (ioctl(tty, TIOCGPGRP, &group) != 0 || group != getpgrp())) {
    close(tty);
    tty = -1;
  }
  if (tty >= 0) {
    ioctl(tty, TIOCGWINSZ, &size);
    ioctl(tty, TCGETS, &own);
    for (unsigned i = 0; i < sizeof kGiveBackSignals / sizeof kGiveBackSignals[0]; ++i)
      install(kGiveBackSignals[i], on_give_back);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) install(signal, on_give_back);
    quiet = own;
    quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
    quiet.c_lflag |= NOFLSH | ISIG;
    ioctl(tty, TCSETS, &quiet);
  }

  size_t length = 0;
  if (sfpath && *sfpath) {
    length = strlen(sfpath);
    memcpy(path, sfpath, length);
    path[length++] = '/';
  }
  memcpy(path + length, "SFNODE.DAT", sizeof "SFNODE.DAT");
  /* Record 0 locked from a descriptor of its own from before the read until the rewrite is on
   * the disk; each handle checked to be that same regular file, large enough for the record. */
  struct stat locked, opened;
  const int lock = open_board_file(path, &locked, 0);
  struct flock range = {0};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_len = sizeof record;
  if (fcntl(lock, F_OFD_SETLK, &range) != 0 && fcntl(lock, F_OFD_SETLKW, &range) != 0) return 32;
  int fd = open_board_file(path, &opened, 1);
  if (!same_file(&opened, &locked)) return 32;
  if (pread(fd, record, sizeof record, 0) != (ssize_t)sizeof record) return 100;
  close(fd);
  record[4] = 1;
  fd = open_board_file(path, &opened, 1);
  sigset_t held, before;
  sigfillset(&held);
  sigdelset(&held, SIGSEGV);
  sigdelset(&held, SIGBUS);
  sigdelset(&held, SIGFPE);
  sigdelset(&held, SIGILL);
  sigprocmask(SIG_BLOCK, &held, &before);
  if (!same_file(&opened, &locked) || opened.st_size < (off_t)sizeof record) return 32;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < sizeof record))
    return 101;
  if (pwrite(fd, record, sizeof record, 0) != (ssize_t)sizeof record) return 101;
  sigprocmask(SIG_SETMASK, &before, 0);
  if (fdatasync(fd) != 0) return 101;
  close(lock);
  close(fd);

  if (tty >= 0) {
    (void)!write(tty, kScreen, sizeof kScreen - 1);
    ioctl(tty, TCSETS, &own);
  }
  if (breakRequested) return 255;
  _exit(0);
}
