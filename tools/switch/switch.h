// The switch tools: one shared program that turns one byte of a board record ON or OFF.
#pragma once

#include <string>
#include <string_view>

#include "tools/frame/frame.h"
#include "tools/switch/catalogue.h"

// Runs the whole program of a switch tool and ends the process.
[[noreturn]] void RunSwitchTool(const SwitchSpec& spec);

UsageScreen SwitchUsage(const SwitchSpec& spec);

// The command word of a switch tool: the first word with a to z upper-cased.
std::string SwitchWord(std::string_view firstWord);

// Stores the value of the word (the first word of the command line), rewrites the target record
// and shows the status report; the rewritten file stays open. A word that is neither ON nor OFF
// is said on standard error where no terminal shows the screen.
void ApplySwitch(const SwitchSpec& spec, std::string_view firstWord);
// A switch tool's help.
ToolHelp SwitchHelp(const SwitchSpec& spec);
