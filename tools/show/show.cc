// SWSHOW: reads both records under shared locks and shows every setting, or the one it is named.
#include "tools/show/show.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/settingvalue.h"
#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "tools/frame/exitstatus.h"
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
constexpr std::string_view kUsageWordLine = "└──────: The One Setting To Show, Or None For All Of Them"_cp437;

bool Shown(const SwitchSpec& spec, const SwitchSpec* only) { return only == nullptr || only == &spec; }

unsigned StoredValue(const SwitchSpec& spec) {
  const uint8_t* record = RecordOf(spec.target);
  return spec.format == SettingFormat::kSpeed ? ReadRecordWord(record, spec.offset) : record[spec.offset];
}

bool IsOnOrOff(const SwitchSpec& spec) { return !OnOffWord(StoredValue(spec), spec.format).empty(); }

// The record bytes the shown settings live in: the node record always (it names the directory of
// SFSYSTEM.DAT), the system record only where a shown setting lies in it.
void ReadShownRecords(const SwitchSpec* only) {
  bool systemNeeded = false;
  for (const SwitchSpec& spec : kSwitchSpecs) systemNeeded |= Shown(spec, only) && spec.target == HostFile::kSystem;
  ReadRecordsToShow(systemNeeded);
}

// One row of the status report: the tool's name in yellow, the setting in words and the dots in
// light green, the value in white ("OFF!" or a number of at most five digits).
struct ReportRow {
  char name[kNameWidth];
  char setting[kSettingAndDotsWidth];
  char value[8];
  TextSpan spans[3];
};

void FillReportRow(const SwitchSpec& spec, ReportRow* row) {
  std::fill(std::begin(row->name), std::end(row->name), ' ');
  spec.name.copy(row->name, kNameWidth);
  std::fill(std::begin(row->setting), std::end(row->setting), '.');
  spec.setting.copy(row->setting, kSettingAndDotsWidth);
  row->setting[0] = UpperAscii(row->setting[0]);
  row->setting[spec.setting.size()] = ' ';
  row->setting[kSettingAndDotsWidth - 1] = ' ';
  const std::string word = SettingValueWord(spec);
  std::size_t valueLength = word.copy(row->value, sizeof row->value - 1);
  if (IsOnOrOff(spec)) row->value[valueLength++] = '!';
  row->spans[0] = {{row->name, kNameWidth}, kYellow};
  row->spans[1] = {{row->setting, kSettingAndDotsWidth}, kLightGreen};
  row->spans[2] = {{row->value, valueLength}, kWhite};
}

// The heading, an empty row and one row per setting, in one operation: they reach the terminal
// together.
void WriteSettingsReport(const SwitchSpec* only) {
  constexpr TextSpan kHeading[] = {{kStatusHeading, kYellow}};
  ReportRow shown[std::size(kSwitchSpecs)];
  std::span<const TextSpan> rows[std::size(kSwitchSpecs) + 2] = {kHeading, {}};
  std::size_t rowCount = 2;
  for (const SwitchSpec& spec : kSwitchSpecs) {
    if (!Shown(spec, only)) continue;
    ReportRow& row = shown[rowCount - 2];
    FillReportRow(spec, &row);
    rows[rowCount++] = row.spans;
  }
  MoveCursor(kStatusHeadingColumn, kStatusHeadingRow);
  WriteRows(kStatusHeadingColumn, {rows, rowCount});
}

// NAME VALUE lines for scripts, or the value alone where one setting was asked for; only where
// standard output is not the terminal the screen is drawn on.
void WriteSettingLines(const SwitchSpec* only) {
  if (StandardOutputIsTerminal()) return;
  // Each line at most a name of under kNameWidth, a blank, five digits and the line end.
  char lines[std::size(kSwitchSpecs) * (kNameWidth + 8)];
  std::size_t length = 0;
  const auto append = [&](std::string_view text) { length += text.copy(lines + length, sizeof lines - length); };
  for (const SwitchSpec& spec : kSwitchSpecs) {
    if (!Shown(spec, only)) continue;
    if (only == nullptr) append(spec.name), append(" ");
    append(SettingValueWord(spec));
    append("\n");
  }
  WriteStandardOutput({lines, length});
}

}  // namespace

const SwitchSpec* SettingNamed(std::string_view word) {
  for (const SwitchSpec& spec : kSwitchSpecs)
    if (EqualIgnoringCase(word, spec.name)) return &spec;
  return nullptr;
}

std::string SettingValueWord(const SwitchSpec& spec) {
  return SettingValueText(StoredValue(spec), spec.format);
}

UsageScreen SwShowUsage() {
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

ToolHelp SwShowHelp() {
  return {kShowToolName,
          "[TOOL]",
          "Show the settings of a Spitfire board node, whose SFNODE.DAT is in the directory that SFPATH names: on "
          "the screen where standard output is the terminal, else as lines for scripts. Nothing is written.",
          {{"no word", "every setting; the lines read NAME VALUE, the value being ON, OFF or a number"},
           {"TOOL", "the name of one tool, in any letter case: its setting alone; the line is the value"}},
          {"", "SWCOLR"},
          false,
          BoardFilesOpened(true)};
}

// The screen is drawn only where standard output is the terminal: in a pipe, a file or $(...)
// the lines are what is asked for, and nothing touches the terminal.
void RunShowTool() {
  RunTool({kShowToolName, kShowTitleRow, false, true}, SwShowHelp, SwShowUsage, [](std::string_view word) {
    const SwitchSpec* only = nullptr;
    if (!word.empty()) {
      only = SettingNamed(word);
      if (only == nullptr) EndWithUsageForUnknownWord(SwShowUsage());
    }
    ReadShownRecords(only);
    WriteSettingsReport(only);
    WriteSettingLines(only);
  });
}
