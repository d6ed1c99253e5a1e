// The switch tools' program: title box, usage screen or read-change-rewrite of one byte, status report.
#include "tools/switch/switch.h"

#include <algorithm>
#include <string>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kWordLimit = 255;

// Words are separated by runs of bytes 0 to 32; there is no quoting.
bool IsSeparator(char byte) { return static_cast<unsigned char>(byte) <= 32; }

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

[[noreturn]] void ShowSwitchUsage(const SwitchSpec& spec) {
  const int indent = spec.usageIndent;
  const std::string arrow = Blanks(indent) + std::string("▲"_cp437);
  const std::string offLine = Blanks(indent) + std::string("└──────┬─: \"OFF\" "_cp437) + std::string(spec.usageOffText);
  const std::string onLine = Blanks(indent + 7) + std::string("└─:  \"ON\" "_cp437) + std::string(spec.usageOnText);
  ShowUsage(spec.name, {arrow, offLine, onLine}, indent + 11);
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
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char byte = word[i];
    upperCased[i] = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : byte;
  }
  return {upperCased, word.size()};
}

void ShowUsage(std::string_view name, std::initializer_list<std::string_view> bodyLines, int closingIndent) {
  PlayAlarm();
  WriteLine("");
  SetForeground(kWhite);
  WriteLine(" Error!! Incorrect or No Commandline Parameters Specified!");
  WriteLine("");
  WriteLine("Usage:");
  WriteLine("");
  WriteLine(std::string(name) + " [switch]");
  for (std::string_view line : bodyLines) WriteLine(line);
  WriteLine("");
  WriteLine(Blanks(closingIndent) + "Do Not Include The [] Or \" !! <Grin>");
  EndProgram(0);
}

void ApplySwitch(const SwitchSpec& spec) {
  const HostFileOps& file = HostFileOpsOf(spec.target);
  const std::string_view word = ReadSwitchWord();
  uint8_t& switchByte = file.record[spec.offset];
  if (word == "ON") switchByte = 1;
  if (word == "OFF") switchByte = 0;

  file.open();
  file.writeRecord();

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
  StartConsole();
  ClearScreen();
  RememberWorkingDirectory();
  DrawTitleBox(spec.titleRow);
  if (FirstCommandWord().empty()) ShowSwitchUsage(spec);
  const HostFileOps& file = HostFileOpsOf(spec.target);
  file.readRecords();
  ApplySwitch(spec);
  file.close();
  SetForeground(kLightGrey);
  RestoreWorkingDirectory();
  EndProgram(0);
}
