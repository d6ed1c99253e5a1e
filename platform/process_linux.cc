// The process on Linux: the command line as glibc hands it to initialisers, the environment, stdout, exit.
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

int argumentCount;
char** arguments;
std::string commandLine;
bool commandLineJoined;
ProcessExitHook exitHook;

// glibc calls the functions of .init_array with the program's arguments before main, which lets
// every tool's entry point stay a single call, as a DOS program reads its command line from the PSP.
void CaptureArguments(int argc, char** argv, char**) {
  argumentCount = argc;
  arguments = argv;
}
__attribute__((section(".init_array"), used)) void (*captureArguments)(int, char**, char**) =
    CaptureArguments;

}  // namespace

std::string_view ProcessCommandLine() {
  if (!commandLineJoined) {
    for (int i = 1; i < argumentCount; ++i) {
      if (i > 1) commandLine += ' ';
      commandLine += arguments[i];
    }
    commandLineJoined = true;
  }
  return commandLine;
}

void SetProcessCommandLine(std::string_view text) {
  commandLine = text;
  commandLineJoined = true;
}

const char* ProcessEnvironment(const char* name) { return getenv(name); }

void ProcessWriteStandardOutput(const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

void SetProcessExitHook(ProcessExitHook hook) { exitHook = hook; }

void ProcessExit(int exitCode) {
  if (exitHook) exitHook(exitCode);
  _exit(exitCode);
}
