// The process: its arguments and command line, its environment, its standard output and its end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The system this build runs on, for the texts that name its ways (folders, shell, documentation).
enum class HostSystem { kLinux, kWindows };
#ifdef _WIN32
inline constexpr HostSystem kHostSystem = HostSystem::kWindows;
#else
inline constexpr HostSystem kHostSystem = HostSystem::kLinux;
#endif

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

// Writes a text of the tool's own (UTF-8, lines ending in a line feed) to standard output as the
// system shows text: on Linux as it is; on Windows as UTF-16 where standard output is a console
// (WriteConsoleW: every character shows, whatever the console's code page), else in the
// console's output code page (the OEM code page where there is no console), as cmd's redirections
// and PowerShell read a program's output, with CR LF line ends. Returns false where it did not
// all go (errno says why).
bool ProcessWriteText(std::string_view text);
// On Windows the full path of the file of this name in the running program's folder (UTF-8), or
// "" where there is no such file; on Linux always "".
std::string ProcessFileBesideProgram(std::string_view name);

// Writes all of the bytes to standard output, whatever it is connected to; failures are ignored,
// since there is nowhere left to report them.
void ProcessWriteStandardOutput(const char* bytes, std::size_t count);
// The same for standard error.
void ProcessWriteStandardError(const char* bytes, std::size_t count);

// Ends the process; in-process tests set a hook instead (process_testhooks.h).
[[noreturn]] void ProcessExit(int exitCode);
// The exit code of a run whose standard output lost its reader (a pipe closed at the other end,
// as by head): on Linux the process ends by SIGPIPE itself, as shell tools end there, which a
// shell shows as 128 + 13; elsewhere it is the exit code.
inline constexpr int kBrokenPipeExitCode = 141;
