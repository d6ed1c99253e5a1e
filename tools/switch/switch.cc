// The switch tools' program: title box, usage screen or read-change-rewrite of one byte, status report.
#include "tools/switch/switch.h"

#include <string>

#include "base/ascii.h"
#include "base/settingvalue.h"
#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/exits/exits.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "platform/syslog.h"
#include "tools/frame/exitstatus.h"

namespace {

// The count must not be negative: the cast would turn it into a huge length.
std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

}  // namespace

std::string SwitchWord(std::string_view firstWord) {
  std::string word(firstWord);
  for (char& letter : word) letter = UpperAscii(letter);
  return word;
}

// The lines hang under each other from the indent: the arrow and the corner below it stand in
// column indent + 1, and the second corner seven columns further right, under the branch. The ON
// line has one more blank before its quote, which makes up for the shorter word, so both texts
// start in column indent + 18, which is 30 for an indent of 12.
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
          BoardFilesOpened(system)};
}

void ApplySwitch(const SwitchSpec& spec, std::string_view firstWord) {
  const std::string switchWord = SwitchWord(firstWord);
  // A reference into the record in memory, so the assignments below change the record itself; the
  // record must have been read before this.
  uint8_t& switchByte = RecordOf(spec.target)[spec.offset];
  // Copied before the change, because switchByte is a reference and the log takes both the old and
  // the new value.
  const uint8_t before = switchByte;
  if (switchWord == "ON") switchByte = 1;
  if (switchWord == "OFF") switchByte = 0;
  // The run goes on as with any word; a script is told where no screen says it.
  if (switchWord != "ON" && switchWord != "OFF")
    ReportWhereNoTerminal("\"" + std::string(firstWord) + "\" is neither ON nor OFF; nothing was changed");

  // This runs for every word, so an unchanged byte is written back too.
  WriteFieldFlushAndClose(spec.target, {spec.offset, 1});
  LogSettingChange(spec.name, WrittenFileLogName, before, switchByte, spec.format);

  // A stored byte such as 2 has no word; the report then gets an empty value instead of a lone
  // "!".
  const std::string_view word = OnOffWord(switchByte, spec.format);
  WriteStatusReport(switchByte == 1 ? spec.onLabel : spec.offLabel, word.empty() ? std::string() : std::string(word) + "!");
}

void RunSwitchTool(const SwitchSpec& spec) {
  RunTool({spec.name, spec.titleRow, true, false}, [&] { return SwitchHelp(spec); }, [&] { return SwitchUsage(spec); },
          [&](std::string_view word) {
            // The record must be read and locked before ApplySwitch takes its reference to the
            // byte.
            ReadRecordsLockedForChange(spec.target);
            ApplySwitch(spec, word);
          });
}
