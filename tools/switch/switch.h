// The switch tools: one shared program that turns one byte of a board record ON or OFF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lib/hostfiles/hostfiles.h"

// How a setting is stored and shown: one switch byte (1 ON, 0 OFF), or a 16-bit number.
enum class SettingFormat { kSwitch, kSpeed };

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

// Runs the whole program of a switch tool and ends the process.
[[noreturn]] void RunSwitchTool(const SwitchSpec& spec);

// The start every tool shares. The word --version (in any letter case) is answered here, with
// "NAME VERSION" on standard output, nothing drawn and exit code 0; otherwise the console starts
// and is cleared, the working directory is remembered and the tool's title box drawn.
void StartTool(std::string_view name, std::string_view titleRow);
// True where the tool shows its usage screen instead of doing its job: no word, or --help in any
// letter case. These and --version are the only words that are not the setting's own.
bool UsageRequested();
// True where the word is --help, in any letter case.
bool HelpRequested();

// The usage screen every tool shares, below the title box: row 6 empty, this line on row 7, an
// empty row, then the usage lines.
inline constexpr std::string_view kUsageErrorLine = " Error!! Incorrect or No Commandline Parameters Specified!";
// One tool's usage screen: its name, the lines between the name line and the closing line, and
// the blanks in front of the closing line.
struct UsageScreen {
  std::string_view name;
  std::vector<std::string> bodyLines;
  int closingIndent;
};
UsageScreen SwitchUsage(const SwitchSpec& spec);
// The usage lines, from "Usage:" on row 9 down to the closing line.
std::vector<std::string> UsageLines(const UsageScreen& usage);

// Shows the usage screen and ends the process with exit code 0. For a missing word it sounds the
// alarm first and, where no terminal shows the screen, says the error on standard error; for
// --help it sounds nothing and, where no terminal shows the screen, writes the usage lines as
// text to standard output.
[[noreturn]] void ShowUsage(const UsageScreen& usage);
// The usage screen for a word the tool cannot take: no alarm, the error on standard error where
// no terminal shows the screen, exit code 1.
[[noreturn]] void ShowUsageForUnknownWord(const UsageScreen& usage);

// The first word of the command line as typed (at most 255 bytes); empty where there is none.
std::string_view FirstCommandWord();
// The command word of a switch tool: the first word with a to z upper-cased.
std::string_view ReadSwitchWord();

// Stores the word's value, rewrites the target record and shows the status report; the
// rewritten file stays open.
void ApplySwitch(const SwitchSpec& spec);
