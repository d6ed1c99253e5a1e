// SWSHOW: reads both records under shared locks and shows every setting, or the one it is named.
#include "tools/show/show.h"

#include <cstdint>
#include <string>
#include <vector>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/dosfs/dospath.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "tools/switch/catalogue.h"

namespace {

// The report's columns: the tool's name from column 2, the setting in words from column 12,
// dots, and every value from column 56, so that the values stand under each other.
constexpr std::size_t kNameWidth = 10;
constexpr std::size_t kSettingAndDotsWidth = 44;
constexpr std::size_t kFewestDots = 2;

consteval bool SettingsFitTheirColumn() {
  for (const SwitchSpec& spec : kSwitchSpecs)
    if (spec.name.size() >= kNameWidth || spec.setting.size() + kFewestDots + 2 > kSettingAndDotsWidth) return false;
  return true;
}
static_assert(SettingsFitTheirColumn());

// The usage screen's arrow stands under the "i" of "[switch]", as on the other tools' screens.
constexpr int kUsageIndent = 10;
constexpr std::size_t kNamesPerUsageLine = 6;
// Named here rather than inside the usage screen's braces, where clang 14 crashes on them.
constexpr std::string_view kUsageArrow = "▲"_cp437;
constexpr std::string_view kStatusHeading = "■ Status Report ■"_cp437;
constexpr std::string_view kUsageWordLine = "└──────: The One Setting To Show, Or None For All Of Them"_cp437;

bool Shown(const SwitchSpec& spec, const SwitchSpec* only) { return only == nullptr || only == &spec; }

unsigned StoredValue(const SwitchSpec& spec) {
  const uint8_t* record = RecordOf(spec.target);
  return spec.format == SettingFormat::kSpeed ? ReadRecordWord(record, spec.offset) : record[spec.offset];
}

// A switch byte of 1 or 0 reads ON or OFF; any other value, and the speed, are numbers.
bool IsOnOrOff(const SwitchSpec& spec) { return spec.format == SettingFormat::kSwitch && StoredValue(spec) <= 1; }

// The record bytes the shown settings live in: the node record always (it names the directory of
// SFSYSTEM.DAT), the system record only where a shown setting lies in it.
void ReadShownRecords(const SwitchSpec* only) {
  bool systemNeeded = false;
  for (const SwitchSpec& spec : kSwitchSpecs) systemNeeded |= Shown(spec, only) && spec.target == HostFile::kSystem;
  ReadNodeFileForViewing();
  if (systemNeeded) ReadSystemFileForViewing();
}

// One row of the status report: the tool's name in yellow, the setting in words and the dots in
// light green, the value in white.
struct ReportRow {
  std::string name;
  std::string setting;
  std::string value;
};

ReportRow ReportRowOf(const SwitchSpec& spec) {
  ReportRow row{std::string(spec.name), std::string(spec.setting), SettingValueWord(spec)};
  row.name.resize(kNameWidth, ' ');
  row.setting[0] = UpperAscii(row.setting[0]);
  row.setting += ' ';
  row.setting.resize(kSettingAndDotsWidth - 1, '.');
  row.setting += ' ';
  if (IsOnOrOff(spec)) row.value += '!';
  return row;
}

// The heading, an empty row and one row per setting, in one operation: they reach the terminal
// together.
void ShowStatusReport(const SwitchSpec* only) {
  std::vector<ReportRow> shown;
  for (const SwitchSpec& spec : kSwitchSpecs)
    if (Shown(spec, only)) shown.push_back(ReportRowOf(spec));
  std::vector<std::vector<TextSpan>> rows = {{{kStatusHeading, kYellow}}, {}};
  for (const ReportRow& row : shown)
    rows.push_back({{row.name, kYellow}, {row.setting, kLightGreen}, {row.value, kWhite}});
  MoveCursor(2, 6);
  WriteRows(2, rows);
}

// NAME VALUE lines for scripts, or the value alone where one setting was asked for; only where
// standard output is not the terminal the screen is drawn on.
void WriteSettingLines(const SwitchSpec* only) {
  if (StandardOutputIsTerminal()) return;
  std::string lines;
  for (const SwitchSpec& spec : kSwitchSpecs) {
    if (!Shown(spec, only)) continue;
    if (only == nullptr) lines.append(spec.name).append(" ");
    lines.append(SettingValueWord(spec)).append("\n");
  }
  WriteStandardOutput(lines);
}

}  // namespace

const SwitchSpec* SettingNamed(std::string_view word) {
  for (const SwitchSpec& spec : kSwitchSpecs)
    if (EqualIgnoringCase(word, spec.name)) return &spec;
  return nullptr;
}

std::string SettingValueWord(const SwitchSpec& spec) {
  if (IsOnOrOff(spec)) return StoredValue(spec) == 1 ? "ON" : "OFF";
  return std::to_string(StoredValue(spec));
}

UsageScreen ShowUsageScreen() {
  const std::string indent(kUsageIndent, ' ');
  UsageScreen usage{kShowToolName,
                    {indent + std::string(kUsageArrow), indent + std::string(kUsageWordLine), "", "Settings:"},
                    kUsageIndent + 11};
  std::string line;
  std::size_t inLine = 0;
  for (const SwitchSpec& spec : kSwitchSpecs) {
    line.append(inLine == 0 ? "" : " ").append(spec.name);
    if (++inLine == kNamesPerUsageLine) {
      usage.bodyLines.push_back(line);
      line.clear();
      inLine = 0;
    }
  }
  if (!line.empty()) usage.bodyLines.push_back(line);
  return usage;
}

ToolHelp ShowToolHelp() {
  return {kShowToolName,
          "[TOOL]",
          "Show the settings of a Spitfire board node, whose SFNODE.DAT is in the directory that SFPATH names: on "
          "the screen where standard output is the terminal, else as lines for scripts. Nothing is written.",
          {{"no word", "every setting; the lines read NAME VALUE, the value being ON, OFF or a number"},
           {"TOOL", "the name of one tool, in any letter case: its setting alone; the line is the value"}},
          {"", "SWCOLR"},
          false,
          {{"0", "the settings were shown, --help, --version"},
           {"1", "the word names no tool (the usage screen)"},
           {"255", "SFNODE.DAT or SFSYSTEM.DAT cannot be opened (the missing-file screen), or Ctrl-C"}}};
}

// The screen is drawn only where standard output is the terminal: in a pipe, a file or $(...)
// the lines are what is asked for, and nothing touches the terminal.
void RunShowTool() {
  if (HelpRequested()) ShowHelp(ShowToolHelp());
  StartTool(kShowToolName, kShowTitleRow, StandardOutputIsControllingTerminal());
  const SwitchSpec* only = nullptr;
  if (!FirstCommandWord().empty()) {
    only = SettingNamed(FirstCommandWord());
    if (only == nullptr) ShowUsageForUnknownWord(ShowUsageScreen());
  }
  ReadShownRecords(only);
  ShowStatusReport(only);
  WriteSettingLines(only);
  SetForeground(kLightGrey);
  EndProgram(0);
}
