// The ends of a run that fails and the lines that tell of them: the missing-file screen, the runtime error report, the write error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Where a guarded step failed, shown in the runtime error report as SSSS:OOOO. Console output
// never fails (a lost terminal loses only the drawing), so it has no location of its own.
enum class ErrorLocation : uint32_t {
  kNodeDirectoryChange = 0x00010010,
  kNodeRead = 0x00010020,
  kNodeWrite = 0x00010030,
  kSystemRead = 0x00010040,
  kSystemWrite = 0x00010050,
  kNodeLock = 0x00010070,    // waiting for the lock on record 0 of SFNODE.DAT
  kSystemLock = 0x00010080,  // waiting for the lock on record 0 of SFSYSTEM.DAT
};

// Where the drawing reaches no terminal (cron, a job in the background), writes "TOOL: message"
// as one line to standard error, so that what the screen would have said is not lost; with a
// terminal it does nothing. The message is written as EscapeForReaders (base/escape.h) gives it.
void ReportWhereNoTerminal(std::string_view message);

// The missing-file screen of the board file so named ("SFNODE.DAT") and exit code 255. Where what
// was tried is known (triedAndWhy, "NAME: why"), the line that says it goes to standard error
// where no terminal shows the screen, and below the drawing where one does.
[[noreturn]] void HaltMissingFile(std::string_view boardFileName, std::string_view triedAndWhy);

// The runtime error report and its exit code; where no terminal shows the screen, the line on
// standard error says what failed and why ("TOOL: explanation (runtime error NNN)").
[[noreturn]] void HaltRuntimeError(int errorNumber, ErrorLocation location, std::string_view explanation = {});
// "Runtime error NNN at SSSS:OOOO.\r\n" into out (at least 40 bytes); returns its length.
std::size_t FormatRuntimeErrorReport(int errorNumber, ErrorLocation location, char* out);

// As a wait for another program's lock begins: the screen so far goes to the terminal, so that it
// shows while the tool waits, and a break already asked for ends the run ("^C", exit code 255).
void EndOnBreakBeforeWait();

// The exit code of a run whose standard output did not take what it was given (a full disk,
// /dev/full, a closed standard output): DOS's "write fault".
inline constexpr int kWriteFaultExitCode = 29;
// The end of a run whose standard output failed with the errno value error: "NAME: write error:
// REASON" on standard error and kWriteFaultExitCode; where the reader went away (EPIPE), quietly
// with kBrokenPipeExitCode.
[[noreturn]] void EndWithWriteError(int error);
