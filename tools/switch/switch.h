// The switch tools: one shared program that turns one byte of a board record ON or OFF.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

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

// The usage screen every tool shares; ends the process with exit code 0.
[[noreturn]] void ShowUsage(std::string_view name, std::initializer_list<std::string_view> bodyLines,
                            int closingIndent);

// The first word of the command line as typed (at most 255 bytes); empty where there is none.
std::string_view FirstCommandWord();
// The command word of a switch tool: the first word with a to z upper-cased.
std::string_view ReadSwitchWord();

// Stores the word's value, rewrites the target record and shows the status report; the
// rewritten file stays open.
void ApplySwitch(const SwitchSpec& spec);
