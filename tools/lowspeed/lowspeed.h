// SWLOWSPD: stores the node's minimum connection speed.
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/frame/frame.h"

[[noreturn]] void RunLowSpeedTool();

// The usage screen, with its example of a speed.
UsageScreen LowSpeedUsage();

// The text without its leading and trailing blanks (0x20 only).
std::string_view TrimBlanks(std::string_view text);

// What a command word is as a speed: a number from 0 to 65535, a number outside that range (of
// which the low 16 bits are stored), or no number at all (0 is stored).
enum class SpeedWordKind { kInRange, kWraps, kNotANumber };
struct SpeedWord {
  uint16_t value;  // what is stored
  SpeedWordKind kind;
};
SpeedWord ReadSpeedWord(std::string_view word);
// The 16-bit value stored for a command word: the low 16 bits of its number, 0 where it is none.
uint16_t ParseSpeed(std::string_view word);

// SWLOWSPD's help.
ToolHelp LowSpeedHelp();
