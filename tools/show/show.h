// SWSHOW: every setting of a node at a glance, on the screen and as lines for scripts; never writes.
#pragma once

#include <string>
#include <string_view>

#include "lib/console/cp437.h"
#include "tools/frame/frame.h"
#include "tools/switch/catalogue.h"

inline constexpr std::string_view kShowToolName = "SWSHOW";
inline constexpr std::string_view kShowTitleRow = "║ -■ SWSHOW  Show Board Settings    ■- ║"_cp437;
static_assert(kShowTitleRow.size() == 40, "the title box is built around a 40-column row");

[[noreturn]] void RunShowTool();

// The catalogue row whose name is the word, in any letter case; nullptr where there is none.
const SwitchSpec* SettingNamed(std::string_view word);

// A setting's value as its record holds it, as one word: "ON" or "OFF" for a switch byte of 1 or
// 0, else the number (a switch byte of any other value, the minimum speed).
std::string SettingValueWord(const SwitchSpec& spec);

// SWSHOW's usage screen, listing the names it takes.
UsageScreen SwShowUsage();
// SWSHOW's help.
ToolHelp SwShowHelp();
