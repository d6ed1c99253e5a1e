// The eleven switch tools: name, title row, record and byte, status labels, usage indent and texts.
#include "tools/switch/catalogue.h"

#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"

namespace {
// Descriptions of the switch tools as compile-time constants, each tying a tool's screen texts to
// one byte of either the node record or the system record. The two short names here say which
// record the offset counts into, and Fits uses the same choice to pick the size that the offset is
// held against. The static_assert at the end passes every constant through Fits, so a row with a
// wrong width, offset or indent stops the build. Nothing here runs or changes while a tool works.
constexpr SwitchTarget kNode = SwitchTarget::kNodeRecord;
constexpr SwitchTarget kSystem = SwitchTarget::kSystemRecord;
}  // namespace

// name, title row, record, byte offset, ON label, OFF label, usage indent, usage OFF text, usage ON text
constexpr SwitchSpec kSwDoorPw{
    "SWDOORPW", "║ -■ SWDOORPW Toggle Door Return PW!■- ║"_cp437, kSystem, kDoorReturnPasswordOffset,
    "■ Door Return Password Required Is ......... "_cp437, "■ Door Return Password Required Is .......... "_cp437,
    12, "To Deactivate Door Return Password", "To Force Door Return Password"};
// The ON and OFF labels are the same text here, but both must be given: SWDOORPW's OFF label has
// one dot more than its ON label.
constexpr SwitchSpec kSwForced{
    "SWFORCED", "║ -■ SWFORCED Toggle Forced Msg Scan■- ║"_cp437, kSystem, kForcedMessageScanOffset,
    "■ Mandatory Message Scanning Is Turned.......... "_cp437, "■ Mandatory Message Scanning Is Turned.......... "_cp437,
    12, "To Deactivate Mandatory Message Scans", "To Force Mandatory Message Scans"};
// The frame loses its inner blanks because the text is 34 characters long: with the usual 9
// columns of frame it would take 43, with these 6 it takes exactly 40.
constexpr SwitchSpec kSwInitCk{
    "SWINITCK", "║-■SWINITCK Toggle Boot Up File Tests■-║"_cp437, kSystem, kTestFilesOnBootOffset,
    "■ Spitfire Test Files On Boot Is Turned .......... "_cp437, "■ Spitfire Test Files On Boot Is Turned .......... "_cp437,
    12, "To Deactivate Boot Up File Tests", "To Force Boot Up File Tests"};
constexpr SwitchSpec kSwGfx{
    "SWGFX", "║ -■ SWGFX Toggle RIP Graphics Avail■- ║"_cp437, kSystem, kRipGraphicsOffset,
    "■ RIP Graphics Availability Is Turned.......... "_cp437, "■ RIP Graphics Availability Is Turned.......... "_cp437,
    10, "To Take Away RIP Availability", "To Provide RIP Availability"};
constexpr SwitchSpec kSwSecPw{
    "SWSECPW", "║ -■ SWSECPW Toggle Second Password ■- ║"_cp437, kNode, kSecondPasswordOffset,
    "■ Second Password Requirement Is Turned.......... "_cp437, "■ Second Password Requirement Is Turned.......... "_cp437,
    11, "To Toggle Second Password To Off", "To Toggle Second Password To On"};
// The extra blanks after the short name are padding that brings the row to 40 columns; the indent
// of 9 is the lowest that Fits accepts.
constexpr SwitchSpec kSwNms{
    "SWNMS", "║ -■ SWNMS   Toggle Msg Scan Prompt ■- ║"_cp437, kNode, kNewMessageScanPromptOffset,
    "■ New Message Scan Prompt Is Turned .......... "_cp437, "■ New Message Scan Prompt Is Turned .......... "_cp437,
    9, "To Turn Off Mew Msg Scan Prompt", "To Turn On New Msg Scan Prompt"};
constexpr SwitchSpec kSwColr{
    "SWCOLR", "║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437, kNode, kAnsiAvailableOffset,
    "■ ANSI Availability Is Turned.......... "_cp437, "■ ANSI Availability Is Turned.......... "_cp437,
    10, "To Toggle ANSI Graphics To Off", "To Toggle ANSI Graphics To On"};
constexpr SwitchSpec kSwHCopy{
    "SWHCOPY", "║ -■ SWHCOPY  Toggle Print Option.. ■- ║"_cp437, kNode, kPrintingOptionOffset,
    "■ Printing Option Is Turned ...... "_cp437, "■ Printing Option Is Turned ...... "_cp437,
    12, "To Toggle Printer Off", "To Toggle Printer On"};
constexpr SwitchSpec kSwNewF{
    "SWNEWF", "║ -■ SWNEWF Toggle New Files Prompt ■- ║"_cp437, kNode, kNewFilesPromptOffset,
    "■ New Files Prompt Is Turned .......... "_cp437, "■ New Files Prompt Is Turned .......... "_cp437,
    10, "To Turn Off New Files Prompt", "To Turn On New Files Prompt"};
// ON means private and OFF means public, so the usage OFF text is the one that speaks of opening
// the board to the public.
constexpr SwitchSpec kSwLock{
    "SWLOCK", "║ -■ SWLOCK Toggle Spitfire Private ■- ║"_cp437, kNode, kPrivateBoardOffset,
    "■ Private BBS Option Is .......... "_cp437, "■ Private BBS Option Is .......... "_cp437,
    10, "To Toggle Spitfire To Public", "To Toggle Spitfire To Private"};
constexpr SwitchSpec kSwBuzz{
    "SWBUZZ", "║ -■ SWBUZZ   Toggle Spitfires Page ■- ║"_cp437, kNode, kSysopPagingOffset,
    "■ Sysop Paging Is Turned.......... "_cp437, "■ Sysop Paging Is Turned.......... "_cp437,
    10, "To Toggle Spitfires Page Off", "To Toggle Spitfires Page On"};

// Every title row fills the box's 40 columns, and every switch byte lies inside its record.
constexpr bool Fits(const SwitchSpec& spec) {
  // The size is counted after _cp437, one byte a column: SWDOORPW's row has 40 characters but
  // would be 48 bytes in UTF-8, where each of its four frame signs takes three.
  return spec.titleRow.size() == 40 &&
         spec.offset < (spec.target == kSystem ? kSystemRecordSize : kNodeRecordSize) && spec.usageIndent >= 9 &&
         spec.usageIndent <= 12;
}
// Each constant is named by hand, so a new one goes unchecked until it is added to this list.
static_assert(Fits(kSwDoorPw) && Fits(kSwForced) && Fits(kSwInitCk) && Fits(kSwGfx) && Fits(kSwSecPw) &&
              Fits(kSwNms) && Fits(kSwColr) && Fits(kSwHCopy) && Fits(kSwNewF) && Fits(kSwLock) && Fits(kSwBuzz));
