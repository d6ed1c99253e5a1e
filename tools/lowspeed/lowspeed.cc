// SWLOWSPD: reads its word as a number and stores it as the node's minimum baud requirement.
#include "tools/lowspeed/lowspeed.h"

#include <string>

#include "base/settingvalue.h"
#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/exits/exits.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/syslog.h"
#include "tools/frame/exitstatus.h"
#include "tools/frame/frame.h"
#include "tools/switch/catalogue.h"

namespace {

// The tool's name, labels, offset and format all come from this one catalogue row.
constexpr const SwitchSpec& kLowSpeed = SwitchSpecNamed("SWLOWSPD");
// WriteStatusReport starts the label in column 2, so 41 characters fill columns 2 to 42.
static_assert(kLowSpeed.onLabel.size() == 41, "the number must start at column 43 of row 8");

// Puts the usage screen's closing line under the "####" that stands for the number.
constexpr int kUsageClosingIndent = 24;

// Decimal numbers are signed 32-bit; "$" numbers are any 32 bits, read as two's complement.
constexpr uint64_t kLargestPositiveDecimal = 2147483647;
// One more than the positive limit, as in two's complement: "-2147483648" is a number here,
// "2147483648" is not.
constexpr uint64_t kLargestNegativeDecimal = 2147483648;
constexpr uint64_t kLargestHexadecimal = 4294967295;

int DigitValue(char digit, bool hexadecimal) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (!hexadecimal) return -1;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Works on the record that ReadRecordsLockedForChange has read, so that call must come first;
// WriteFieldFlushAndClose then writes the field to the file.
void StoreMinBaud(uint16_t value) { WriteRecordWord(RecordOf(HostFile::kNode), kLowSpeed.offset, value); }

uint16_t StoredMinBaud() { return ReadRecordWord(RecordOf(HostFile::kNode), kLowSpeed.offset); }

}  // namespace

UsageScreen LowSpeedUsage() {
  return {kLowSpeed.name,
          {
              std::string("             ▲"_cp437),
              std::string("             └────────: #### To Set Minimum Baud Requirement"_cp437),
              "",
              "Example:",
              "",
              "SWLOWSPD 9600  Would Set 9600 As The Minimum Baud Requirement.",
          },
          kUsageClosingIndent};
}

// Only the blank, byte 32, is trimmed; a tab stays and makes the word no number.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Takes blanks, one optional sign, an optional "$" and then digits up to the end. The sign comes
// before the "$": "-$1" is a number, "$-1" is not.
SpeedWord ReadSpeedWord(std::string_view word) {
  constexpr SpeedWord kNotANumber = {0, SpeedWordKind::kNotANumber};
  std::string_view text = TrimBlanks(word);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hexadecimal = !text.empty() && text.front() == '$';
  if (hexadecimal) text.remove_prefix(1);
  // Catches the empty word and those that have only a sign or a "$", such as "+" or "-$".
  if (text.empty()) return kNotANumber;

  const uint64_t largest = hexadecimal ? kLargestHexadecimal
                           : negative  ? kLargestNegativeDecimal
                                       : kLargestPositiveDecimal;
  const uint64_t base = hexadecimal ? 16 : 10;
  uint64_t magnitude = 0;
  for (char digit : text) {
    const int value = DigitValue(digit, hexadecimal);
    if (value < 0) return kNotANumber;
    // Leading zeros may make the word arbitrarily long, so the bound is checked digit by digit.
    magnitude = magnitude * base + static_cast<uint64_t>(value);
    // Stopping here also keeps the sum from overflowing: the magnitude is below 2^32 before each
    // step, so even times 16 plus 15 it fits into 64 bits.
    if (magnitude > largest) return kNotANumber;
  }
  const auto bits = static_cast<uint32_t>(magnitude);
  // A minus sign is in range only before zero, so "-0" stores 0 without a warning.
  const bool inRange = magnitude <= 65535 && (!negative || magnitude == 0);
  // The unsigned subtraction gives the two's complement, and the cast keeps the low 16 bits: "-1"
  // becomes 65535 and "70000" becomes 70000 - 65536 = 4464, both marked kWraps.
  return {static_cast<uint16_t>(negative ? 0u - bits : bits), inRange ? SpeedWordKind::kInRange : SpeedWordKind::kWraps};
}

// Drops the kind, so a result of 0 does not tell "0" from a word that is no number.
uint16_t ParseSpeed(std::string_view word) { return ReadSpeedWord(word).value; }

ToolHelp LowSpeedHelp() {
  return {kLowSpeed.name,
          "BAUD",
          "Set the " + std::string(kLowSpeed.setting) + " of a Spitfire board node: bytes 8 and 9 of record 0 of "
          "SFNODE.DAT, in the directory that SFPATH names. The screen then shows the value stored.",
          {{"BAUD", "a number from 0 to 65535, decimal or hexadecimal after a $ ($2580 is 9600)"},
           {"other", "a larger or negative number stores its low 16 bits, a word that is no number stores 0 "
                     "(both said on standard error where no terminal shows the screen)"},
           {"no word", "sounds the alarm and shows the usage screen"}},
          {"9600"},
          true,
          BoardFilesOpened(false)};
}

namespace {

// A script is told where no screen shows what was stored instead of the word.
void WarnOfSpeedWord(std::string_view word, const SpeedWord& speed) {
  const std::string quoted = "\"" + std::string(word) + "\"";
  if (speed.kind == SpeedWordKind::kNotANumber)
    ReportWhereNoTerminal(quoted + " is not a number; 0 was stored");
  // For "70000" the message names 4464 as the value stored; a word in range gets no message.
  if (speed.kind == SpeedWordKind::kWraps)
    ReportWhereNoTerminal(quoted + " is not a number from 0 to 65535; " + std::to_string(speed.value) + " was stored");
}

}  // namespace

void RunLowSpeedTool() {
  // The two flags mean that a missing word ends in the usage screen before this job runs, and that
  // the screen is drawn wherever standard output goes.
  RunTool({kLowSpeed.name, kLowSpeed.titleRow, true, false}, LowSpeedHelp, LowSpeedUsage, [](std::string_view word) {
    ReadRecordsLockedForChange(HostFile::kNode);
    // Read before StoreMinBaud overwrites the field, because the log call needs the old value as
    // well as the new one.
    const uint16_t before = StoredMinBaud();
    const SpeedWord speed = ReadSpeedWord(word);
    WarnOfSpeedWord(word, speed);
    StoreMinBaud(speed.value);
    // The 2 is the field's length in bytes, the size of the word that StoreMinBaud puts in the
    // record.
    WriteFieldFlushAndClose(HostFile::kNode, {kLowSpeed.offset, 2});
    LogSettingChange(kLowSpeed.name, WrittenFileLogName, before, StoredMinBaud(), kLowSpeed.format);
    // Shows the value read back from the record, not the word typed, so a wrapped number appears
    // as it was stored.
    WriteStatusReport(kLowSpeed.onLabel, SettingValueText(StoredMinBaud(), kLowSpeed.format));
  });
}
