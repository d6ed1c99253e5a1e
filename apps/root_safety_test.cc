// End to end as root: hostile boards that try to aim a root run at another file, and the stderr lines that must carry no control byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/host_board.h"
#include "testing/ptyscreen.h"

namespace {

using hostboard::Board;
using hostboard::Bytes;
using hostboard::Record;

// A user of its own for the boards that are not root's; no account needs to exist.
constexpr uid_t kBoardOwner = 4242;

// A board, a file of root's outside it that a hostile board aims at, and the run.
struct RootScene {
  Board& board;
  testkit::ScratchDirectory& victims;
  std::string victim;  // root's file, which must stay as it is
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  std::string tool;
  std::string word;
  std::string tracePath;  // where the run is traced to: no open for its data of what it refuses
  std::string refused;    // that file
  bool givenAway = false;  // the board is another user's
  std::string skip;
};

void WriteRecordPath(Board& board, const std::string& systemPath) {
  board.node = testkit::NodeFileBytes(board.node.size(), systemPath);
  board.Write();
}

// The board's directories and files handed to another user, as a board run by a DOS emulator
// under its own account is; the scratch root stays root's but may be passed through.
void GiveBoardAway(RootScene& s) {
  chmod(s.board.Root().c_str(), 0711);
  for (const char* part : {"node", "sys", "node/SFNODE.DAT", "sys/SFSYSTEM.DAT"})
    ASSERT_EQ(chown(s.board.PathOf(part).c_str(), kBoardOwner, kBoardOwner), 0) << part;
  s.givenAway = true;
}

// A symbolic link made by the given user.
void PlantLink(const std::string& target, const std::string& path, uid_t maker) {
  std::remove(path.c_str());
  std::filesystem::create_symlink(target, path);
  ASSERT_EQ(lchown(path.c_str(), maker, maker), 0) << path;
}

void Trace(RootScene& s, const std::string& refused) {
  s.refused = refused;
  s.tracePath = s.board.Root() + ".trace";
  s.options = hostboard::TracedOptions(s.board, s.tool, s.word,
                                       {"-f", "-y", "-e", "trace=open,openat,openat2", "-o", s.tracePath});
}

// Columns: title, tool, word, what the case arranges, exit code, a part of the stderr line
// (nullptr: none looked at). A run that ends 0 made its change on the board's own file; every
// other run leaves the board as it was. The victim is unchanged in every row.
struct RootCase {
  const char* title;
  const char* tool;
  const char* word;
  std::function<void(RootScene&)> arrange;
  int exitCode;
  const char* stderrPart;
};

const RootCase kRootCases[] = {
    {"a systemPath cut at a NUL byte to a file of root's", "SWDOORPW", "OFF",
     [](RootScene& s) { WriteRecordPath(s.board, s.victim + std::string("\0/", 2)); }, 255,
     "the name ends at a NUL byte"},
    {"a systemPath of 78 characters whose cut name is a file of root's", "SWDOORPW", "OFF",
     [](RootScene& s) {
       // 78 characters ending in ".../hos" + "t": the 79th character is the "S" of SFSYSTEM.DAT,
       // and "hostS" is "hosts" in any case.
       const std::string directory = s.victims.Path() + "/";
       const std::string name(78 - directory.size() - 4, 'x');
       s.victim = directory + name + "hosts";
       testkit::WriteFileBytes(s.victim, testkit::PatternBytes(300, 9));
       WriteRecordPath(s.board, directory + name + "host");
     },
     255, "cut at 79 characters"},
    {"a link named SFNODE.DAT to a file of root's, planted by the board's owner", "SWCOLR", "OFF",
     [](RootScene& s) {
       GiveBoardAway(s);
       PlantLink(s.victim, s.board.NodeFile(), kBoardOwner);
     },
     255, "the file reached has another name"},
    {"a link named SFSYSTEM.DAT to root's own SFSYSTEM.DAT, planted by the board's owner", "SWDOORPW", "OFF",
     [](RootScene& s) {
       GiveBoardAway(s);
       s.victim = s.victims.PathOf("SFSYSTEM.DAT");
       testkit::WriteFileBytes(s.victim, testkit::PatternBytes(300, 11));
       PlantLink(s.victim, s.board.SystemFile(), kBoardOwner);
     },
     255, "Permission denied"},
    {"a link in root's node directory made by another user", "SWCOLR", "OFF",
     [](RootScene& s) {
       s.victim = s.victims.PathOf("SFNODE.DAT");
       testkit::WriteFileBytes(s.victim, testkit::PatternBytes(700, 12));
       PlantLink(s.victim, s.board.NodeFile(), kBoardOwner);
     },
     255, "a symbolic link that neither this user, nor root, nor its directory's owner made"},
    {"a link into /proc", "SWCOLR", "OFF", [](RootScene& s) { PlantLink("/proc/self/mem", s.board.NodeFile(), 0); },
     255, "a file of the kernel's"},
    {"a link into /sys", "SWDOORPW", "OFF",
     [](RootScene& s) {
       for (const char* file : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                "/sys/power/state", "/sys/kernel/uevent_helper"})
         if (access(file, F_OK) == 0) return PlantLink(file, s.board.SystemFile(), 0);
       s.skip = "no known file under /sys";
     },
     255, "a file of the kernel's"},
    {"a FIFO named SFNODE.DAT", "SWLOCK", "ON",
     [](RootScene& s) {
       std::remove(s.board.NodeFile().c_str());
       mkfifo(s.board.NodeFile().c_str(), 0666);
       Trace(s, s.board.NodeFile());
     },
     255, "not a regular file"},
    {"a device named SFSYSTEM.DAT", "SWGFX", "ON",
     [](RootScene& s) {
       std::remove(s.board.SystemFile().c_str());
       if (mknod(s.board.SystemFile().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) s.skip = "mknod refused";
       Trace(s, s.board.SystemFile());
     },
     255, "not a regular file"},
    {"a board of another user, no links: it works", "SWDOORPW", "ON", [](RootScene& s) { GiveBoardAway(s); }, 0,
     nullptr},
    {"a node-record tool on a board of another user", "SWLOWSPD", "9600", [](RootScene& s) { GiveBoardAway(s); },
     0, nullptr},
};

// The opens in a trace of the file, other than those that only find it (O_PATH).
std::vector<std::string> OpensOfDataIn(const std::string& tracePath, const std::string& file) {
  std::vector<std::string> opens;
  std::ifstream trace(tracePath);
  for (std::string line; std::getline(trace, line);)
    if (line.find("O_PATH") == std::string::npos && line.find(file) != std::string::npos) opens.push_back(line);
  return opens;
}

// A board file's bytes where it is one of its own: a link, a FIFO or a device is not read.
Bytes BytesIfRegular(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return testkit::ReadFileBytes(path);
}

TEST(RootSafety, HostileBoardsReachNoOtherFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the cases are what a root run must not do";
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(c.title);
    Board board;
    testkit::ScratchDirectory victims("swvictim");
    chmod(victims.Path().c_str(), 0755);
    RootScene scene{board, victims, victims.PathOf("passwd"), hostboard::Options(board, c.tool, c.word), c.tool, c.word, "", "", false, ""};
    testkit::WriteFileBytes(scene.victim, testkit::PatternBytes(1000, 7));
    c.arrange(scene);
    if (!scene.skip.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.title, scene.skip.c_str());
      continue;
    }
    const Bytes victim = testkit::ReadFileBytes(scene.victim);
    const Bytes node = BytesIfRegular(board.NodeFile());
    const Bytes system = BytesIfRegular(board.SystemFile());
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(scene.options);
    EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(testkit::ReadFileBytes(scene.victim), victim) << "root's file was written";
    if (c.stderrPart) {
      EXPECT_NE(run.stderrBytes.find(c.stderrPart), std::string::npos) << run.stderrBytes;
    }
    const Record record = hostboard::ToolByteOf(c.tool).record;
    const auto after = [&](Record r, const Bytes& before) {
      return run.exitCode == 0 && r == record ? hostboard::Changed(before, r, c.tool, c.word) : before;
    };
    EXPECT_EQ(BytesIfRegular(board.NodeFile()), after(Record::kNode, node));
    EXPECT_EQ(BytesIfRegular(board.SystemFile()), after(Record::kSystem, system));
    if (!scene.tracePath.empty()) {
      EXPECT_EQ(OpensOfDataIn(scene.tracePath, scene.refused), std::vector<std::string>{}) << "opened for its data";
      std::remove(scene.tracePath.c_str());
    }
    if (run.exitCode == 0) {
      struct stat status;
      ASSERT_EQ(stat(board.File(record).c_str(), &status), 0);
      EXPECT_EQ(status.st_uid, scene.givenAway ? kBoardOwner : 0u) << "the board file changed hands";
    }
  }
}

