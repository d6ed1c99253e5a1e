// The operator's terminal on Linux: /dev/tty, TIOCGWINSZ, and termios with echo off while a tool runs.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/process.h"

namespace {

int ttyDescriptor = -1;
termios ownModes;
bool ownModesSaved;
int columns = 80;
int rows = 25;
volatile sig_atomic_t resumed;

}  // namespace

bool TerminalOpen() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // A tool started in the background (a job with &) must not stop on SIGTTOU nor draw over the
  // operator's foreground work: it runs as if it had no terminal.
  if (tcgetpgrp(fd) != getpgrp()) {
    close(fd);
    return false;
  }
  ttyDescriptor = fd;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (tcgetattr(fd, &ownModes) == 0) {
    ownModesSaved = true;
    TerminalQuietModes();
  }
  return true;
}

int TerminalDescriptor() { return ttyDescriptor; }
int TerminalColumns() { return columns; }
int TerminalRows() { return rows; }

void TerminalWrite(const char* bytes, std::size_t count) {
  // A hung-up terminal loses the drawing, not the job.
  if (ttyDescriptor >= 0) WriteAllBytes(ttyDescriptor, bytes, count);
}

void TerminalDiscardTypedKeys() {
  if (ttyDescriptor >= 0) tcflush(ttyDescriptor, TCIFLUSH);
}

bool StandardOutputIsTerminal() {
  struct stat out, tty;
  return ttyDescriptor >= 0 && fstat(STDOUT_FILENO, &out) == 0 && fstat(ttyDescriptor, &tty) == 0 &&
         S_ISCHR(out.st_mode) && out.st_rdev == tty.st_rdev;
}

void TerminalQuietModes() {
  if (!ownModesSaved) return;
  termios quiet = ownModes;
  // No echo: typed keys would land in the drawing, and the line discipline's own "^C" would
  // stand beside the one the console writes. NOFLSH keeps Ctrl-C from throwing away output
  // already written but not yet shown.
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quiet.c_lflag |= NOFLSH | ISIG;
  tcsetattr(ttyDescriptor, TCSANOW, &quiet);
}

void TerminalRestoreModes() {
  if (ownModesSaved) tcsetattr(ttyDescriptor, TCSANOW, &ownModes);
}

void TerminalNoteResumed() { resumed = 1; }

bool TerminalTakeResumed() {
  if (!resumed) return false;
  resumed = 0;
  return true;
}
