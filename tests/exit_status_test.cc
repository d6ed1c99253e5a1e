// End to end: every exit status that the help, the manual pages and README.md list is provoked, by each kind of tool it applies to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host_board.h"
#include "testing/screencheck.h"
#include "tools/frame/exitstatus.h"

namespace {

using hostboard::Board;
using ptyscreen::PtyOptions;

// The node record's systemPath set to this text, the board written again.
void SetSystemPath(Board& board, const std::string& path) {
  // The record stores the path as a length byte followed by its characters: "Q:\SF\" becomes 6 and
  // then six characters. Bytes after the new path keep their old values, so the length byte alone
  // marks its end. The path must fit both the one-byte length and the field.
  board.node[testkit::kSystemPathAt] = static_cast<uint8_t>(path.size());
  std::copy(path.begin(), path.end(), board.node.begin() + testkit::kSystemPathAt + 1);
  board.Write();
}

// What fuser -v says of the file (it writes to standard error), or "" where it is not installed.
std::string FuserSays(const std::string& file) {
  if (access("/usr/bin/fuser", X_OK) != 0) return "";
  std::string said;
  // popen's pipe carries only standard output, so 2>&1 is what brings the -v table into it.
  if (FILE* fuser = popen(("/usr/bin/fuser -v '" + file + "' 2>&1").c_str(), "r")) {
    char buffer[512];
    while (const std::size_t got = fread(buffer, 1, sizeof buffer, fuser)) said.append(buffer, got);
    pclose(fuser);
  }
  return said;
}

// A program of the test's own holds an OFD write lock on record 0 of the file, as another tool
// or the board would, until the returned pid is killed.
pid_t HoldRecordLock(const std::string& file, off_t recordSize) {
  // The child sends one byte through this pipe once it has the lock, so the caller never starts a
  // tool before the record is really locked.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(file.c_str(), O_RDWR);
    // The zeroed struct puts l_start at 0, the file's first record, and l_pid at 0, which OFD lock
    // commands require.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = recordSize;
    // F_OFD_SETLK fails at once instead of waiting. _exit leaves without running the exit handlers
    // or flushing the stdio buffers inherited from the test process.
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    // The lock belongs to the open file description, so the child has to stay alive with fd open
    // to keep it.
    for (;;) pause();
  }
  // While the parent kept its own write end open, the read below would never see end of file if
  // the child exited without the lock. With it closed, that read returns 0 and held is false.
  close(ready[1]);
  char byte;
  const bool held = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!held) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    return -1;
  }
  return holder;
}

// Columns: the status, the tool, what the case arranges (board and options, before the run), a
// part of the line on standard error. The runs have no terminal, so the line is there.
struct ProvokedStatus {
  int code;
  const char* tool;
  // Called after the options are built and just before the run, so it can damage the board's files
  // as well as replace arguments, environment or output.
  std::function<void(Board&, PtyOptions&)> arrange;
  // Looked for as a substring; an empty text instead demands that standard error stays empty.
  std::string stderrPart;
};

const auto kNothing = [](Board&, PtyOptions&) {};

// The variable must be given as NAME=value. The name is compared with its equals sign, so
// "SFPATH=" cannot match a longer name that merely begins with SFPATH. Without an equals sign,
// npos + 1 wraps to 0 and the empty name would match every entry.
void SetEnvironment(PtyOptions& options, const std::string& variable) {
  const std::string name = variable.substr(0, variable.find('=') + 1);
  for (std::string& entry : options.environment)
    if (entry.starts_with(name)) entry = variable;
  // After a replacement the exact text is found here; it is appended only when no entry had that
  // name.
  if (std::find(options.environment.begin(), options.environment.end(), variable) == options.environment.end())
    options.environment.push_back(variable);
}

