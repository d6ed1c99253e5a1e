// SWSHOW: reads both records under shared locks and shows every setting, or the one it is named.
#include "tools/show/show.h"

#include <cstdint>
#include <string>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/dosfs/dospath.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "tools/switch/catalogue.h"

namespace {


// The usage screen's arrow stands under the "i" of "[switch]", as on the other tools' screens.
constexpr int kUsageIndent = 10;
constexpr std::size_t kNamesPerUsageLine = 6;
// Named here rather than inside the usage screen's braces, where clang 14 crashes on them.
constexpr std::string_view kUsageArrow = "▲"_cp437;
constexpr std::string_view kUsageWordLine = "└──────: The One Setting To Show, Or None For All Of Them"_cp437;

bool Shown(const SwitchSpec& spec, const SwitchSpec* only) { return only == nullptr || only == &spec; }

unsigned StoredValue(const SwitchSpec& spec) {
  const uint8_t* record = HostFileOpsOf(spec.target).record;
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

// One row of the status report: the tool's own label in light green, the value in white.
void ShowSettingRow(const SwitchSpec& spec) {
  const std::string value = SettingValueWord(spec);
  SetForeground(kLightGreen);
  WriteText(value == "ON" ? spec.onLabel : spec.offLabel);
  SetForeground(kWhite);
  WriteText(IsOnOrOff(spec) ? value + "!" : value);
}

void ShowStatusReport(const SwitchSpec* only) {
  MoveCursor(2, 6);
  WriteText("■ Status Report ■"_cp437);
  MoveCursor(2, 8);
  bool first = true;
  for (const SwitchSpec& spec : kSwitchSpecs) {
    if (!Shown(spec, only)) continue;
    // A line end rather than a jump to the next row, so that a short window scrolls.
    if (!first) {
      WriteLine("");
      MoveCursor(2, static_cast<uint8_t>(CursorRow()));
    }
    first = false;
    ShowSettingRow(spec);
  }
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
  ProcessWriteStandardOutput(lines.data(), lines.size());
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

void RunShowTool() {
  StartTool(kShowToolName, kShowTitleRow);
  if (HelpRequested()) ShowUsage(ShowUsageScreen());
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
