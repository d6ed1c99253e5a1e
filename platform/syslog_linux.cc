// The system log on Linux: one datagram to /dev/log in the classic syslog format.
#include "platform/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/dosfs.h"
#include "platform/process.h"

namespace {

constexpr int kUserNoticePriority = 1 * 8 + 5;  // LOG_USER | LOG_NOTICE
constexpr const char* kLogSocket = "/dev/log";

// The length of the UTF-8 sequence that starts text, or 0 where it is none (a stray continuation
// byte, a cut or overlong sequence, a surrogate, a code point above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length;
  uint32_t codePoint;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = codePoint << 6 | (next & 0x3Fu);
  }
  const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  return length;
}

// A file name as the log may carry it: a name may hold any byte but / and NUL, and a log reader
// must neither be steered by control bytes nor be handed text that is no UTF-8.
std::string Escaped(std::string_view name) {
  std::string out;
  while (!name.empty()) {
    const auto byte = static_cast<unsigned char>(name[0]);
    const std::size_t length = Utf8SequenceLength(name);
    if (length == 0 || byte < 0x20 || byte == 0x7F || byte == '\\') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
      name.remove_prefix(1);
    } else {
      out += name.substr(0, length);
      name.remove_prefix(length);
    }
  }
  return out;
}

std::string ValueText(uint32_t value, LoggedValue kind) {
  if (kind == LoggedValue::kSwitch && value == 1) return "ON";
  if (kind == LoggedValue::kSwitch && value == 0) return "OFF";
  return std::to_string(value);
}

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

}  // namespace

void LogSettingChange(std::string_view tool, uint32_t before, uint32_t after, LoggedValue kind) {
  const char* off = ProcessEnvironment("SWLOG");
  if (off && std::strcmp(off, "0") == 0) return;
  // The socket first: where there is no log, nothing else is done (no clock, no time zone file).
  // Never waiting: a log daemon that has stopped reading must not hold a tool up.
  const int socketDescriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socketDescriptor < 0) return;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLogSocket, std::strlen(kLogSocket) + 1);
  if (connect(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    std::string directory;
    if (GetWorkingDirectory(&directory) != 0) directory = "(a directory without a name)";
    const std::string name(tool);
    const std::string line = "<" + std::to_string(kUserNoticePriority) + ">" + Timestamp() + " " + name + "[" +
                             std::to_string(getpid()) + "]: " + Escaped(directory) + ": " + name + " " +
                             ValueText(before, kind) + " -> " + ValueText(after, kind) + " (uid " +
                             std::to_string(getuid()) + ")";
    send(socketDescriptor, line.data(), line.size(), MSG_NOSIGNAL);
  }
  close(socketDescriptor);
}
