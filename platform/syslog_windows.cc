// The system log on Windows: there is none the tools write to, so a change goes unrecorded.
#include "platform/syslog.h"

void LogSettingChange(std::string_view, std::string (*)(), uint32_t, uint32_t, SettingFormat) {}
