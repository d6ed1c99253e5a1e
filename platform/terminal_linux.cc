// The operator's terminal on Linux: /dev/tty, TIOCGWINSZ, termios with echo off, the foreground process group, the lock on the terminal itself.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/filelock.h"
#include "platform/interrupted.h"
#include "platform/signals.h"

namespace {

// The terminal's state for the run, in one place, so that a fresh run is one assignment. The
// handlers that give the terminal back read the descriptors and modes too, only once modesSaved
// or taken says they are whole.
struct TerminalState {
  int ttyDescriptor = -1;  // /dev/tty, non-blocking: a write that would wait is a wait of its own
  // The standard descriptor that is the terminal itself (not /dev/tty), -1 where none is.
  int terminalItself = -1;
  // What the terminal's lock is taken on: a descriptor of the terminal of the tool's own, or where
  // none can be had the standard descriptor that is the terminal; -1 where there is neither (all
  // three redirected, a descriptor open for reading only): the tool then changes the modes
  // without a lock, as any program does.
  int lockDescriptor = -1;
  int lockCommand = F_OFD_SETLK;  // F_SETLK for the classic lock on the inherited descriptor
  termios ownModes{};
  termios quietModes{};
  int columns = 80;
  int rows = 25;
  // The drawing's own view: whether the tool was in the foreground when it last looked.
  bool foreground = false;
};
constinit TerminalState terminal;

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

// The modes through the kernel's own calls: the C library's tcsetattr reads them back after each
// change, to report a line speed that did not take, and the tool changes no speed. The kernel's
// termios is the head of the C library's, c_cc cut to the kernel's 19 control characters.
static_assert(offsetof(termios, c_line) == 16 && offsetof(termios, c_cc) == 17 && sizeof(termios) >= 17 + 19);

int ReadModes(int fd, termios& modes) {
  return RetryInterrupted([&] { return ioctl(fd, TCGETS, &modes); });
}

void SetModes(const termios& modes) {
  RetryInterrupted([&] { return ioctl(terminal.ttyDescriptor, TCSETS, &modes); });
}

bool InForegroundNow() {
  return RetryInterrupted([] { return static_cast<int>(tcgetpgrp(terminal.ttyDescriptor)); }) == getpgrp();
}

// One tool at a time has the modes of a terminal. Tools started together (`SWCOLR ON & SWLOCK ON`,
// or a pipeline of two) would otherwise each save the modes the other had just set (echo off)
// and put those back at their end, leaving the shell without echo. The lock is on the inode of
// the terminal itself, not on /dev/tty, whose descriptors all stand for /dev/tty's own inode
// whatever the terminal, so that a lock there would make the tools of every terminal of the
// machine wait for each other; nor on a name made from the device's number, which in another
// devpts instance is another terminal. A lock on the terminal needs no file of the suite's own:
// nothing is left behind, nobody can create such a file first and hold every tool up, and root
// (sudo) and the terminal's user find the same lock. The lock goes with the process, whatever ends
// it.
bool TryLock(int type) {
  struct flock lock {};
  lock.l_type = static_cast<short>(type);
  lock.l_whence = SEEK_SET;
  return fcntl(terminal.lockDescriptor, terminal.lockCommand, &lock) == 0;
}

// A descriptor of the terminal itself of the tool's own, for an open-file-description lock: the
// standard descriptor reopened through /proc/self/fd, which reaches its very inode even where
// /dev/pts is not mounted. An open-file-description lock on the standard descriptor itself would
// be the shell's and every tool's it started, so they would not exclude each other. Where the
// terminal is another user's (su, setpriv) it cannot be opened: the classic record lock on the
// standard descriptor then, which belongs to the process, so tools of one shell still exclude each
// other (it goes when the process closes any descriptor of the terminal, which no tool does).
void FindLockDescriptor() {
  if (terminal.terminalItself < 0) return;
  char path[] = "/proc/self/fd/0";
  path[sizeof path - 2] = static_cast<char>('0' + terminal.terminalItself);
  const int own = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  terminal.lockDescriptor = own >= 0 ? own : terminal.terminalItself;
  terminal.lockCommand = own >= 0 ? F_OFD_SETLK : F_SETLK;
}

// Marked before the change, so a signal that comes in between gives the modes back. After a stop
// the lock is taken again without waiting (this may run in a signal handler); where another tool
// has it meanwhile, this one goes on without touching the modes.
void TakeModes() {
  taken = 1;
  if (!modesSaved) return;
  if (!modesOurs && terminal.lockDescriptor >= 0 && !lockHeld) {
    if (!TryLock(F_WRLCK)) return;
    lockHeld = 1;
  }
  modesOurs = 1;
  SetModes(terminal.quietModes);
}

// Async-signal-safe: the modes back first, then the lock, so that the next tool saves these.
void GiveModesBack() {
  if (modesOurs) SetModes(terminal.ownModes);
  modesOurs = 0;
  if (lockHeld) TryLock(F_UNLCK);
  lockHeld = 0;
}

void SaveModes() {
  if (ReadModes(terminal.ttyDescriptor, terminal.ownModes) != 0) return;
  terminal.quietModes = terminal.ownModes;
  // No echo: typed keys would land in the drawing, and the line discipline's own "^C" would
  // stand beside the one the console writes. NOFLSH keeps Ctrl-C from throwing away output
  // already written but not yet shown.
  terminal.quietModes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  terminal.quietModes.c_lflag |= NOFLSH | ISIG;
  std::atomic_signal_fence(std::memory_order_seq_cst);  // the modes are whole before a handler may use them
  modesSaved = 1;
}

// Whether the drawing may use the terminal now. Only after a SIGCONT, or while the tool is in
// the background, does it ask whose the terminal is; a terminal that came back is taken again.
bool DrawingInForeground() {
  if (terminal.ttyDescriptor < 0 || released) return false;
  if (terminal.foreground && !continued) return true;
  continued = 0;
  terminal.foreground = InForegroundNow();
  if (terminal.foreground) {
    TakeModes();
    repaintDue = 1;
  }
  return terminal.foreground;
}

// All of the bytes; where the terminal takes no more for now (output stopped with Ctrl-S, a
// reader that does not read), the run waits for it with the signals open, so that a signal still
// ends it. A hung-up terminal loses the drawing, not the job. With waits false (a signal handler)
// what does not go at once is lost.
void WriteToTerminal(const char* bytes, std::size_t count, bool waits) {
  while (count > 0) {
    const ssize_t written = write(terminal.ttyDescriptor, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written == 0 || errno != EAGAIN || !waits) return;
    OpenSignalsBeforeWait();
    pollfd writable{terminal.ttyDescriptor, POLLOUT, 0};
    poll(&writable, 1, -1);
  }
}

}  // namespace