// The run as a user without an account (the board's scratch directory is root's, 0700).
const auto kAsAUserWithoutAnAccount = [](Board&, PtyOptions& o) {
  // The tool's own argv stays behind the setpriv options and so becomes the command that setpriv
  // executes once the ids are changed.
  const std::string uid = std::to_string(testkit::PickFreeId());
  o.argv.insert(o.argv.begin(), {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"});
  o.program = "/usr/bin/setpriv";
};
const auto kOnADriveSwdrivesLacks = [](Board& b, PtyOptions& o) {
  SetEnvironment(o, "SFPATH=Q:\\SF\\NODE1");
  SetEnvironment(o, "SWDRIVES=C=" + b.Root());
};
const auto kAtAMissingDirectory = [](Board& b, PtyOptions& o) { SetEnvironment(o, "SFPATH=" + b.PathOf("NODE9")); };

// The status depends on which operation failed as well as on the error. ENOSPC ends 29 on standard
// output but 101 on a record write, and EIO ends 160 for a write or flush, 161 for a read and 162
// for a lock. A new row also counts towards the coverage test below.
const ProvokedStatus kProvoked[] = {
    {0, "SWCOLR", kNothing, ""},
    {0, "SWSHOW", kNothing, ""},
    {1, "SWSHOW", [](Board&, PtyOptions& o) { o.argv.back() = "SWNOPE"; }, "Incorrect or No Commandline Parameters"},
    {255, "SWCOLR", [](Board& b, PtyOptions&) { unlink(b.NodeFile().c_str()); }, "SFNODE.DAT Was Not Found!"},
    {255, "SWSHOW", [](Board& b, PtyOptions&) { unlink(b.SystemFile().c_str()); }, "SFSYSTEM.DAT Was Not Found!"},
    {255, "SWDOORPW", [](Board& b, PtyOptions&) { SetSystemPath(b, b.PathOf("gone") + "/"); },
     "SFSYSTEM.DAT Was Not Found!"},
    {255, "SWFORCED",
     [](Board& b, PtyOptions& o) {
       // An unmapped drive ends 255 when it comes from the node record, but 15 when it comes from
       // SFPATH.
       SetSystemPath(b, "Q:\\SF\\");
       SetEnvironment(o, "SWDRIVES=C=" + b.Root());
     },
     "SFSYSTEM.DAT Was Not Found! (Q:\\SF\\SFSYSTEM.DAT"},
    {3, "SWCOLR", kAtAMissingDirectory,
     "No such file or directory"},
    {3, "SWSHOW", kAtAMissingDirectory,
     "No such file or directory"},
    {5, "SWCOLR",
     kAsAUserWithoutAnAccount, "Permission denied"},
    {5, "SWSHOW",
     kAsAUserWithoutAnAccount, "Permission denied"},
    {15, "SWCOLR", kOnADriveSwdrivesLacks, "SWDRIVES maps no drive Q:"},
    {15, "SWSHOW", kOnADriveSwdrivesLacks, "SWDRIVES maps no drive Q:"},
    {15, "SWDOORPW", [](Board& b, PtyOptions& o) { SetEnvironment(o, "SWDRIVES=C:=" + b.Root()); },
     "is not LETTER=DIRECTORY"},
    {29, "SWCOLR", [](Board&, PtyOptions& o) {
       o.argv.back() = "--help";
       // Every write to /dev/full fails with ENOSPC, so the help text cannot be delivered.
       o.stdoutFile = "/dev/full";
     }, "write error: No space left on device"},
    {29, "SWSHOW", [](Board&, PtyOptions& o) { o.stdoutFile = "/dev/full"; }, "write error: No space left on device"},
    {100, "SWCOLR", [](Board& b, PtyOptions&) { ASSERT_EQ(truncate(b.NodeFile().c_str(), 100), 0); }, "shorter than one record"},
    {100, "SWSHOW", [](Board& b, PtyOptions&) { ASSERT_EQ(truncate(b.SystemFile().c_str(), 100), 0); }, "shorter than one record"},
    {101, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pwrite64:error=ENOSPC"), "No space left on device"},
    {150, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pwrite64:error=EROFS"), "Read-only file system"},
    {152, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pread64:error=ENXIO"), "No such device or address"},
    {152, "SWSHOW", hostboard::Injecting("SWSHOW", "", "inject=pread64:error=ENXIO"), "No such device or address"},
    {160, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pwrite64:error=EIO"), "cannot write record 0"},
    {160, "SWDOORPW", hostboard::Injecting("SWDOORPW", "ON", "inject=fdatasync:error=EIO"), "cannot flush record 0"},
    {161, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pread64:error=EIO"), "cannot read record 0"},
    {161, "SWSHOW", hostboard::Injecting("SWSHOW", "", "inject=pread64:error=EIO"), "cannot read record 0"},
    {162, "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=fcntl:error=EIO"), "cannot lock record 0"},
    {162, "SWSHOW", hostboard::Injecting("SWSHOW", "", "inject=fcntl:error=EIO"), "cannot lock record 0"},
};

std::string WordOf(const char* tool) {
  const std::string name = tool;
  return name == "SWSHOW" ? "" : name == "SWLOWSPD" ? "9600" : "ON";
}

// Any tool other than SWSHOW counts as one that changes the board. For status 100 and false, the
// SWCOLR row has the right code but the wrong kind, and the SWSHOW row after it gives the match.
bool ProvokedBy(const ExitStatusRow& row, bool changesTheBoard) {
  for (const ProvokedStatus& c : kProvoked)
    if (std::to_string(c.code) == row.code && (std::string(c.tool) != "SWSHOW") == changesTheBoard) return true;
  return false;
}

TEST(ExitStatus, EachListedStatusEndsTheRunItSays) {
  for (const ProvokedStatus& c : kProvoked) {
    SCOPED_TRACE(std::string(c.tool) + " ending " + std::to_string(c.code));
    // Each case needs a fresh board, because several of them delete, truncate or rewrite its
    // files.
    Board board;
    PtyOptions options = hostboard::Options(board, c.tool, WordOf(c.tool));
    c.arrange(board, options);
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_EQ(run.exitCode, c.code) << ptyscreen::DescribeRun(run);
    if (c.stderrPart.empty())
      EXPECT_EQ(run.stderrBytes, "");
    else
      EXPECT_NE(run.stderrBytes.find(c.stderrPart), std::string::npos) << run.stderrBytes;
  }
}

// A lock's holder keeps the run waiting for the whole bound; fuser, which the README names for
// finding the holder, names the holding program.
TEST(ExitStatus, ALockHeldPastTheBoundEnds33AndFuserNamesItsHolder) {
  // One setting tool and the showing tool, since the message ends in "written" for one and "shown"
  // for the other.
  for (const char* tool : {"SWLOCK", "SWSHOW"}) {
    SCOPED_TRACE(tool);
    Board board;
    const pid_t holder = HoldRecordLock(board.NodeFile(), 512);
    ASSERT_GT(holder, 0);
    PtyOptions options = hostboard::Options(board, tool, WordOf(tool));
    // The tests' shorter bound: the whole 10 seconds are waited out by the record-lock tests.
    options.environment.push_back("SWTOOLS_TEST_LOCK_BOUND_MS=2000");
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    // fuser has to be asked while the holder still lives, so this comes before the kill.
    const std::string fuser = FuserSays(board.NodeFile());
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(run.exitCode, 33) << ptyscreen::DescribeRun(run);
    EXPECT_NE(run.stderrBytes.find("stayed locked by another program for 2 seconds; nothing was " +
                                   std::string(std::string(tool) == "SWSHOW" ? "shown" : "written")),
              std::string::npos)
        << run.stderrBytes;
    if (fuser.empty()) {
      // A message and continue, because GTEST_SKIP would return from the whole test before the
      // next tool had its turn.
      std::printf("[ SKIPPED  ] fuser: psmisc is not installed\n");
      continue;
    }
    // The spaces around the pid keep 123 from being found inside 1234.
    EXPECT_NE(fuser.find(" " + std::to_string(holder) + " "), std::string::npos) << fuser;
  }
}

TEST(ExitStatus, EveryListedStatusHasARowForEachKindOfToolItAppliesTo) {
  for (const ExitStatusRow& row : kExitStatuses) {
    SCOPED_TRACE(std::string(row.code) + ": " + std::string(row.meaning));
    // 32 is provoked by HostSafety.HostileFilesAndSurroundings (a file replaced in the run's window).
    if (row.code == "32") continue;
    if (row.code == "33") continue;  // the test above
    // A row scoped to neither kind alone passes both conditions and needs a case of each.
    if (row.scope != ExitScope::kShowTool) {
      EXPECT_TRUE(ProvokedBy(row, true)) << "no row with a setting tool";
    }
    if (row.scope != ExitScope::kSettingTools) {
      EXPECT_TRUE(ProvokedBy(row, false)) << "no row with SWSHOW";
    }
  }
}

// The numbers in the first column of README.md's Troubleshooting table ("101, 150, 160-162").
std::set<int> TroubleshootingStatuses() {
  // If the file cannot be opened the loop reads nothing and the set stays empty, which the
  // caller's size check reports.
  std::ifstream readme(SW_SOURCE_DIR "/README.md");
  std::set<int> codes;
  bool inside = false;
  for (std::string line; std::getline(readme, line);) {
    // Only a second-level heading switches the flag; "### " does not start with "## ", so
    // subsections stay inside.
    if (line.starts_with("## ")) inside = line == "## Troubleshooting";
    if (!inside || !line.starts_with("| ")) continue;
    const std::string cell = line.substr(2, line.find('|', 2) - 2);
    static const std::regex number(R"((\d+)(?:-(\d+))?)");
    // The text before the first comma must be a number or a range, which drops the header and
    // separator rows. The trailing \s* allows for the blank before the closing bar.
    if (!std::regex_match(cell.substr(0, cell.find(',')), std::regex(R"(\d+(-\d+)?\s*)"))) continue;
    // "101, 150, 160-162" gives three matches and the codes 101, 150, 160, 161 and 162.
    for (std::sregex_iterator it(cell.begin(), cell.end(), number), end; it != end; ++it) {
      const int first = std::stoi((*it)[1]);
      const int last = (*it)[2].matched ? std::stoi((*it)[2]) : first;
      for (int code = first; code <= last; ++code) codes.insert(code);
    }
  }
  return codes;
}

TEST(ExitStatus, EveryStatusInTheReadmesTroubleshootingIsAListedOne) {
  const std::set<int> readme = TroubleshootingStatuses();
  // Without this, an empty set would let the first loop below pass with nothing compared.
  ASSERT_GE(readme.size(), 10u) << "README.md's Troubleshooting table was not found";
  std::set<int> listed;
  for (const ExitStatusRow& row : kExitStatuses) listed.insert(std::stoi(std::string(row.code)));
  for (const int code : readme) EXPECT_TRUE(listed.count(code)) << code << " is in README.md but in no list";
  for (const int code : listed) EXPECT_TRUE(readme.count(code)) << code << " is listed but not in README.md";
}

}  // namespace
