// The operator's terminal on Linux: /dev/tty, TIOCGWINSZ, termios with echo off, the foreground process group.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/interrupted.h"
#include "platform/process.h"

namespace {

int ttyDescriptor = -1;
termios ownModes;
termios quietModes;
int columns = 80;
int rows = 25;

// Shared with the signal handlers.
volatile sig_atomic_t modesSaved;  // ownModes and quietModes hold the terminal's modes
volatile sig_atomic_t taken;       // the tool's modes and drawing are on the terminal
volatile sig_atomic_t released;    // the run gave the terminal back for good
volatile sig_atomic_t continued;   // SIGCONT came since the drawing last looked
volatile sig_atomic_t repaintDue;  // others drew on the terminal, or drawing was lost
const char* volatile giveBack = "";
volatile std::size_t giveBackLength;

// The drawing's own view: whether the tool was in the foreground when it last looked.
bool foreground;

// The modes through the kernel's own calls: the C library's tcsetattr reads them back after each
// change, to report a line speed that did not take, and the tool changes no speed. The kernel's
// termios is the head of the C library's, c_cc cut to the kernel's 19 control characters.
static_assert(offsetof(termios, c_line) == 16 && offsetof(termios, c_cc) == 17 && sizeof(termios) >= 17 + 19);

int ReadModes(int fd, termios& modes) {
  return RetryInterrupted([&] { return ioctl(fd, TCGETS, &modes); });
}

void SetModes(const termios& modes) {
  RetryInterrupted([&] { return ioctl(ttyDescriptor, TCSETS, &modes); });
}

bool InForegroundNow() {
  return RetryInterrupted([] { return static_cast<int>(tcgetpgrp(ttyDescriptor)); }) == getpgrp();
}

// Marked before the change, so a signal that comes in between gives the modes back.
void TakeModes() {
  taken = 1;
  if (modesSaved) SetModes(quietModes);
}

// Whether the drawing may use the terminal now. Only after a SIGCONT, or while the tool is in
// the background, does it ask whose the terminal is; a terminal that came back is taken again.
bool DrawingInForeground() {
  if (ttyDescriptor < 0 || released) return false;
  if (foreground && !continued) return true;
  continued = 0;
  foreground = InForegroundNow();
  if (foreground) {
    TakeModes();
    repaintDue = 1;
  }
  return foreground;
}

// Async-signal-safe: O_NONBLOCK for the time of the write, so that flow control (Ctrl-S) or a
// full buffer costs the bytes, never the handler's return.
void WriteWithoutWaiting(const char* bytes, std::size_t count) {
  const int flags = fcntl(ttyDescriptor, F_GETFL);
  if (flags < 0 || fcntl(ttyDescriptor, F_SETFL, flags | O_NONBLOCK) < 0) return;
  WriteAllBytes(ttyDescriptor, bytes, count);
  fcntl(ttyDescriptor, F_SETFL, flags);
}

}  // namespace

bool TerminalOpen() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ttyDescriptor = fd;
  // A tool started in the background (a job with &) must not stop on SIGTTOU nor draw over the
  // operator's foreground work: it runs as if it had no terminal.
  if (!InForegroundNow()) {
    ttyDescriptor = -1;
    close(fd);
    return false;
  }
  winsize size{};
  if (RetryInterrupted([&] { return ioctl(fd, TIOCGWINSZ, &size); }) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (ReadModes(fd, ownModes) == 0) {
    quietModes = ownModes;
    // No echo: typed keys would land in the drawing, and the line discipline's own "^C" would
    // stand beside the one the console writes. NOFLSH keeps Ctrl-C from throwing away output
    // already written but not yet shown.
    quietModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    quietModes.c_lflag |= NOFLSH | ISIG;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the modes are whole before a handler may use them
    modesSaved = 1;
  }
  return true;
}

int TerminalDescriptor() { return ttyDescriptor; }
int TerminalColumns() { return columns; }
int TerminalRows() { return rows; }

void TerminalTake() {
  if (ttyDescriptor < 0) return;
  foreground = true;  // TerminalOpen has just seen it so
  TakeModes();
}

void TerminalSetGiveBack(std::string_view bytes) {
  giveBackLength = 0;
  giveBack = bytes.data();
  giveBackLength = bytes.size();
}

void TerminalWrite(const char* bytes, std::size_t count) {
  if (!DrawingInForeground()) {
    if (ttyDescriptor >= 0) repaintDue = 1;
    return;
  }
  // A hung-up terminal loses the drawing, not the job.
  WriteAllBytes(ttyDescriptor, bytes, count);
}

void TerminalDiscardTypedKeys() {
  if (DrawingInForeground()) RetryInterrupted([] { return tcflush(ttyDescriptor, TCIFLUSH); });
}

// The descriptor of /dev/tty reports the device of /dev/tty itself, not of the terminal behind
// it, so the devices cannot be compared; the terminal answers for its session only where it is
// the controlling one.
bool StandardOutputIsTerminal() { return ttyDescriptor >= 0 && tcgetsid(STDOUT_FILENO) >= 0; }

bool TerminalInForeground() { return DrawingInForeground(); }

bool TerminalTakeRepaintDue() {
  if (!DrawingInForeground() || !repaintDue) return false;
  repaintDue = 0;
  return true;
}

void TerminalRelease() {
  const bool mine = DrawingInForeground();
  released = 1;  // from here on nothing takes the terminal again, not even a resume
  if (!mine || !taken) return;
  if (modesSaved) SetModes(ownModes);
  taken = 0;
}

void TerminalGiveBack() {
  if (ttyDescriptor < 0 || !taken || !InForegroundNow()) return;
  WriteWithoutWaiting(giveBack, giveBackLength);
  if (modesSaved) SetModes(ownModes);
  taken = 0;
}

void TerminalTakeBackAfterStop() {
  continued = 1;
  if (ttyDescriptor < 0 || released || !InForegroundNow()) return;
  TakeModes();
}

void TerminalNoteContinued() { continued = 1; }
