// Test harness: runs a tool with no terminal, as cron would, with closed descriptors, limits or a start gate.
//
// The child gets a session of its own (no controlling terminal, so nothing is drawn), standard
// input on /dev/null and standard output and error on pipes, unless they are to be closed. Several
// children may be started at once and released together through a gate (one byte each). Every run is bounded in
// time: a child that does not end is killed and the run says so.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace toolrun {

struct ToolOptions {
  std::vector<std::string> argv;         // argv[0] is the path of the executable
  std::vector<std::string> environment;  // "NAME=value"; the child gets exactly these
  std::string workingDirectory;          // where the child starts; the caller's where empty
  bool closeStandardDescriptors = false; // descriptors 0, 1 and 2 closed instead
  std::string stdoutFile;                // standard output appended to this file instead
  long long fileSizeLimit = -1;          // RLIMIT_FSIZE in bytes; -1: the caller's
  int gate = -1;                         // a pipe's read end: the child takes one byte from it first
  int timeoutMs = 30000;                 // then the child is killed (SIGKILL) and timedOut is set
};

struct ToolRun {
  bool exited = false;  // ended by exit(): exitCode holds the code
  int exitCode = -1;
  int termSignal = 0;   // the signal that ended it, or 0
  bool timedOut = false;
  std::string stdoutBytes;
  std::string stderrBytes;
};

struct RunningTool {
  pid_t pid = -1;
  int stdoutPipe = -1;
  int stderrPipe = -1;
  int timeoutMs = 0;
};

RunningTool StartTool(const ToolOptions& options);
// Reads the child's output to its end and waits for it.
ToolRun FinishTool(RunningTool& tool);
ToolRun RunTool(const ToolOptions& options);

// The run for a failure message: how it ended and what it wrote.
std::string DescribeToolRun(const ToolRun& run);

}  // namespace toolrun
