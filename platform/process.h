// The process: its command line as one text, its environment, its standard output and its end.
#pragma once

#include <cstddef>
#include <string_view>

// The arguments the tool was started with, joined with single blanks, as a DOS program sees its
// command line. Linux hands them over already split; joining them lets one splitting rule serve.
std::string_view ProcessCommandLine();
void SetProcessCommandLine(std::string_view text);  // for in-process tests

// The value of an environment variable, or nullptr where it is unset.
const char* ProcessEnvironment(const char* name);

// Writes all of the bytes to standard output, whatever it is connected to; failures are ignored,
// since there is nowhere left to report them.
void ProcessWriteStandardOutput(const char* bytes, std::size_t count);

// Ends the process. A hook set for in-process tests is called instead; it must not return
// (it throws), so that "never returns" holds in the tests too.
[[noreturn]] void ProcessExit(int exitCode);
using ProcessExitHook = void (*)(int exitCode);
void SetProcessExitHook(ProcessExitHook hook);
