// Runs a tool with no terminal in a session of its own; output through pipes, a time bound, a start gate.
#include "testing/toolrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace toolrun {

namespace {

// Counts from an arbitrary start, so only differences mean anything; setting the system's clock
// does not move a deadline built on it.
long long MonotonicMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void BecomeTool(const ToolOptions& options, int out[2], int err[2], char** argv, char** environment) {
  // A freshly forked child leads no process group, so setsid can succeed and leave it without a
  // controlling terminal.
  setsid();
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  if (options.closeStandardDescriptors) {
    close(out[1]);
    close(err[1]);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) close(descriptor);
  } else {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    // There is no O_CREAT, so the file must already exist. With a file given, the stdout pipe just
    // reaches its end at exec and stdoutBytes stays empty.
    dup2(options.stdoutFile.empty() ? out[1] : open(options.stdoutFile.c_str(), O_WRONLY | O_APPEND), 1);
    dup2(err[1], 2);
  }
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The gate comes after all other setup, so a released child goes straight to execve. End of file
  // releases it too; only an interrupted read is repeated.
  if (options.gate >= 0) {
    char byte;
    while (read(options.gate, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  execve(argv[0], argv, environment);
  // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would run
  // and flush a second time. Code 127 means the exec failed, 126 above the change of directory.
  _exit(127);
}

// The pointers lead into the strings themselves, so texts must outlive the result and stay
// unchanged. The closing null is the end mark execve needs.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunningTool StartTool(const ToolOptions& options) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return {};
  // Both arrays are built before the fork, because allocating memory in the child is not
  // async-signal-safe.
  std::vector<char*> argv = Pointers(options.argv);
  std::vector<char*> environment = Pointers(options.environment);
  const pid_t pid = fork();
  if (pid == 0) BecomeTool(options, out, err, argv.data(), environment.data());
  // While the parent held a write end, its reads would never see end of file and FinishTool would
  // wait until the deadline.
  close(out[1]);
  close(err[1]);
  return {pid, out[0], err[0], options.timeoutMs};
}

// Both pipes are drained in one loop, since a tool blocked on a full pipe would never finish if
// the other were read to its end first. The time bound starts here, not in StartTool.
ToolRun FinishTool(RunningTool& tool) {
  ToolRun run;
  if (tool.pid < 0) return run;
  const long long deadline = MonotonicMs() + tool.timeoutMs;
  pollfd pipes[2] = {{tool.stdoutPipe, POLLIN, 0}, {tool.stderrPipe, POLLIN, 0}};
  std::string* sinks[2] = {&run.stdoutBytes, &run.stderrBytes};
  while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
    const long long left = deadline - MonotonicMs();
    // Leaving at zero also keeps the poll timeout positive; a negative one would wait without
    // limit.
    if (left <= 0) {
      kill(tool.pid, SIGKILL);
      run.timedOut = true;
      break;
    }
    if (poll(pipes, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(pipes[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        close(pipes[i].fd);
        // poll ignores negative descriptors and reports no events for them, so the loop goes on
        // with the other pipe alone.
        pipes[i].fd = -1;
      }
    }
  }
  for (const pollfd& open : pipes)
    if (open.fd >= 0) close(open.fd);
  int status = 0;
  while (waitpid(tool.pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exited = WIFEXITED(status);
  run.exitCode = run.exited ? WEXITSTATUS(status) : -1;
  run.termSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A second call with the same tool now returns an empty run instead of touching closed
  // descriptors or a reused pid.
  tool.pid = -1;
  return run;
}

ToolRun RunTool(const ToolOptions& options) {
  RunningTool tool = StartTool(options);
  return FinishTool(tool);
}

// A run that never started has neither exit code nor signal and reads "signal 0".
std::string DescribeToolRun(const ToolRun& run) {
  std::string text = run.timedOut ? "timed out; " : "";
  text += run.exited ? "exit code " + std::to_string(run.exitCode) : "signal " + std::to_string(run.termSignal);
  text += "; stdout \"" + run.stdoutBytes + "\"; stderr \"" + run.stderrBytes + "\"";
  return text;
}

}  // namespace toolrun
