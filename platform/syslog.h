// The system log: one line for each setting a tool has rewritten, so that a change can be traced.
#pragma once

#include <cstdint>
#include <string_view>

// How a setting's value reads in the log: ON, OFF or another number for a switch byte; the
// number for a number.
enum class LoggedValue { kSwitch, kNumber };

// Sends "DIRECTORY: SETTING BEFORE -> AFTER (uid N)" to the system log as LOG_USER | LOG_NOTICE,
// under the tool's name, where DIRECTORY is the working directory (the node directory at the
// rewrite). Control bytes, backslashes and bytes that are no UTF-8 appear as \xHH. SWLOG=0 in
// the environment turns it off; where there is no system log the line is dropped, and no failure
// here ever reaches the run.
void LogSettingChange(std::string_view tool, uint32_t before, uint32_t after, LoggedValue kind);
