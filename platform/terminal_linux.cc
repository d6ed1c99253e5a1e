// The operator's terminal on Linux: /dev/tty, TIOCGWINSZ, termios with echo off, the foreground process group, the lock on the device.
#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/filelock.h"
#include "platform/interrupted.h"
#include "platform/process.h"

namespace {

int ttyDescriptor = -1;
// The terminal device itself (/dev/pts/N, /dev/tty1, /dev/ttyS0), opened for its lock alone;
// -1 where it cannot be found or opened (a user who may not open the device, a container
// without it): the tool then changes the modes without a lock, as any program does.
int lockDescriptor = -1;
termios ownModes;
termios quietModes;
int columns = 80;
int rows = 25;

// Shared with the signal handlers.
volatile sig_atomic_t modesSaved;  // ownModes and quietModes hold the terminal's modes
volatile sig_atomic_t lockHeld;    // this run holds the terminal's lock
volatile sig_atomic_t modesOurs;   // the quiet modes are on the terminal: ownModes go back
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

// One tool at a time has the modes of a terminal. Tools started together (`SWCOLR ON & SWLOCK ON`,
// or a pipeline of two) would otherwise each save the modes the other had just set (echo off)
// and put those back at their end, leaving the shell without echo. The lock is an
// open-file-description lock on the terminal device itself, not on /dev/tty, whose descriptors
// all stand for /dev/tty's own inode whatever the terminal, so that a lock there would make the
// tools of every terminal of the machine wait for each other. A lock on the device needs no file
// of the suite's own: nothing is left behind, nobody can create such a file first and hold every
// tool up, and root (sudo) and the terminal's user find the same lock, where their runtime
// directories would differ. The lock goes with the process, whatever ends it.
bool TryLock(int command) {
  struct flock lock {};
  lock.l_type = command == F_UNLCK ? F_UNLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  return fcntl(lockDescriptor, F_OFD_SETLK, &lock) == 0;
}

// The device behind /dev/tty: a pseudo-terminal's is /dev/pts/N; any other is named in sysfs.
// The node found must be that very device.
int OpenTerminalDevice(int tty) {
  unsigned device = 0;
  if (ioctl(tty, TIOCGDEV, &device) != 0) return -1;
  char path[64];
  constexpr unsigned kPseudoTerminalMajor = 136;
  if (major(device) == kPseudoTerminalMajor) {
    std::snprintf(path, sizeof path, "/dev/pts/%u", minor(device));
  } else {
    std::snprintf(path, sizeof path, "/sys/dev/char/%u:%u/uevent", major(device), minor(device));
    const int uevent = open(path, O_RDONLY | O_CLOEXEC);
    if (uevent < 0) return -1;
    char text[512];
    const ssize_t length = read(uevent, text, sizeof text - 1);
    close(uevent);
    if (length <= 0) return -1;
    text[length] = '\0';
    const char* name = std::strstr(text, "DEVNAME=");
    if (name == nullptr) return -1;
    name += std::strlen("DEVNAME=");
    std::snprintf(path, sizeof path, "/dev/%.*s", static_cast<int>(std::strcspn(name, "\n")), name);
  }
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode) || status.st_rdev != static_cast<dev_t>(device)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Marked before the change, so a signal that comes in between gives the modes back. After a stop
// the lock is taken again without waiting (this may run in a signal handler); where another tool
// has it meanwhile, this one goes on without touching the modes.
void TakeModes() {
  taken = 1;
  if (!modesSaved) return;
  if (!modesOurs && lockDescriptor >= 0 && !lockHeld) {
    if (!TryLock(F_WRLCK)) return;
    lockHeld = 1;
  }
  modesOurs = 1;
  SetModes(quietModes);
}

// Async-signal-safe: the modes back first, then the lock, so that the next tool saves these.
void GiveModesBack() {
  if (modesOurs) SetModes(ownModes);
  modesOurs = 0;
  if (lockHeld) TryLock(F_UNLCK);
  lockHeld = 0;
}

void SaveModes() {
  if (ReadModes(ttyDescriptor, ownModes) != 0) return;
  quietModes = ownModes;
  // No echo: typed keys would land in the drawing, and the line discipline's own "^C" would
  // stand beside the one the console writes. NOFLSH keeps Ctrl-C from throwing away output
  // already written but not yet shown.
  quietModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  quietModes.c_lflag |= NOFLSH | ISIG;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the modes are whole before a handler may use them
  modesSaved = 1;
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
  return true;
}

int TerminalDescriptor() { return ttyDescriptor; }
int TerminalColumns() { return columns; }
int TerminalRows() { return rows; }

void TerminalTake(void (*actOnBreak)()) {
  if (ttyDescriptor < 0) return;
  foreground = true;  // TerminalOpen has just seen it so
  lockDescriptor = OpenTerminalDevice(ttyDescriptor);
  if (lockDescriptor >= 0) {
    const int locked = LockFileBytes(lockDescriptor, LockKind::kExclusive, 0, 0, kTerminalWaitMilliseconds, actOnBreak);
    if (locked == 0) {
      lockHeld = 1;
    } else if (locked != kLockTimedOut) {  // a device that takes no lock: as without one
      close(lockDescriptor);
      lockDescriptor = -1;
    }
  }
  // Past the bound the modes are another tool's: left alone, while the drawing goes on.
  if (lockHeld || lockDescriptor < 0) SaveModes();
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

bool StandardOutputIsControllingTerminal() { return tcgetsid(STDOUT_FILENO) >= 0; }

bool TerminalInForeground() { return DrawingInForeground(); }

bool TerminalTakeRepaintDue() {
  if (!DrawingInForeground() || !repaintDue) return false;
  repaintDue = 0;
  return true;
}

void TerminalRelease() {
  const bool mine = DrawingInForeground();
  released = 1;  // from here on nothing takes the terminal again, not even a resume
  if (mine && taken) GiveModesBack();
  taken = 0;
}

// While the tool is stopped the lock goes too, so that a tool run meanwhile does not wait for it.
void TerminalGiveBack() {
  if (ttyDescriptor < 0 || !taken || !InForegroundNow()) return;
  WriteWithoutWaiting(giveBack, giveBackLength);
  GiveModesBack();
  taken = 0;
}

void TerminalTakeBackAfterStop() {
  continued = 1;
  if (ttyDescriptor < 0 || released || !InForegroundNow()) return;
  TakeModes();
}

void TerminalNoteContinued() { continued = 1; }
