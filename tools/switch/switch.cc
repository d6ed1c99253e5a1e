// The switch tools' program: title box, usage screen or read-change-rewrite of one byte, status report.
#include "tools/switch/switch.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/dosfs/dospath.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "platform/syslog.h"

namespace {

constexpr std::size_t kWordLimit = 255;

// Words are separated by runs of bytes 0 to 32; there is no quoting.
bool IsSeparator(char byte) { return static_cast<unsigned char>(byte) <= 32; }

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// A reader that went away (head, a closed pipe) wanted no more: the run ends quietly, as shell
// tools end there.
[[noreturn]] void EndWithWriteError(int error) {
  if (error == EPIPE) EndProgram(kBrokenPipeExitCode);
  ReportWhereNoTerminal(std::string("write error: ") + std::strerror(error));
  EndProgram(kWriteFaultExitCode);
}

}  // namespace

void WriteStandardOutput(std::string_view text) {
  errno = 0;
  EndUnlessWritten(ProcessWriteText(text));
}

void EndUnlessWritten(bool written) {
  if (!written) EndWithWriteError(errno ? errno : EIO);
  // Closing a copy makes a file system that writes back late (NFS) report what it could not write.
  const int copy = dup(STDOUT_FILENO);
  if (copy >= 0 && close(copy) != 0 && errno != EINTR) EndWithWriteError(errno);
}

std::string_view FirstCommandWord() {
  const std::string_view line = ProcessCommandLine();
  std::size_t start = 0;
  while (start < line.size() && IsSeparator(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !IsSeparator(line[end])) ++end;
  return line.substr(start, std::min(end - start, kWordLimit));
}

std::string_view ReadSwitchWord() {
  static char upperCased[kWordLimit];
  const std::string_view word = FirstCommandWord();
  for (std::size_t i = 0; i < word.size(); ++i) upperCased[i] = UpperAscii(word[i]);
  return {upperCased, word.size()};
}

UsageScreen SwitchUsage(const SwitchSpec& spec) {
  const int indent = spec.usageIndent;
  return {spec.name,
          {
              Blanks(indent) + std::string("▲"_cp437),
              Blanks(indent) + std::string("└──────┬─: \"OFF\" "_cp437) + std::string(spec.usageOffText),
              Blanks(indent + 7) + std::string("└─:  \"ON\" "_cp437) + std::string(spec.usageOnText),
          },
          indent + 11};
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

[[noreturn]] void ShowUsageFor(const UsageScreen& usage, UsageReason reason) {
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

void ShowUsage(const UsageScreen& usage) { ShowUsageFor(usage, UsageReason::kNoWord); }

void ShowUsageForUnknownWord(const UsageScreen& usage) { ShowUsageFor(usage, UsageReason::kUnknownWord); }

void StartTool(std::string_view name, std::string_view titleRow, bool drawn) {
  if (VersionRequested()) ShowVersion(name);
  if (drawn)
    StartConsole();
  else
    StartConsoleWithoutTerminal();
  ClearScreen();
  DrawTitleBox(titleRow);
}

bool UsageRequested() { return FirstCommandWord().empty(); }

ToolHelp SwitchHelp(const SwitchSpec& spec) {
  const bool system = spec.target == HostFile::kSystem;
  const std::string where = "byte " + std::to_string(spec.offset) + " of record 0 of " +
                            (system ? "SFSYSTEM.DAT, in the directory that SFNODE.DAT names" : "SFNODE.DAT");
  return {spec.name,
          "ON|OFF",
          "Switch one setting of a Spitfire board node, the " + std::string(spec.setting) + ", ON or OFF: " + where +
              (system ? "" : ", in the directory that SFPATH names") + ". The screen then shows the setting.",
          {{"ON, OFF", "stores 1 or 0 (in any letter case) and shows it"},
           {"other", "changes nothing (said on standard error where no terminal shows the screen)"},
           {"no word", "sounds the alarm and shows the usage screen"}},
          {"ON", "OFF"},
          true,
          system ? "SFNODE.DAT or SFSYSTEM.DAT" : "SFNODE.DAT"};
}

void ApplySwitch(const SwitchSpec& spec) {
  const std::string_view word = ReadSwitchWord();
  uint8_t& switchByte = RecordOf(spec.target)[spec.offset];
  const uint8_t before = switchByte;
  if (word == "ON") switchByte = 1;
  if (word == "OFF") switchByte = 0;
  // The run goes on as with any word; a script is told where no screen says it.
  if (word != "ON" && word != "OFF")
    ReportWhereNoTerminal("\"" + std::string(FirstCommandWord()) + "\" is neither ON nor OFF; nothing was changed");

  WriteFieldFlushAndClose(spec.target, {spec.offset, 1});
  LogSettingChange(spec.name, WrittenFileLogName, before, switchByte, LoggedValue::kSwitch);

  MoveCursor(2, 6);
  WriteText("■ Status Report ■"_cp437);
  SetForeground(kLightGreen);
  MoveCursor(2, 8);
  if (switchByte == 1) {
    WriteText(spec.onLabel);
    SetForeground(kWhite);
    WriteText("ON!");
  }
  if (switchByte == 0) {
    WriteText(spec.offLabel);
    SetForeground(kWhite);
    WriteText("OFF!");
  }
}

void RunSwitchTool(const SwitchSpec& spec) {
  if (HelpRequested()) ShowHelp(SwitchHelp(spec));
  StartTool(spec.name, spec.titleRow);
  if (UsageRequested()) ShowUsage(SwitchUsage(spec));
  ReadRecordsLockedForChange(spec.target);
  ApplySwitch(spec);
  SetForeground(kLightGrey);
  EndProgram(0);
}
