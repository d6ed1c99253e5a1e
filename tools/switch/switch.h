// The switch tools: one shared program that turns one byte of a board record ON or OFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/hostfiles/hostfiles.h"
#include "tools/switch/help.h"

// How a setting is stored and shown: one switch byte (1 ON, 0 OFF), or a 16-bit number.
enum class SettingFormat { kSwitch, kSpeed };

// One tool's whole difference from the others: a row of the catalogue.
struct SwitchSpec {
  std::string_view name;        // the tool's name, on the usage screen
  std::string_view titleRow;    // 40 bytes, row 2 of the title box
  HostFile target;              // which file's record holds the setting
  uint16_t offset;              // where in that record
  SettingFormat format;
  std::string_view onLabel;     // status label in front of "ON!" (of a number, for kSpeed)
  std::string_view offLabel;    // status label in front of "OFF!"
  int usageIndent;              // blanks in front of the usage screen's "▲" (kSwitch only)
  std::string_view usageOffText;
  std::string_view usageOnText;
  std::string_view setting;     // what the tool sets, in a sysop's words
};

// Runs the whole program of a switch tool and ends the process.
[[noreturn]] void RunSwitchTool(const SwitchSpec& spec);

// The start every tool shares. --version is answered here (ShowVersion), with nothing drawn;
// otherwise the console starts (on the terminal where drawn, else nowhere) and is cleared, the
// working directory is remembered and the tool's title box drawn.
void StartTool(std::string_view name, std::string_view titleRow, bool drawn = true);
// True where the tool shows its usage screen instead of doing its job: no word.
bool UsageRequested();

// The exit code of a run whose standard output did not take what it was given (a full disk,
// /dev/full, a closed standard output): DOS's "write fault".
inline constexpr int kWriteFaultExitCode = 29;
// Writes the text to standard output as the system shows text (ProcessWriteText) and checks that
// it went, also at the end (a file system that reports a failed write only when the file is
// closed); where it did not, says
// "NAME: write error: REASON" on standard error and ends the process with kWriteFaultExitCode.
// Where the reader went away (EPIPE) the run ends quietly with kBrokenPipeExitCode.
void WriteStandardOutput(std::string_view text);
// The same check for a write already made: where it failed (written false, errno saying why) or
// the end reports a failure, the write error and kWriteFaultExitCode.
void EndUnlessWritten(bool written);

// The usage screen every tool shares, below the title box: row 6 empty, this line on row 7, an
// empty row, then the usage lines.
inline constexpr std::string_view kUsageErrorLine = " Error!! Incorrect or No Commandline Parameters Specified!";
// One tool's usage screen: its name, the lines between the name line and the closing line, and
// the blanks in front of the closing line.
struct UsageScreen {
  std::string_view name;
  std::vector<std::string> bodyLines;
  int closingIndent;
};
UsageScreen SwitchUsage(const SwitchSpec& spec);
// The usage lines, from "Usage:" on row 9 down to the closing line.
std::vector<std::string> UsageLines(const UsageScreen& usage);

// Shows the usage screen for a missing word and ends the process with exit code 0: the alarm
// first and, where no terminal shows the screen, the error on standard error.
[[noreturn]] void ShowUsage(const UsageScreen& usage);
// The usage screen for a word the tool cannot take: no alarm, the error on standard error where
// no terminal shows the screen, exit code 1.
[[noreturn]] void ShowUsageForUnknownWord(const UsageScreen& usage);

// The first word of the command line as typed (at most 255 bytes); empty where there is none.
std::string_view FirstCommandWord();
// The command word of a switch tool: the first word with a to z upper-cased.
std::string_view ReadSwitchWord();

// Stores the word's value, rewrites the target record and shows the status report; the
// rewritten file stays open. A word that is neither ON nor OFF is said on standard error where
// no terminal shows the screen.
void ApplySwitch(const SwitchSpec& spec);
// A switch tool's help.
ToolHelp SwitchHelp(const SwitchSpec& spec);
