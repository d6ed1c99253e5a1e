// The switch tools' program: title box, usage screen or read-change-rewrite of one byte, status report.
#include "tools/switch/switch.h"

#include <algorithm>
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

// The usage lines as text, for --help where no terminal shows the screen: in the character set
// the screen would have used, one line each.
void WriteUsageText(const std::vector<std::string>& lines) {
  const GlyphEncoding encoding = GlyphEncodingFromEnvironment();
  std::string text;
  for (const std::string& line : lines) text.append(GlyphText(line, encoding)).append("\n");
  ProcessWriteStandardOutput(text.data(), text.size());
}

}  // namespace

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

// Why the usage screen shows: no word at all, --help, or a word the tool cannot take.
enum class UsageReason { kNoWord, kHelp, kUnknownWord };

[[noreturn]] void ShowUsageFor(const UsageScreen& usage, UsageReason reason) {
  if (reason != UsageReason::kHelp) ReportWhereNoTerminal(kUsageErrorLine.substr(1));
  if (reason == UsageReason::kNoWord) PlayAlarm();
  WriteLine("");
  SetForeground(kWhite);
  WriteLine(kUsageErrorLine);
  WriteLine("");
  const std::vector<std::string> lines = UsageLines(usage);
  for (const std::string& line : lines) WriteLine(line);
  if (reason == UsageReason::kHelp && !ConsoleReachesTerminal()) WriteUsageText(lines);
  EndProgram(reason == UsageReason::kUnknownWord ? 1 : 0);
}

}  // namespace

void ShowUsage(const UsageScreen& usage) {
  ShowUsageFor(usage, HelpRequested() ? UsageReason::kHelp : UsageReason::kNoWord);
}

void ShowUsageForUnknownWord(const UsageScreen& usage) { ShowUsageFor(usage, UsageReason::kUnknownWord); }

void StartTool(std::string_view name, std::string_view titleRow) {
  if (ReadSwitchWord() == "--VERSION") {
    const std::string line = std::string(name) + " " SW_VERSION "\n";
    ProcessWriteStandardOutput(line.data(), line.size());
    ProcessExit(0);
  }
  StartConsole();
  ClearScreen();
  RememberWorkingDirectory();
  DrawTitleBox(titleRow);
}

bool HelpRequested() { return ReadSwitchWord() == "--HELP"; }

bool UsageRequested() { return FirstCommandWord().empty() || HelpRequested(); }

void ApplySwitch(const SwitchSpec& spec) {
  const HostFileOps& file = HostFileOpsOf(spec.target);
  const std::string_view word = ReadSwitchWord();
  uint8_t& switchByte = file.record[spec.offset];
  const uint8_t before = switchByte;
  if (word == "ON") switchByte = 1;
  if (word == "OFF") switchByte = 0;

  file.open();
  file.writeRecord();
  LogSettingChange(spec.name, before, switchByte, LoggedValue::kSwitch);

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
  StartTool(spec.name, spec.titleRow);
  if (UsageRequested()) ShowUsage(SwitchUsage(spec));
  const HostFileOps& file = HostFileOpsOf(spec.target);
  file.readRecords();
  ApplySwitch(spec);
  file.close();
  SetForeground(kLightGrey);
  RestoreWorkingDirectory();
  EndProgram(0);
}
