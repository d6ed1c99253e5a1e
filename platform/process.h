// The process: its arguments and command line, its environment, its standard output and its end.
#pragma once

#include <cstddef>
#include <string_view>

// Hands the process its arguments as main received them; every tool's main calls it first, and
// the in-process tests call it the same way with arguments of their own. Before anything else
// it opens /dev/null on standard input, output and error where they came closed, and ignores
// SIGXFSZ, so that a file size limit fails a write instead of ending the process during it.
void ProcessStart(int argc, char** argv);

// The arguments after the program's name, joined with single blanks, as a DOS program sees its
// command line. Linux hands them over already split; joining them lets one splitting rule serve.
std::string_view ProcessCommandLine();
// The name the program was started under, without its directory (swcolr through the lower-case
// link, SWCOLR otherwise), for the lines it writes to standard error.
std::string_view ProcessName();

// The value of an environment variable, or nullptr where it is unset.
const char* ProcessEnvironment(const char* name);

// Writes all of the bytes to the descriptor, going on after interruptions and partial writes;
// returns false where the descriptor takes no more (a hung-up terminal, a closed pipe). The write
// may wait, so the signals held while nothing waits act from here on (signals.h).
bool WriteAllBytes(int descriptor, const char* bytes, std::size_t count);

// Writes all of the bytes to standard output, whatever it is connected to; failures are ignored,
// since there is nowhere left to report them.
void ProcessWriteStandardOutput(const char* bytes, std::size_t count);
// The same for standard error.
void ProcessWriteStandardError(const char* bytes, std::size_t count);

// Ends the process. A hook set for in-process tests is called instead; it must not return
// (it throws), so that "never returns" holds in the tests too.
[[noreturn]] void ProcessExit(int exitCode);
using ProcessExitHook = void (*)(int exitCode);
void SetProcessExitHook(ProcessExitHook hook);
