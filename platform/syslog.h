// The system log: one line for each setting a tool has rewritten, so that a change can be traced.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/settingvalue.h"

// Sends "FILE: SETTING BEFORE -> AFTER (uid N)" to the system log as LOG_USER | LOG_NOTICE,
// the values as SettingValueText (base/settingvalue.h) words them, under the tool's name, where FILE is the file the rewrite changed and N the user who started
// the run; where root worked with a board user's rights, "(uid 0, as uid M)" names that user.
// FILE is what fileName gives, written as EscapeForReaders (base/escape.h) gives it; it is asked
// for only once the log is reached, since naming it may cost a look at the working directory.
// SWLOG=0, no, false or off, in any letter case, turns it off; where there is no system log the
// line is dropped, and no failure here ever reaches the run.
void LogSettingChange(std::string_view tool, std::string (*fileName)(), uint32_t before, uint32_t after,
                      SettingFormat format);
