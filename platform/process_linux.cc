// The process on Linux: the arguments main hands over, the environment, stdout, exit.
#include "platform/process.h"
#include "platform/process_testhooks.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/signals.h"

namespace {

// The program's name and the command line, copied (the caller's arguments need not outlive the
// call) into a buffer that needs no heap for any command line a sysop types.
char argumentsInPlace[256];

// The process's state for the run, in one place, so that a start is one assignment.
struct ProcessState {
  char* heldArguments = argumentsInPlace;  // argumentsInPlace, or where they do not fit there the heap
  std::string_view programName;
  std::string_view commandLine;
};
constinit ProcessState process;

// The tests' hook, which outlives the runs they start.
ProcessExitHook exitHook;

// A standard descriptor that came closed is taken by /dev/null opened for reading only (or, where
// that cannot be opened, by the root directory), so that no file opened later can become standard
// output and receive the runtime error report, and a write there still fails as on the closed
// descriptor (EBADF): text asked for on a closed standard output is lost, and says so.
// One poll looks at all three: a closed one is POLLNVAL.
void FillClosedStandardDescriptors() {
  pollfd standard[] = {{STDIN_FILENO, 0, 0}, {STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  const bool polled = poll(standard, 3, 0) >= 0;
  for (const pollfd& descriptor : standard) {
    if (polled ? !(descriptor.revents & POLLNVAL) : fcntl(descriptor.fd, F_GETFD) != -1 || errno != EBADF) continue;
    int opened;
    do opened = open("/dev/null", O_RDONLY | O_NOCTTY);
    while (opened < 0 && errno == EINTR);
    if (opened < 0) opened = open("/", O_RDONLY | O_DIRECTORY);
    // The lowest free descriptor is this one; anything else means it is taken after all.
    if (opened > STDERR_FILENO) close(opened);
  }
}

// A copy made setuid or setgid (real and effective ids differ) does only what its caller may: the
// caller's own ids, real, effective and saved, before anything is read from the environment or
// the disk. Where they cannot be taken the run ends at once, having touched nothing. The kernel
// marks every such start AT_SECURE, which costs a usual run no system call to look at.
void TakeCallersIds() {
  if (getauxval(AT_SECURE) == 0) return;
  const uid_t user = getuid();
  const gid_t group = getgid();
  if (user == geteuid() && group == getegid()) return;
  if (setresgid(group, group, group) == 0 && setresuid(user, user, user) == 0) return;
  constexpr char kLine[] = "cannot give up the rights of a setuid or setgid copy; nothing was done\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  _exit(5);
}

}  // namespace

void ProcessStart(int argc, char** argv) {
  TakeCallersIds();
  FillClosedStandardDescriptors();
  // A file size limit then makes a write fail with EFBIG instead of ending the process halfway.
  signal(SIGXFSZ, SIG_IGN);
  const std::string_view path = argc > 0 && argv[0] ? argv[0] : "";
  const std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t size = name.size();
  for (int i = 1; i < argc; ++i) size += (i > 1) + std::strlen(argv[i]);
  if (process.heldArguments != argumentsInPlace) delete[] process.heldArguments;
  char* const held = size <= sizeof argumentsInPlace ? argumentsInPlace : new char[size];
  char* const lineStart = std::copy(name.begin(), name.end(), held);
  char* out = lineStart;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) *out++ = ' ';
    const std::string_view argument = argv[i];
    out = std::copy(argument.begin(), argument.end(), out);
  }
  process = {.heldArguments = held,
             .programName = std::string_view(held, name.size()),
             .commandLine = std::string_view(lineStart, static_cast<std::size_t>(out - lineStart))};
}

std::string_view ProcessCommandLine() { return process.commandLine; }

std::string_view ProcessName() { return process.programName; }

const char* ProcessEnvironment(const char* name) { return getenv(name); }

bool WriteAllBytes(int descriptor, const char* bytes, std::size_t count) {
  // A pipe that nobody reads, or a terminal stopped with Ctrl-S, makes the write wait.
  if (count > 0) OpenSignalsBeforeWait();
  while (count > 0) {
    const ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

void ProcessWriteStandardOutput(const char* bytes, std::size_t count) { WriteAllBytes(STDOUT_FILENO, bytes, count); }

void ProcessWriteStandardError(const char* bytes, std::size_t count) { WriteAllBytes(STDERR_FILENO, bytes, count); }

void SetProcessExitHook(ProcessExitHook hook) { exitHook = hook; }

void ProcessExit(int exitCode) {
  if (exitHook) exitHook(exitCode);
  if (exitCode == kBrokenPipeExitCode) {
    // Ended by the signal itself, as a shell tool whose reader went away ends.
    signal(SIGPIPE, SIG_DFL);
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    raise(SIGPIPE);
  }
  _exit(exitCode);
}

bool ProcessWriteText(std::string_view text) { return WriteAllBytes(STDOUT_FILENO, text.data(), text.size()); }

// The Linux build's documentation is installed apart from the program (the manual pages).
std::string ProcessFileBesideProgram(std::string_view) { return {}; }
