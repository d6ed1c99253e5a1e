// The process on Linux: the arguments main hands over, the environment, stdout, exit.
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

std::string commandLine;
ProcessExitHook exitHook;

}  // namespace

void ProcessStart(int argc, char** argv) {
  commandLine.clear();
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
}

std::string_view ProcessCommandLine() { return commandLine; }

const char* ProcessEnvironment(const char* name) { return getenv(name); }

bool WriteAllBytes(int descriptor, const char* bytes, std::size_t count) {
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

void SetProcessExitHook(ProcessExitHook hook) { exitHook = hook; }

void ProcessExit(int exitCode) {
  if (exitHook) exitHook(exitCode);
  _exit(exitCode);
}
