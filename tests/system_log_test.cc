// End to end: the line each rewrite sends to the system log, received at a /dev/log of the test's own.
//
// The test enters a mount namespace of its own (as root, or inside a user namespace of its own)
// with an empty /dev that holds only the null device and a datagram socket at /dev/log, so the
// real binaries send to the test and nothing reaches the machine's log.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ptyscreen.h"
#include "testing/testkit.h"

namespace {

constexpr char kLogSocket[] = "/dev/log";

std::string ToolPath(const std::string& tool) { return std::string(SW_BIN_DIR) + "/" + tool; }

bool WriteText(const std::string& path, const std::string& text) {
  const int descriptor = open(path.c_str(), O_WRONLY);
  if (descriptor < 0) return false;
  const bool written = write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(descriptor);
  return written;
}

// This process in a mount namespace of its own with /dev holding the null device alone; the
// reason where that cannot be had, else empty.
std::string EnterPrivateDev() {
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWNS) != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
      return std::string("no mount namespace of its own: ") + std::strerror(errno);
    // The same ids inside, so that the tool's real user id is the caller's.
    if (!WriteText("/proc/self/setgroups", "deny") ||
        !WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
      return "cannot map the user id into the user namespace";
  }
  static const testkit::ScratchDirectory keep("swlog-dev");
  const std::string realDev = keep.PathOf("dev");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mkdir(realDev.c_str(), 0755) != 0 ||
      mount("/dev", realDev.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0)
    return std::string("cannot mount a /dev of its own: ") + std::strerror(errno);
  const int null = open("/dev/null", O_CREAT | O_WRONLY, 0666);
  if (null < 0) return "cannot make /dev/null";
  close(null);
  if (mount((realDev + "/null").c_str(), "/dev/null", nullptr, MS_BIND, nullptr) != 0)
    return std::string("cannot bind the null device: ") + std::strerror(errno);
  umount2(realDev.c_str(), MNT_DETACH);
  return "";
}

// The datagram socket at /dev/log, made once for the process.
int LogSocket(std::string* reason) {
  static int descriptor = -1;
  static std::string failure = [] {
    const std::string entered = EnterPrivateDev();
    if (!entered.empty()) return entered;
    descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, kLogSocket, sizeof kLogSocket);
    if (descriptor < 0 || bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return std::string("cannot bind /dev/log: ") + std::strerror(errno);
    chmod(kLogSocket, 0666);  // as the machine's own: every user may send
    return std::string();
  }();
  *reason = failure;
  return descriptor;
}

// Every datagram that has come in, in order.
std::vector<std::string> Received(int descriptor) {
  std::vector<std::string> lines;
  char buffer[65536];
  for (;;) {
    const ssize_t size = recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
    if (size < 0) return lines;
    lines.emplace_back(buffer, static_cast<std::size_t>(size));
  }
}

// "<13>Mmm dd hh:mm:ss IDENT[PID]: MESSAGE" taken apart; false where the line is not so.
bool SplitSyslogLine(const std::string& line, std::string* ident, std::string* message) {
  constexpr std::size_t kHead = 4 + 15 + 1;  // "<13>", the timestamp, a blank
  if (line.size() < kHead || line.compare(0, 4, "<13>") != 0 || line[4 + 3] != ' ' || line[4 + 15] != ' ')
    return false;
  const std::size_t open = line.find('[', kHead);
  const std::size_t close = line.find("]: ", kHead);
  if (open == std::string::npos || close == std::string::npos || open > close) return false;
  *ident = line.substr(kHead, open - kHead);
  *message = line.substr(close + 3);
  return true;
}

// A node file in node/, its system file in sys/; the bytes a case needs set first.
struct LogCase {
  const char* tool;
  const char* word;              // nullptr: no word at all
  std::size_t offset;            // the field set first, in the record of the file the tool changes
  uint16_t value;                // its value; two bytes, least significant first, for SWLOWSPD
  bool systemFile;               // the byte lies in SFSYSTEM.DAT
  const char* nodeDirectory;     // below the board's scratch directory
  const char* environment;       // one more NAME=value, or nullptr
  bool removeNodeFile;
  const char* expected;          // the message after "FILE: ", or nullptr for no line at all
  const char* expectedDirectory; // how the node directory reads in the line; nullptr: as it is
};

