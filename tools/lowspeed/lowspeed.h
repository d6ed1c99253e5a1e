// SWLOWSPD: stores the node's minimum connection speed.
#pragma once

#include <cstdint>
#include <string_view>

#include "tools/switch/switch.h"

[[noreturn]] void RunLowSpeedTool();

// The usage screen, with its example of a speed.
UsageScreen LowSpeedUsage();

// The text without its leading and trailing blanks (0x20 only).
std::string_view TrimBlanks(std::string_view text);

// The 16-bit value stored for a command word: the low 16 bits of its number, 0 where it is none.
uint16_t ParseSpeed(std::string_view word);
