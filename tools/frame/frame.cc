// The frame every tool shares: the command line read once, the start, the usage screen and the checks of standard output.
#include "tools/frame/frame.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "lib/console/console.h"
#include "lib/exits/exits.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

// A longer first word is cut, not refused: of 300 bytes the first 255 are kept, and the rest is
// dropped rather than read as another word.
constexpr std::size_t kWordLimit = 255;

// The cast matters where char is signed: bytes 128 to 255 would otherwise be negative, count as
// separators and split a word at an accented letter.
bool IsSeparator(char byte) { return static_cast<unsigned char>(byte) <= 32; }

// The result is a view into the line, not a copy. A line of separators alone leaves start and end
// at its size, which gives an empty word.
std::string_view FirstWordOf(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && IsSeparator(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  return line.substr(start, std::min(end - start, kWordLimit));
}

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

}  // namespace

// The word is valid only as long as the text that ProcessCommandLine hands out. Options are
// recognised by the first word alone, so "ON --help" is an ordinary word.
CommandLine ReadCommandLine() {
  const std::string_view word = FirstWordOf(ProcessCommandLine());
  if (IsHelpWord(word)) return {word, ToolRequest::kHelp};
  if (EqualIgnoringCase(word, "--version")) return {word, ToolRequest::kVersion};
  return {word, word.empty() ? ToolRequest::kNoWord : ToolRequest::kWord};
}

void StartTool(std::string_view titleRow, bool drawnOnlyOnItsTerminal) {
  if (!drawnOnlyOnItsTerminal || StandardOutputIsControllingTerminal())
    StartConsole();
  else
    StartConsoleWithoutTerminal();
  ClearScreen();
  DrawTitleBox(titleRow);
}

void WriteStatusHeading() {
  MoveCursor(kStatusHeadingColumn, kStatusHeadingRow);
  WriteText(kStatusHeading);
}

void WriteStatusReport(std::string_view label, std::string_view value) {
  WriteStatusHeading();
  SetForeground(kLightGreen);
  MoveCursor(kStatusHeadingColumn, kStatusHeadingRow + 2);
  // The cursor is already on row 8 and the colour light green when an empty value returns here;
  // EndToolRun sets the colour again afterwards.
  if (value.empty()) return;
  WriteText(label);
  SetForeground(kWhite);
  WriteText(value);
}

void EndToolRun() {
  SetForeground(kLightGrey);
  EndProgram(0);
}

void WriteStandardOutput(std::string_view text) {
  // EndUnlessWritten reads errno after a failure, so a value left by an earlier call must not pass
  // for the reason of this one.
  errno = 0;
  EndUnlessWritten(ProcessWriteText(text));
}

void EndUnlessWritten(bool written) {
  // A failed write that left errno at 0 is reported as EIO, so that the error never carries the
  // number 0.
  if (!written) EndWithWriteError(errno ? errno : EIO);
  // Closing a copy makes a file system that writes back late (NFS) report what it could not write.
  const int copy = dup(STDOUT_FILENO);
  // Only the copy is closed, so standard output stays usable. Where dup gives no copy this check
  // is skipped, and an interrupted close does not count as a failed write.
  if (copy >= 0 && close(copy) != 0 && errno != EINTR) EndWithWriteError(errno);
}

std::vector<std::string> UsageLines(const UsageScreen& usage) {
  std::vector<std::string> lines = {"Usage:", "", std::string(usage.name) + " [switch]"};
  lines.insert(lines.end(), usage.bodyLines.begin(), usage.bodyLines.end());
  lines.push_back("");
  lines.push_back(Blanks(usage.closingIndent) + "Do Not Include The [] Or \" !! <Grin>");
  return lines;
}

namespace {

// Why the usage screen shows: no word at all, or a word the tool cannot take.
enum class UsageReason { kNoWord, kUnknownWord };

[[noreturn]] void EndWithUsageFor(const UsageScreen& usage, UsageReason reason) {
  // The first character of the line is a blank that only indents it on the screen; standard error
  // gets the text from "Error!!" on.
  ReportWhereNoTerminal(kUsageErrorLine.substr(1));
  if (reason == UsageReason::kNoWord) PlayAlarm();
  WriteLine("");
  SetForeground(kWhite);
  WriteLine(kUsageErrorLine);
  WriteLine("");
  for (const std::string& line : UsageLines(usage)) WriteLine(line);
  EndProgram(reason == UsageReason::kUnknownWord ? 1 : 0);
}

}  // namespace

void EndWithUsage(const UsageScreen& usage) { EndWithUsageFor(usage, UsageReason::kNoWord); }

void EndWithUsageForUnknownWord(const UsageScreen& usage) { EndWithUsageFor(usage, UsageReason::kUnknownWord); }
