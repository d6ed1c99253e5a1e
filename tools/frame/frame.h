// The frame every tool shares: its command line, its start, the usage screen, the status heading and standard output's checks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/console/cp437.h"
#include "tools/frame/help.h"

// What the first word of the command line asks for: the help, the version, nothing (no word), or
// the tool's own job.
enum class ToolRequest { kHelp, kVersion, kNoWord, kWord };

// The command line as a tool reads it, once, at its start.
struct CommandLine {
  std::string_view word;  // the first word as typed (at most 255 bytes); empty where there is none
  ToolRequest request;
};
// Words are separated by runs of bytes 0 to 32; there is no quoting.
CommandLine ReadCommandLine();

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
// The usage lines, from "Usage:" on row 9 down to the closing line.
std::vector<std::string> UsageLines(const UsageScreen& usage);

// Shows the usage screen for a missing word and ends the process with exit code 0: the alarm
// first and, where no terminal shows the screen, the error on standard error.
[[noreturn]] void EndWithUsage(const UsageScreen& usage);
// The usage screen for a word the tool cannot take: no alarm, the error on standard error where
// no terminal shows the screen, exit code 1.
[[noreturn]] void EndWithUsageForUnknownWord(const UsageScreen& usage);

// Answers --help (with the help that helpOfTool builds) and --version and ends the process;
// nothing is drawn, sounded, read or written. Otherwise hands back the command line.
template <class HelpOfTool>
CommandLine AnswerHelpOrVersion(std::string_view name, HelpOfTool helpOfTool) {
  const CommandLine commandLine = ReadCommandLine();
  if (commandLine.request == ToolRequest::kHelp) EndWithHelp(helpOfTool());
  if (commandLine.request == ToolRequest::kVersion) EndWithVersion(name);
  return commandLine;
}

// The start every tool shares once --help and --version are answered: the console starts (on the
// terminal, or where drawnOnlyOnItsTerminal nowhere unless standard output is the controlling
// terminal) and is cleared, the working directory is remembered and the tool's title box drawn.
void StartTool(std::string_view titleRow, bool drawnOnlyOnItsTerminal);

// What a tool is to the run every tool makes.
struct ToolFace {
  std::string_view name;
  std::string_view titleRow;     // row 2 of the title box
  bool needsWord;                // no word: the alarm, the usage screen and exit code 0
  bool drawnOnlyOnItsTerminal;   // no screen unless standard output is the controlling terminal
};

// Ends the run of a tool that did its job: the colour put back for the shell, exit code 0.
[[noreturn]] void EndToolRun();

// The run every tool makes: --help (helpOfTool's) and --version answered, the start, the usage
// screen (usageOfTool's) where the tool needs a word and got none, then the tool's job with the
// first word of the command line, and the end.
template <class HelpOfTool, class UsageOfTool, class Job>
[[noreturn]] void RunTool(const ToolFace& face, HelpOfTool helpOfTool, UsageOfTool usageOfTool, Job job) {
  const CommandLine commandLine = AnswerHelpOrVersion(face.name, helpOfTool);
  StartTool(face.titleRow, face.drawnOnlyOnItsTerminal);
  if (face.needsWord && commandLine.request == ToolRequest::kNoWord) EndWithUsage(usageOfTool());
  job(commandLine.word);
  EndToolRun();
}

// The heading of every status report, on row 6 from column 2.
inline constexpr std::string_view kStatusHeading = "■ Status Report ■"_cp437;
inline constexpr int kStatusHeadingColumn = 2;
inline constexpr int kStatusHeadingRow = 6;
// Writes the heading in the colour at hand.
void WriteStatusHeading();
// The status report of one setting: the heading, then on row 8 from column 2 the label in light
// green and the value in white; an empty value (a switch byte that is neither 1 nor 0) leaves
// row 8 empty.
void WriteStatusReport(std::string_view label, std::string_view value);

// Writes the text to standard output as the system shows text (ProcessWriteText) and checks that
// it went, also at the end (a file system that reports a failed write only when the file is
// closed); where it did not, the run ends there with EndWithWriteError (lib/exits).
void WriteStandardOutput(std::string_view text);
// The same check for a write already made: where it failed (written false, errno saying why) or
// the end reports a failure, EndWithWriteError.
void EndUnlessWritten(bool written);