bool TerminalOpen() {
  const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  terminal.ttyDescriptor = fd;
  // The terminal itself among the standard descriptors: TIOCGPGRP answers on a terminal only where
  // it is the caller's controlling one, with the foreground group, which is this one's where the
  // tool is in the foreground. A tool started in the background (a job with &) must not stop on
  // SIGTTOU nor draw over the operator's foreground work: it runs as if it had no terminal.
  const pid_t group = getpgrp();
  for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO && terminal.terminalItself < 0; ++descriptor)
    if (tcgetpgrp(descriptor) == group) terminal.terminalItself = descriptor;
  if (terminal.terminalItself < 0 && !InForegroundNow()) {
    terminal.ttyDescriptor = -1;
    close(fd);
    return false;
  }
  winsize size{};
  if (RetryInterrupted([&] { return ioctl(fd, TIOCGWINSZ, &size); }) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    terminal.columns = size.ws_col;
    terminal.rows = size.ws_row;
  }
  return true;
}

int TerminalDescriptor() { return terminal.ttyDescriptor; }
int TerminalColumns() { return terminal.columns; }
int TerminalRows() { return terminal.rows; }

void TerminalTake(void (*actOnBreak)()) {
  if (terminal.ttyDescriptor < 0) return;
  terminal.foreground = true;  // TerminalOpen has just seen it so
  GiveBackOnFaults();
  FindLockDescriptor();
  if (terminal.lockDescriptor >= 0) {
    const LockResult locked =
        terminal.lockCommand == F_OFD_SETLK
            ? LockFileBytes(terminal.lockDescriptor, LockKind::kExclusive, 0, 0, kTerminalWaitMilliseconds, actOnBreak)
            : LockProcessBytes(terminal.lockDescriptor, 0, 0, kTerminalWaitMilliseconds, actOnBreak);
    if (locked.outcome == LockOutcome::kLocked) {
      lockHeld = 1;
    } else if (locked.outcome != LockOutcome::kTimedOut) {  // a descriptor that takes no lock: as without one
      if (terminal.lockDescriptor != terminal.terminalItself) close(terminal.lockDescriptor);
      terminal.lockDescriptor = -1;
    }
  }
  // Past the bound the modes are another tool's: left alone, while the drawing goes on.
  if (lockHeld || terminal.lockDescriptor < 0) SaveModes();
  TakeModes();
}

void TerminalSetGiveBack(std::string_view bytes) {
  giveBackLength = 0;
  giveBack = bytes.data();
  giveBackLength = bytes.size();
}

void TerminalWrite(const char* bytes, std::size_t count) {
  if (!DrawingInForeground()) {
    if (terminal.ttyDescriptor >= 0) repaintDue = 1;
    return;
  }
  WriteToTerminal(bytes, count, true);
}

void TerminalDiscardTypedKeys() {
  if (DrawingInForeground()) RetryInterrupted([] { return tcflush(terminal.ttyDescriptor, TCIFLUSH); });
}

// The descriptor of /dev/tty reports the device of /dev/tty itself, not of the terminal behind
// it, so the devices cannot be compared; the terminal answers for its session only where it is
// the controlling one.
bool StandardOutputIsTerminal() { return terminal.ttyDescriptor >= 0 && tcgetsid(STDOUT_FILENO) >= 0; }

bool StandardErrorIsTerminal() { return terminal.ttyDescriptor >= 0 && tcgetsid(STDERR_FILENO) >= 0; }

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
  if (terminal.ttyDescriptor < 0 || !taken || !InForegroundNow()) return;
  WriteToTerminal(giveBack, giveBackLength, false);
  GiveModesBack();
  taken = 0;
}

void TerminalTakeBackAfterStop() {
  continued = 1;
  if (terminal.ttyDescriptor < 0 || released || !InForegroundNow()) return;
  TakeModes();
}

void TerminalNoteContinued() { continued = 1; }
