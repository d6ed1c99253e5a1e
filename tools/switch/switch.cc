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

[[noreturn]] void EndWithWriteError(int error) {
  ReportWhereNoTerminal(std::string("write error: ") + std::strerror(error));
  EndProgram(kWriteFaultExitCode);
}

// What every tool reads besides its word, for --help.
constexpr std::string_view kHelpEnvironment =
    "Environment:\n"
    "  SFPATH     the directory of SFNODE.DAT; unset or empty: the current directory\n"
    "  SWDRIVES   DOS drives as Linux directories, as in 'C=/home/sysop/dosbox/c'\n"
    "  NO_COLOR   set and not empty: no colours\n"
    "  COLORTERM  truecolor or 24bit: the exact CGA palette as 24-bit colour\n"
    "  TERM       dumb, empty or unset: the final screen as plain text rows\n"
    "  LC_ALL, LC_CTYPE, LANG\n"
    "             the first one set: a CP437 charset gets code page 437 bytes,\n"
    "             any other UTF-8\n";

// A paragraph broken at blanks into lines of at most 79 columns, each ending in a line feed.
std::string Wrapped(std::string_view paragraph) {
  constexpr std::size_t kWidth = 79;
  std::string text;
  std::size_t lineStart = 0;
  while (!paragraph.empty()) {
    const std::size_t blank = paragraph.find(' ');
    const std::string_view word = paragraph.substr(0, blank);
    paragraph.remove_prefix(blank == std::string_view::npos ? paragraph.size() : blank + 1);
    if (text.size() > lineStart && text.size() - lineStart + 1 + word.size() > kWidth) {
      text += '\n';
      lineStart = text.size();
    } else if (text.size() > lineStart) {
      text += ' ';
    }
    text += word;
  }
  return text + "\n";
}

}  // namespace

void WriteStandardOutput(std::string_view text) {
  errno = 0;
  if (!WriteAllBytes(STDOUT_FILENO, text.data(), text.size())) EndWithWriteError(errno ? errno : EIO);
  // Closing a copy makes a file system that writes back late (NFS) report what it could not write.
  const int copy = dup(STDOUT_FILENO);
  if (copy >= 0 && close(copy) != 0 && errno != EINTR) EndWithWriteError(errno);
}

std::string SettingToolExitCodes(std::string_view files) {
  return "  0    the status report (whatever the word), the usage screen, --version\n"
         "  255  " + std::string(files) + " cannot be opened (the missing-file screen),\n"
         "       or Ctrl-C\n"
         "  29   standard output could not be written (--help, --version)\n"
         "  3 to 162\n"
         "       a step failed; the runtime error report on standard output tells which\n";
}

void ShowHelp(const ToolHelp& help, const UsageScreen& usage) {
  const std::string name(help.name);
  std::string text = name + " - " + help.purpose + "\n\n";
  text += "Usage: " + name + " " + std::string(help.word) + "\n";
  text += "       " + name + " --help | --version\n\n";
  // The usage screen's own lines, below its "Usage:" and the empty line after it.
  const std::vector<std::string> lines = UsageLines(usage);
  const GlyphEncoding encoding = GlyphEncodingFromEnvironment();
  for (std::size_t i = 2; i < lines.size(); ++i) text += GlyphText(lines[i], encoding) + "\n";
  text += "\n" + Wrapped(help.wordText) + "\n" + std::string(kHelpEnvironment) + "\nExit status:\n" + help.exitCodes;
  text += "\nSee " + name + "(1) and swtools(7).\n";
  WriteStandardOutput(text);
  ProcessExit(0);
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
  if (ReadSwitchWord() == "--VERSION") {
    WriteStandardOutput(std::string(name) + " " SW_VERSION "\n");
    ProcessExit(0);
  }
  if (drawn)
    StartConsole();
  else
    StartConsoleWithoutTerminal();
  ClearScreen();
  RememberWorkingDirectory();
  DrawTitleBox(titleRow);
}

bool HelpRequested() { return ReadSwitchWord() == "--HELP"; }

bool UsageRequested() { return FirstCommandWord().empty(); }

ToolHelp SwitchHelp(const SwitchSpec& spec) {
  const bool system = spec.target == HostFile::kSystem;
  const std::string where = "byte " + std::to_string(spec.offset) + " of record 0 of " +
                            (system ? "SFSYSTEM.DAT, in the directory that SFNODE.DAT names" : "SFNODE.DAT");
  return {spec.name,
          "switch " + std::string(spec.setting) + " ON or OFF",
          "ON|OFF",
          "ON or OFF, in any letter case, stores 1 or 0 in " + where +
              "; the screen then shows the setting. Any other word changes nothing (said on standard error "
              "where no terminal shows the screen); no word sounds the alarm and shows the usage screen.",
          SettingToolExitCodes(system ? "SFNODE.DAT or SFSYSTEM.DAT" : "SFNODE.DAT")};
}

void ApplySwitch(const SwitchSpec& spec) {
  const HostFileOps& file = HostFileOpsOf(spec.target);
  const std::string_view word = ReadSwitchWord();
  uint8_t& switchByte = file.record[spec.offset];
  const uint8_t before = switchByte;
  if (word == "ON") switchByte = 1;
  if (word == "OFF") switchByte = 0;
  // The run goes on as with any word; a script is told where no screen says it.
  if (word != "ON" && word != "OFF")
    ReportWhereNoTerminal("\"" + std::string(FirstCommandWord()) + "\" is neither ON nor OFF; nothing was changed");

  file.writeRecord({spec.offset, 1});
  LogSettingChange(spec.name, HostFileLogName(spec.target), before, switchByte, LoggedValue::kSwitch);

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
  if (HelpRequested()) ShowHelp(SwitchHelp(spec), SwitchUsage(spec));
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