// tool, word, offset, value set, in SFSYSTEM.DAT, node directory, environment, node file removed,
// the message after the file, the node directory as logged
const LogCase kLogCases[] = {
    {"SWCOLR", "ON", 4, 0, false, "node", nullptr, false, "SWCOLR OFF -> ON", nullptr},
    {"SWLOCK", "off", 5, 1, false, "node", nullptr, false, "SWLOCK ON -> OFF", nullptr},
    {"SWHCOPY", "maybe", 3, 7, false, "node", nullptr, false, "SWHCOPY 7 -> 7", nullptr},
    {"SWDOORPW", "ON", 168, 0, true, "node", nullptr, false, "SWDOORPW OFF -> ON", nullptr},
    {"SWLOWSPD", "9600", 8, 2400, false, "node", nullptr, false, "SWLOWSPD 2400 -> 9600", nullptr},
    {"SWCOLR", "OFF", 4, 1, false, "NODE\x1b[31m\xff\x7f\\", nullptr, false, "SWCOLR ON -> OFF",
     "NODE\\x1b[31m\\xff\\x7f\\"},
    {"SWCOLR", "ON", 4, 0, false, "n\xc3\xa9", nullptr, false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "n\xc2\x9b\xe2\x80\xae" "b", nullptr, false, "SWCOLR OFF -> ON",
     "n\\xc2\\x9b\\xe2\\x80\\xaeb"},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=0", false, nullptr, nullptr},
    {"SWLOWSPD", "9600", 8, 0, false, "node", "SWLOG=0", false, nullptr, nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=no", false, nullptr, nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=FALSE", false, nullptr, nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=Off", false, nullptr, nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=1", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=offf", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=nope", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=offline", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=00", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=n", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=fals", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=no ", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", "SWLOG=", false, "SWCOLR OFF -> ON", nullptr},
    {"SWCOLR", "ON", 4, 0, false, "node", nullptr, true, nullptr, nullptr},
    {"SWCOLR", nullptr, 4, 0, false, "node", nullptr, false, nullptr, nullptr},
    {"SWCOLR", "--help", 4, 0, false, "node", nullptr, false, nullptr, nullptr},
    {"SWSHOW", nullptr, 4, 0, false, "node", nullptr, false, nullptr, nullptr},
};

TEST(SystemLog, EveryRewriteSendsOneLineAndNothingElseDoes) {
  std::string reason;
  const int logSocket = LogSocket(&reason);
  if (!reason.empty()) GTEST_SKIP() << reason;
  for (const LogCase& c : kLogCases) {
    const std::string what = std::string(c.tool) + " " + (c.word ? c.word : "(no word)") + " in " + c.nodeDirectory +
                             (c.environment ? std::string(" with ") + c.environment : "");
    SCOPED_TRACE(what);
    testkit::BoardLayout layout;
    const std::string nodeFile = std::string(c.nodeDirectory) + "/SFNODE.DAT";
    layout.nodeFile = nodeFile;
    testkit::Board board(layout);
    testkit::Bytes& record = c.systemFile ? board.system : board.node;
    record[c.offset] = static_cast<uint8_t>(c.value & 0xFF);
    if (std::string(c.tool) == "SWLOWSPD") record[c.offset + 1] = static_cast<uint8_t>(c.value >> 8);
    board.Write();
    if (c.removeNodeFile) unlink(board.NodeFile().c_str());
    Received(logSocket);

    ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
    options.argv = {ToolPath(c.tool)};
    if (c.word) options.argv.emplace_back(c.word);
    // Run from the node directory: SFPATH would read a backslash in a name as DOS's separator.
    options.workingDirectory = board.NodeDirectory();
    options.environment = {"PATH=/usr/bin:/bin"};
    if (c.environment) options.environment.emplace_back(c.environment);
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    ASSERT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.exitCode, c.removeNodeFile ? 255 : 0) << ptyscreen::DescribeRun(run);

    const std::vector<std::string> lines = Received(logSocket);
    if (!c.expected) {
      EXPECT_TRUE(lines.empty()) << "logged: " << (lines.empty() ? "" : lines[0]);
      continue;
    }
    EXPECT_EQ(lines.size(), 1u) << "the lines sent";
    if (lines.size() != 1) continue;  // the next case still runs
    std::string ident, message;
    ASSERT_TRUE(SplitSyslogLine(lines[0], &ident, &message)) << lines[0];
    EXPECT_EQ(ident, c.tool);
    const std::string directory = c.expectedDirectory ? board.Root() + "/" + c.expectedDirectory : board.NodeDirectory();
    const std::string file = c.systemFile ? board.SystemFile() : directory + "/SFNODE.DAT";
    EXPECT_EQ(message, file + ": " + c.expected + " (uid " + std::to_string(getuid()) + ")");
  }
}

