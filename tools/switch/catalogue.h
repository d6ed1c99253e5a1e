// The catalogue: every setting of the board that a tool changes, one row each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/settingvalue.h"
#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"

// One tool's whole difference from the others: a row of the catalogue.
struct SwitchSpec {
  std::string_view name;        // the tool's name, on the usage screen
  std::string_view titleRow;    // 40 bytes, row 2 of the title box
  HostFile target;              // which file's record holds the setting
  uint16_t offset;              // where in that record
  SettingFormat format;
  std::string_view onLabel;     // status label in front of "ON!" (of a number, for kSpeed)
  std::string_view offLabel;    // status label in front of "OFF!"
  int usageIndent;              // blanks in front of the usage screen's "▲" (kSwitch only)
  std::string_view usageOffText;
  std::string_view usageOnText;
  std::string_view setting;     // what the tool sets, in a sysop's words
};

namespace catalogue_rows {
using enum HostFile;
using enum SettingFormat;

// name, title row, file, byte offset, format, ON label (the number's label for kSpeed), OFF label,
// usage indent, usage OFF text, usage ON text, what it sets; in the order the sysop's table lists them.
inline constexpr SwitchSpec kSwitchSpecs[] = {
    {"SWDOORPW", "║ -■ SWDOORPW Toggle Door Return PW!■- ║"_cp437, kSystem, kDoorReturnPasswordOffset, kSwitch,
     "■ Door Return Password Required Is ......... "_cp437, "■ Door Return Password Required Is .......... "_cp437,
     12, "To Deactivate Door Return Password", "To Force Door Return Password", "door return password required"},
    {"SWFORCED", "║ -■ SWFORCED Toggle Forced Msg Scan■- ║"_cp437, kSystem, kForcedMessageScanOffset, kSwitch,
     "■ Mandatory Message Scanning Is Turned.......... "_cp437, "■ Mandatory Message Scanning Is Turned.......... "_cp437,
     12, "To Deactivate Mandatory Message Scans", "To Force Mandatory Message Scans", "mandatory message scanning"},
    {"SWINITCK", "║-■SWINITCK Toggle Boot Up File Tests■-║"_cp437, kSystem, kTestFilesOnBootOffset, kSwitch,
     "■ Spitfire Test Files On Boot Is Turned .......... "_cp437,
     "■ Spitfire Test Files On Boot Is Turned .......... "_cp437, 12, "To Deactivate Boot Up File Tests",
     "To Force Boot Up File Tests", "file tests at boot-up"},
    {"SWGFX", "║ -■ SWGFX Toggle RIP Graphics Avail■- ║"_cp437, kSystem, kRipGraphicsOffset, kSwitch,
     "■ RIP Graphics Availability Is Turned.......... "_cp437, "■ RIP Graphics Availability Is Turned.......... "_cp437,
     10, "To Take Away RIP Availability", "To Provide RIP Availability", "RIP graphics availability"},
    {"SWSECPW", "║ -■ SWSECPW Toggle Second Password ■- ║"_cp437, kNode, kSecondPasswordOffset, kSwitch,
     "■ Second Password Requirement Is Turned.......... "_cp437,
     "■ Second Password Requirement Is Turned.......... "_cp437, 11, "To Toggle Second Password To Off",
     "To Toggle Second Password To On", "second password requirement"},
    {"SWNMS", "║ -■ SWNMS   Toggle Msg Scan Prompt ■- ║"_cp437, kNode, kNewMessageScanPromptOffset, kSwitch,
     "■ New Message Scan Prompt Is Turned .......... "_cp437, "■ New Message Scan Prompt Is Turned .......... "_cp437,
     9, "To Turn Off Mew Msg Scan Prompt", "To Turn On New Msg Scan Prompt", "new message scan prompt"},
    {"SWCOLR", "║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437, kNode, kAnsiAvailableOffset, kSwitch,
     "■ ANSI Availability Is Turned.......... "_cp437, "■ ANSI Availability Is Turned.......... "_cp437, 10,
     "To Toggle ANSI Graphics To Off", "To Toggle ANSI Graphics To On", "ANSI graphics availability"},
    {"SWHCOPY", "║ -■ SWHCOPY  Toggle Print Option.. ■- ║"_cp437, kNode, kPrintingOptionOffset, kSwitch,
     "■ Printing Option Is Turned ...... "_cp437, "■ Printing Option Is Turned ...... "_cp437, 12,
     "To Toggle Printer Off", "To Toggle Printer On", "printing option"},
    {"SWNEWF", "║ -■ SWNEWF Toggle New Files Prompt ■- ║"_cp437, kNode, kNewFilesPromptOffset, kSwitch,
     "■ New Files Prompt Is Turned .......... "_cp437, "■ New Files Prompt Is Turned .......... "_cp437, 10,
     "To Turn Off New Files Prompt", "To Turn On New Files Prompt", "new files prompt"},
    {"SWLOCK", "║ -■ SWLOCK Toggle Spitfire Private ■- ║"_cp437, kNode, kPrivateBoardOffset, kSwitch,
     "■ Private BBS Option Is .......... "_cp437, "■ Private BBS Option Is .......... "_cp437, 10,
     "To Toggle Spitfire To Public", "To Toggle Spitfire To Private", "private board (ON) or public board (OFF)"},
    {"SWBUZZ", "║ -■ SWBUZZ   Toggle Spitfires Page ■- ║"_cp437, kNode, kSysopPagingOffset, kSwitch,
     "■ Sysop Paging Is Turned.......... "_cp437, "■ Sysop Paging Is Turned.......... "_cp437, 10,
     "To Toggle Spitfires Page Off", "To Toggle Spitfires Page On", "sysop paging"},
    {"SWLOWSPD", "║ -■ SWLOWSPD   Toggle Minimum Baud ■- ║"_cp437, kNode, kMinBaudOffset, kSpeed,
     "■ Minimum Baud Requirement Is .......... "_cp437, "■ Minimum Baud Requirement Is .......... "_cp437, 0, "",
     "", "minimum connection speed in baud"},
};

}  // namespace catalogue_rows

using catalogue_rows::kSwitchSpecs;

// A tool's name as its lower-case command (swcolr for SWCOLR), or a list of names so.
inline std::string LowerCaseName(std::string_view name) {
  std::string lower(name);
  for (char& letter : lower) letter = LowerAscii(letter);
  return lower;
}

// The row of the tool with this name; a name the catalogue lacks does not compile.
consteval const SwitchSpec& SwitchSpecNamed(std::string_view name) {
  for (const SwitchSpec& spec : kSwitchSpecs)
    if (spec.name == name) return spec;
  throw "no such tool in the catalogue";
}

namespace catalogue_rows {

// Every title row fills the box's 40 columns, every field lies inside its record, every usage
// arrow stands where the usage lines expect it, and no name is listed twice.
consteval bool RowsFit() {
  for (const SwitchSpec& spec : kSwitchSpecs) {
    const std::size_t width = spec.format == kSpeed ? 2 : 1;
    const std::size_t recordSize = spec.target == kSystem ? kSystemRecordSize : kNodeRecordSize;
    if (spec.titleRow.size() != 40 || spec.offset + width > recordSize) return false;
    if (spec.format == kSwitch && (spec.usageIndent < 9 || spec.usageIndent > 12)) return false;
    if (spec.name.size() < 5 || spec.name.size() > 8 || spec.name.substr(0, 2) != "SW") return false;
    for (const SwitchSpec& other : kSwitchSpecs)
      if (&other != &spec && other.name == spec.name) return false;
  }
  return true;
}
static_assert(RowsFit());

}  // namespace catalogue_rows
