/* Reference of the start-up benchmark: a switch tool's status run (SWCOLR ON) as plain static C,
 * making the same system calls and drawing the same screen, with nothing else around them. */
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

/* A value of -1 means that no terminal could be opened; put and the closing restore test for it,
   so the file work runs in full without one. */
static int tty = -1;

/* Each piece goes out unbuffered in a write of its own, so drawing keeps its place among the file
   calls. */
static void put(const char *text) {
  if (tty >= 0) write(tty, text, strlen(text));
}

/* An empty handler replaces the default action, which would end or stop the run while echo is off. */
static void on_signal(int signal) { (void)signal; }

int main(void) {
  struct termios own, quiet;
  struct winsize size;
  char start[4096], node[4096];
  unsigned char record[512];
  int fd, signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  const char *sfpath = getenv("SFPATH");

  tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  /* The modes are changed from the foreground group; a background process that tried would be
     stopped by SIGTTOU. */
  if (tty >= 0 && tcgetpgrp(tty) == getpgrp()) {
    ioctl(tty, TIOCGWINSZ, &size);
    tcgetattr(tty, &own);
    quiet = own;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    quiet.c_lflag |= NOFLSH;
    tcsetattr(tty, TCSANOW, &quiet);
  }
  for (int i = 0; i < 5; ++i) {
    struct sigaction action = {0};
    action.sa_handler = on_signal;
    sigaction(signals[i], &action, 0);
  }
  put("\33[0;37;40m\33[H\33[2J");
  getcwd(start, sizeof start);
  put("\33[97;41m╔══════════════════════════════════════╗");
  put("\33[2;1H║ -■ SWCOLR  Toggle Ansi Available  ■- ║");
  put("\33[3;1H║                                      ║");
  put("\33[4;1H║  Spitfire Board Setting Tools  v1.0  ║");
  put("\33[5;1H╚══════════════════════════════════════╝");
  if (sfpath && *sfpath && chdir(sfpath) != 0) return 3;
  getcwd(node, sizeof node);
  if ((fd = open("SFNODE.DAT", O_RDWR | O_CLOEXEC | O_NOCTTY)) < 0) return 255;
  if (pread(fd, record, sizeof record, 0) != (ssize_t)sizeof record) return 100;
  close(fd);
  /* Byte 4 is the one changed; the other 511 bytes go back as they were read. */
  record[4] = 1;
  chdir(node);
  if ((fd = open("SFNODE.DAT", O_RDWR | O_CLOEXEC | O_NOCTTY)) < 0) return 255;
  sigset_t all, before;
  sigfillset(&all);
  /* Blocked signals stay pending until the mask is restored, so none is handled in the middle of
     the rewrite. */
  sigprocmask(SIG_BLOCK, &all, &before);
  if (pwrite(fd, record, sizeof record, 0) != (ssize_t)sizeof record) return 101;
  sigprocmask(SIG_SETMASK, &before, 0);
  put("\33[6;2H\33[93;40m■ Status Report ■");
  put("\33[8;2H\33[92m■ ANSI Availability Is Turned.......... ");
  put("\33[97mON!");
  close(fd);
  chdir(start);
  sigprocmask(SIG_BLOCK, &all, &before);
  put("\33[0m\r\n");
  if (tty >= 0) tcsetattr(tty, TCSANOW, &own);
  _exit(0);
}
