// The ends of a run that fails: the missing-file screen, the runtime error report, the write error, each with its line on standard error.
#include "lib/exits/exits.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "base/escape.h"
#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "platform/process.h"

namespace {

// A failure's line goes to standard error unless the terminal that shows the screen is standard
// error too (a file, a pipe, a task's hidden console get it as cron does); returned for the screen.
std::string ReportFailure(std::string_view message) {
  std::string line = EscapeForReaders(std::string(ProcessName()) + ": " + std::string(message));
  if (!ConsoleReachesTerminal() || !StandardErrorReachesTerminal()) {
    const std::string written = line + '\n';
    ProcessWriteStandardError(written.data(), written.size());
  }
  return line;
}

// Where a terminal shows the screen, the failure's line stands below the drawing, where the
// operator looks; the drawing above it stays as it is.
void ShowBelowDrawing(std::string_view line) {
  if (ConsoleReachesTerminal()) WriteNoteLine(line);
}

void WriteHexDigits(uint32_t value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
}

}  // namespace

void HaltMissingFile(std::string_view boardFileName, std::string_view triedAndWhy) {
  const std::string notFound = " " + std::string(boardFileName) + " Was Not Found!";
  std::string message = notFound.substr(1);
  if (!triedAndWhy.empty()) message += " (" + std::string(triedAndWhy) + ")";
  const std::string reason = ReportFailure(message);
  ClearScreen();
  SetForeground(kWhite);
  SetBackground(kBlack);
  WriteLine("");
  WriteLine("");
  WriteText("■"_cp437);
  WriteText(notFound);
  WriteLine("");
  WriteText("■"_cp437);
  WriteText(" Halting!!!");
  WriteText("\a");
  WriteLine("");
  if (!triedAndWhy.empty()) ShowBelowDrawing(reason);
  EndProgram(255);
}

void ReportWhereNoTerminal(std::string_view message) {
  if (ConsoleReachesTerminal()) return;
  std::string line = EscapeForReaders(std::string(ProcessName()) + ": " + std::string(message));
  line += '\n';
  ProcessWriteStandardError(line.data(), line.size());
}

std::size_t FormatRuntimeErrorReport(int errorNumber, ErrorLocation location, char* out) {
  constexpr std::string_view kHead = "Runtime error ";
  std::size_t length = kHead.copy(out, kHead.size());
  for (int divisor : {100, 10, 1}) out[length++] = static_cast<char>('0' + errorNumber / divisor % 10);
  length += std::string_view(" at ").copy(out + length, 4);
  const auto where = static_cast<uint32_t>(location);
  WriteHexDigits(where >> 16, 4, out + length);
  out[length + 4] = ':';
  WriteHexDigits(where & 0xFFFF, 4, out + length + 5);
  length += 9;
  length += std::string_view(".\r\n").copy(out + length, 3);
  return length;
}

void HaltRuntimeError(int errorNumber, ErrorLocation location, std::string_view explanation) {
  ActOnBreakRequest();  // a break that is due takes the report's place
  char report[40];
  std::string reason;
  if (!explanation.empty()) {
    const std::size_t length = FormatRuntimeErrorReport(errorNumber, location, report);
    reason = ReportFailure(std::string(explanation) + " (" + std::string(report, length - 3) + ")");
  }
  PrepareStandardOutputLine();
  ProcessWriteStandardOutput(report, FormatRuntimeErrorReport(errorNumber, location, report));
  NoteStandardOutputLine();
  if (!reason.empty()) ShowBelowDrawing(reason);
  EndProgram(errorNumber);
}

void EndOnBreakBeforeWait() { ActOnBreakBeforeWait(); }

// A reader that went away (head, a closed pipe) wanted no more: the run ends quietly, as shell
// tools end there.
void EndWithWriteError(int error) {
  if (error == EPIPE) EndProgram(kBrokenPipeExitCode);
  ReportWhereNoTerminal(std::string("write error: ") + std::strerror(error));
  EndProgram(kWriteFaultExitCode);
}
