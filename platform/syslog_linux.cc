// The system log on Linux: one datagram to /dev/log in the classic syslog format.
#include "platform/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/escape.h"
#include "base/settingvalue.h"
#include "platform/process.h"
#include "platform/rights.h"

namespace {

constexpr int kUserNoticePriority = 1 * 8 + 5;  // LOG_USER | LOG_NOTICE
constexpr const char* kLogSocket = "/dev/log";

// "Mmm dd hh:mm:ss" in local time, as syslog daemons expect it, whatever the locale.
std::string Timestamp() {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return "Jan  1 00:00:00";
  char text[32];
  std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return text;
}

// SWLOG=0, no, false or off, in any letter case, turns the line off.
bool LogTurnedOff() {
  const char* value = ProcessEnvironment("SWLOG");
  if (!value) return false;
  const std::string_view word(value);
  for (const std::string_view off : {"0", "no", "false", "off"})
    if (EqualIgnoringCase(word, off)) return true;
  return false;
}

// "(uid 0)", or "(uid 0, as uid 4242)" where root worked with a board user's rights.
std::string UsersText() {
  uint32_t startedBy = 0, workingAs = 0;
  UsersOfRun(&startedBy, &workingAs);
  std::string text = "(uid " + std::to_string(startedBy);
  if (workingAs != startedBy) text += ", as uid " + std::to_string(workingAs);
  return text + ")";
}

}  // namespace

void LogSettingChange(std::string_view tool, std::string (*fileName)(), uint32_t before, uint32_t after,
                      SettingFormat format) {
  if (LogTurnedOff()) return;
  // The socket first: where there is no log, nothing else is done (no clock, no time zone file).
  // Never waiting: a log daemon that has stopped reading must not hold a tool up.
  const int socketDescriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socketDescriptor < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLogSocket, std::strlen(kLogSocket) + 1);
  if (connect(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string name(tool);
    const std::string line = "<" + std::to_string(kUserNoticePriority) + ">" + Timestamp() + " " + name + "[" +
                             std::to_string(getpid()) + "]: " + EscapeForReaders(fileName()) + ": " + name + " " +
                             SettingValueText(before, format) + " -> " + SettingValueText(after, format) + " " + UsersText();
    send(socketDescriptor, line.data(), line.size(), MSG_NOSIGNAL);
  }
  close(socketDescriptor);
}