// A user of its own for the boards that are not root's, with no account on this machine.
const uid_t kBoardOwner = testkit::PickFreeId();

// A root run on a board of another user works with that user's rights, and the line says both.
TEST(SystemLog, ARootRunOnABoardOfAnotherUserNamesBothUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand a board to another user";
  std::string reason;
  const int logSocket = LogSocket(&reason);
  if (!reason.empty()) GTEST_SKIP() << reason;
  // Columns: tool, word, the file changed, the message after it.
  const struct {
    const char* tool;
    const char* word;
    bool systemFile;
    std::string expected;
  } cases[] = {
      {"SWDOORPW", "ON", true, "SWDOORPW OFF -> ON (uid 0, as uid %)"},
      {"SWCOLR", "OFF", false, "SWCOLR ON -> OFF (uid 0, as uid %)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    testkit::Board board;
    (c.systemFile ? board.system[168] : board.node[4]) = c.systemFile ? 0 : 1;
    board.Write();
    chmod(board.Root().c_str(), 0711);
    for (const char* part : {"node", "sys", "node/SFNODE.DAT", "sys/SFSYSTEM.DAT"})
      ASSERT_EQ(chown(board.PathOf(part).c_str(), kBoardOwner, kBoardOwner), 0);
    Received(logSocket);
    ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
    options.argv = {ToolPath(c.tool), c.word};
    options.workingDirectory = board.NodeDirectory();
    options.environment = {"PATH=/usr/bin:/bin"};
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
    const std::vector<std::string> lines = Received(logSocket);
    EXPECT_EQ(lines.size(), 1u) << "the lines sent";
    if (lines.size() != 1) continue;  // the next case still runs
    std::string ident, message;
    ASSERT_TRUE(SplitSyslogLine(lines[0], &ident, &message)) << lines[0];
    std::string expected = c.expected;
    expected.replace(expected.find('%'), 1, std::to_string(kBoardOwner));
    EXPECT_EQ(message, (c.systemFile ? board.SystemFile() : board.NodeFile()) + ": " + expected);
    std::printf("[ LOGGED   ] %s\n", lines[0].c_str());
  }
}

// A log daemon that has stopped reading, its queue full: the run neither waits nor fails.
TEST(SystemLog, ALogThatStopsReadingHoldsNoRunUp) {
  std::string reason;
  const int logSocket = LogSocket(&reason);
  if (!reason.empty()) GTEST_SKIP() << reason;
  Received(logSocket);
  const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, kLogSocket, sizeof kLogSocket);
  ASSERT_EQ(connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  int queued = 0;
  while (send(sender, "x", 1, 0) == 1) ++queued;
  ASSERT_EQ(errno, EAGAIN) << "the queue did not fill";
  close(sender);
  testkit::Board board;
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = {ToolPath("SWCOLR"), "ON"};
  options.workingDirectory = board.NodeDirectory();
  options.environment = {"PATH=/usr/bin:/bin"};
  options.timeoutMs = 10000;
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  EXPECT_FALSE(run.timedOut) << "the run waited for the log";
  EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(Received(logSocket).size(), static_cast<std::size_t>(queued)) << "the full queue took the line";
}

}  // namespace