// A cut short while the run waits at its write, after the checks: a write of the field's own byte
// inside what is left of the file does not make the file longer.
TEST(RootSafety, AFileCutShortAtTheWriteStaysShort) {
  Board board;
  int write = 0;
  for (const hostboard::TraceEntry& entry : hostboard::TraceCleanRun(board, "SWCOLR", "OFF"))
    if (entry.name == "pwrite64") write = entry.occurrence;
  ASSERT_GT(write, 0);
  ptyscreen::RunningProgram running = ptyscreen::StartProgram(hostboard::TracedOptions(
      board, "SWCOLR", "OFF", {"-o", "/dev/null", "-e", "inject=pwrite64:delay_enter=1000000:when=" + std::to_string(write)}));
  usleep(500000);
  ASSERT_EQ(truncate(board.NodeFile().c_str(), 100), 0);
  const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running);
  EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
  const Bytes after = testkit::ReadFileBytes(board.NodeFile());
  EXPECT_EQ(after.size(), 100u) << "the write made the file longer";
}

// Whatever SFPATH or the node record hold, standard error gets printable text and one line end.
TEST(RootSafety, ControlBytesNeverReachStandardError) {
  Board board;
  // Columns: what is hostile, SFPATH (empty: the board's), systemPath (nullptr: the board's), tool.
  const struct {
    const char* title;
    std::string sfpath;
    const char* systemPath;
    const char* tool;
  } cases[] = {
      {"an escape sequence in SFPATH", "/nowhere/\x1b]0;owned\x07\x1b[2J\x9b" "31m", nullptr, "SWCOLR"},
      {"an escape sequence in systemPath", "", "/nowhere/\x1b[2J\x1b]2;title\x07\r\xc2\x9b\xff/", "SWDOORPW"},
      {"a drive letter with a tab", "\t:\\SF", nullptr, "SWCOLR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.systemPath) WriteRecordPath(board, c.systemPath);
    ptyscreen::PtyOptions options = hostboard::Options(board, c.tool, "ON");
    if (!c.sfpath.empty()) options.environment = ptyscreen::EnvironmentWithPath({"SFPATH=" + c.sfpath});
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_NE(run.exitCode, 0);
    ASSERT_FALSE(run.stderrBytes.empty());
    EXPECT_EQ(run.stderrBytes.back(), '\n');
    for (std::size_t i = 0; i + 1 < run.stderrBytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run.stderrBytes[i]);
      EXPECT_TRUE(byte >= 32 && byte != 127 && byte != 0xc2 && byte != 0xff) << "byte " << i << ": " << run.stderrBytes;
    }
    EXPECT_NE(run.stderrBytes.find("\\x"), std::string::npos) << "nothing escaped: " << run.stderrBytes;
  }
}

}  // namespace
