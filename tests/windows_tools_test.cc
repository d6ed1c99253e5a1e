// End to end on Windows: the cross-built .exe files under wine on a pseudo-terminal, the screen read back through libvterm.
//
// wine's console host draws the Windows console's cells onto the pseudo-terminal, so the same
// checks as on Linux read what a Windows operator sees. scripts/test-windows builds the tools,
// prepares a wine prefix and names both here (SW_WINDOWS_BIN_DIR, WINEPREFIX); without them the
// tests are skipped. The board is a scratch directory that wine shows on its drive Z:.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostfile.h"
#include "platform/filelock.h"
#include "testing/screencheck.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::PtyTrigger;
using ptyscreen::RowText;
using namespace screencheck;
using testkit::Board;
using testkit::BoardLayout;
using testkit::Bytes;
using testkit::ExpectSameBytes;
using testkit::Record;

constexpr const char* kColrTitle = "║ -■ SWCOLR  Toggle Ansi Available  ■- ║";
constexpr const char* kColrLabel = "■ ANSI Availability Is Turned.......... ";
constexpr int kColrValueColumn = 42;
constexpr std::size_t kColrByte = testkit::ToolByteOf("SWCOLR").offset;
constexpr const char* kLowSpeedTitle = "║ -■ SWLOWSPD   Toggle Minimum Baud ■- ║";
constexpr const char* kLowSpeedLabel = "■ Minimum Baud Requirement Is .......... ";
constexpr const char* kDoorPasswordTitle = "║ -■ SWDOORPW Toggle Door Return PW!■- ║";
constexpr std::size_t kDoorPasswordByte = testkit::ToolByteOf("SWDOORPW").offset;
constexpr std::size_t kLowSpeedByte = testkit::ToolByteOf("SWLOWSPD").offset;  // the low byte, then the high

// What wine needs besides the board's variables: its prefix, a home, no debugging chatter, and
// the locales that scripts/test-windows made (LOCPATH), from which wine takes its code pages.
std::vector<std::string> WineVariables() {
  std::vector<std::string> variables = {"WINEDEBUG=-all"};
  for (const char* name : {"WINEPREFIX", "HOME", "USER", "WINESERVER", "LOCPATH"})
    if (const char* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  return variables;
}

// wine's path, found on PATH; empty where it is not installed.
std::string WinePath() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    const std::string directory(rest.substr(0, rest.find(':')));
    rest.remove_prefix(std::min(rest.size(), directory.size() + 1));
    const std::string candidate = directory + "/wine";
    if (!directory.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A Linux path as wine's drive Z: shows it.
std::string OnDriveZ(const std::string& linuxPath) {
  std::string path = "Z:" + linuxPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

class WindowsTools : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("SW_WINDOWS_BIN_DIR");
    if (!bin || !std::filesystem::exists(std::string(bin) + "/SWCOLR.exe"))
      GTEST_SKIP() << "no Windows build named by SW_WINDOWS_BIN_DIR (scripts/test-windows runs these)";
    wine_ = WinePath();
    if (wine_.empty() || !std::getenv("WINEPREFIX")) GTEST_SKIP() << "wine or its prefix (WINEPREFIX) is missing";
    bin_ = bin;
    board_.MakeDirectory("home");
  }

  // The tool under wine, started in the board's empty home folder, SFPATH naming the node
  // directory on drive Z: unless the variables name another.
  PtyOptions Options(const std::string& tool, const std::vector<std::string>& words,
                     std::vector<std::string> variables = {}) const {
    std::vector<std::string> all = WineVariables();
    if (std::none_of(variables.begin(), variables.end(), [](const std::string& v) { return v.starts_with("SFPATH="); }))
      all.push_back("SFPATH=" + OnDriveZ(board_.NodeDirectory()));
    all.insert(all.end(), variables.begin(), variables.end());
    PtyOptions options;
    options.program = wine_;
    options.argv = {"wine", bin_ + "/" + tool + ".exe"};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    options.environment = ToolEnvironment(std::move(all));
    options.workingDirectory = board_.PathOf("home");
    options.timeoutMs = 30000;
    return options;
  }

  // The node record's systemPath, in memory until the board is written.
  void SetSystemPath(const std::string& systemPath) {
    board_.node[testkit::kSystemPathAt] = static_cast<uint8_t>(systemPath.size());
    std::copy(systemPath.begin(), systemPath.end(), board_.node.begin() + testkit::kSystemPathAt + 1);
  }

  void SetNodeByte(std::size_t offset, uint8_t value) {
    board_.node[offset] = value;
    board_.Write();
  }

  // SFNODE.DAT under the lock a Linux tool takes (the Linux platform's own), held by this process
  // for holdMs (or until the test ends).
  void HoldNodeRecordLock(int holdMs) {
    const FileResult<HostFileHandle> openedLockHandle =
        OpenHostFile(board_.NodeFile().c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    lockHandle_ = openedLockHandle.reached;
    ASSERT_EQ(openedLockHandle.error, 0);
    ASSERT_EQ(LockHostFileRecord(&lockHandle_, LockKind::kExclusive, 512, 0, [] {}).outcome, LockOutcome::kLocked);
    if (holdMs > 0)
      releaser_ = std::thread([this, holdMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        CloseHostFile(&lockHandle_);
      });
  }

  void ReleaseNodeRecordLock() {
    if (releaser_.joinable()) releaser_.join();
    CloseHostFile(&lockHandle_);
  }

  // Another Windows program under wine (holdboard.exe, built with the Windows tests) holding the
  // file as the mode says ("lock": the Windows tools' lock; "deny-write": open, sharing reading
  // only) for holdMs; returns once it holds it. Skips where the program was not built.
  void StartWindowsHolder(const std::string& mode, const std::string& linuxPath, int holdMs) {
    const char* directory = std::getenv("SW_WINDOWS_TEST_BIN_DIR");
    const std::string holder = directory ? std::string(directory) + "/holdboard.exe" : "";
    if (holder.empty() || !std::filesystem::exists(holder))
      GTEST_SKIP() << "no holdboard.exe named by SW_WINDOWS_TEST_BIN_DIR (scripts/test-windows builds it)";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const std::string path = OnDriveZ(linuxPath);
    const std::string milliseconds = std::to_string(holdMs);
    holderPid_ = fork();
    if (holderPid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl(wine_.c_str(), "wine", holder.c_str(), mode.c_str(), path.c_str(), milliseconds.c_str(), nullptr);
      _exit(127);
    }
    close(out[1]);
    std::string said;
    pollfd ready{out[0], POLLIN, 0};
    char buffer[64];
    while (said.find("held") == std::string::npos && poll(&ready, 1, 30000) > 0) {
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      said.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    ASSERT_NE(said.find("held"), std::string::npos) << "holdboard.exe did not get hold of " << path;
  }

  void WaitForWindowsHolder() {
    if (holderPid_ > 0) waitpid(holderPid_, nullptr, 0);
    holderPid_ = -1;
  }

  void TearDown() override {
    ReleaseNodeRecordLock();
    if (holderPid_ > 0) kill(holderPid_, SIGKILL);
    WaitForWindowsHolder();
  }

  std::string bin_;
  std::string wine_;
  Board board_;
  RunLog log_;
  HostFileHandle lockHandle_ = kNoHostFile;
  std::thread releaser_;
  pid_t holderPid_ = -1;
};

// SWCOLR's status report as the switch tools' own test knows it, cell for cell.
void ExpectColrStatus(const PtyRun& run, bool on) {
  const std::string word = on ? "ON!" : "OFF!";
  ExpectTitleBox(run, kColrTitle);
  ExpectBlank(run, 1, 6, 1, kStartForeground, kStartBackground, "row 6 column 1");
  ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
  ExpectBlank(run, 19, 6, 62, kStartForeground, kStartBackground, "row 6 behind the heading");
  ExpectBlankRows(run, 7, 7, "row 7");
  ExpectBlank(run, 1, 8, 1, kStartForeground, kStartBackground, "row 8 column 1");
  ExpectSpan(run, 2, 8, kColrLabel, kLightGreen, kBlack, "status label");
  ExpectSpan(run, kColrValueColumn, 8, word, kWhite, kBlack, "status value");
  const int end = kColrValueColumn + static_cast<int>(word.size());
  ExpectBlank(run, end, 8, 81 - end, kStartForeground, kStartBackground, "row 8 behind the value");
  ExpectBlankRows(run, 9, 25, "below the status report");
  // The prompt gets a line of its own.
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 9);
}

TEST_F(WindowsTools, SwitchWordsChangeTheirByteAndShowTheStatusReportCellForCell) {
  // stored before, word, stored after
  const struct {
    uint8_t before;
    const char* word;
    uint8_t after;
  } cases[] = {
      {1, "OFF", 0},
      {0, "on", 1},
      {0, " on ", 1},  // one argument with blanks: quoted on the command line, joined and split again
      {1, "\"off\"", 1},  // quotes inside an argument are part of the word: no word the tool knows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    SetNodeByte(kColrByte, c.before);
    const PtyRun& run = log_.Run(Options("SWCOLR", {c.word}));
    ExpectExit(run, 0);
    ExpectColrStatus(run, c.after == 1);
    Bytes expected = board_.node;
    expected[kColrByte] = c.after;
    ExpectSameBytes(board_.Read(Record::kNode), expected, "SFNODE.DAT");
    ExpectSameBytes(board_.Read(Record::kSystem), board_.system, "SFSYSTEM.DAT");
  }
}

// CONOUT$ reaches the console however standard output is redirected.
TEST_F(WindowsTools, WithStandardOutputInAPipeTheScreenStillReachesTheConsole) {
  SetNodeByte(kColrByte, 0);
  PtyOptions options = Options("SWCOLR", {"ON"});
  options.captureStdout = true;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 0);
  ExpectColrStatus(run, true);
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], 1);
}

// Every switch tool of the ZIP sets its own byte of its own file and nothing else.
TEST_F(WindowsTools, EverySwitchToolSetsItsOwnByte) {
  for (const testkit::ToolByte& t : testkit::kToolBytes) {
    if (t.width != 1) continue;  // SWLOWSPD stores a number
    SCOPED_TRACE(t.name);
    board_.Write();
    const PtyRun& run = log_.Run(Options(t.name, {"ON"}));
    ExpectExit(run, 0);
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■");
    EXPECT_EQ(RowText(run, 8).substr(RowText(run, 8).size() - 3), "ON!");
    for (Record record : {Record::kNode, Record::kSystem}) {
      Bytes expected = board_.Contents(record);
      if (record == t.record) expected[t.offset] = 1;
      ExpectSameBytes(board_.Read(record), expected, record == Record::kNode ? "SFNODE.DAT" : "SFSYSTEM.DAT");
    }
  }
}

TEST_F(WindowsTools, WithoutAWordTheAlarmSoundsAndTheUsageScreenShows) {
  const PtyRun& run = log_.Run(Options("SWCOLR", {}));
  ExpectExit(run, 0);
  const std::string indent(10, ' ');
  ExpectUsageScreen(run, kColrTitle, "SWCOLR",
                    {indent + "▲", indent + "└──────┬─: \"OFF\" To Toggle ANSI Graphics To Off",
                     indent + "       └─:  \"ON\" To Toggle ANSI Graphics To On"},
                    21);
  // wine's Beep rings the terminal's bell once for each tone it is asked for.
  EXPECT_EQ(std::count(run.terminalBytes.begin(), run.terminalBytes.end(), '\a'), 4) << "the alarm's four tones";
  ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
}

// wine's own drive C: (its prefix's drive_c) holds no board: a drive letter SWDRIVES leaves alone
// is the system's drive, and one it names in an entry it cannot take is no drive at all.
TEST_F(WindowsTools, FailuresShowTheMissingFileScreenOrTheRuntimeErrorReport) {
  board_.MakeDirectory("empty");
  // the variables, exit code, row 6 of a runtime error report ("" for the missing-file screen)
  const struct {
    std::vector<std::string> variables;
    int exitCode;
    const char* report;
  } cases[] = {
      {{"SFPATH=" + OnDriveZ(board_.PathOf("empty"))}, 255, ""},
      {{"SFPATH=C:\\"}, 255, ""},
      {{"SFPATH=" + OnDriveZ(board_.PathOf("nowhere"))}, 3, "Runtime error 003 at 0001:0010."},
      {{"SFPATH=C:\\", "SWDRIVES=C=dosbox\\c"}, 15, "Runtime error 015 at 0001:0010."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variables.front());
    const PtyRun& run = log_.Run(Options("SWCOLR", {"ON"}, c.variables));
    ExpectExit(run, c.exitCode);
    if (c.exitCode == 255) {
      ExpectMissingFileCells(run, "SFNODE.DAT");
    } else {
      ExpectTitleBox(run, kColrTitle);
      EXPECT_EQ(RowText(run, 6), c.report);
    }
  }
  ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
}

// Without a console (a service, the Task Scheduler with nobody logged on) nothing is drawn, and
// what the screen would have said goes to standard error; the runtime error report to standard
// output, as on Linux.
TEST_F(WindowsTools, WithoutAConsoleNothingIsDrawnAndTheLinesTellWhatHappened) {
  board_.MakeDirectory("empty");
  // SFPATH, exit code, standard output, the start of standard error
  const struct {
    std::string sfpath;
    int exitCode;
    std::string standardOutput;
    std::string standardError;
  } cases[] = {
      {OnDriveZ(board_.PathOf("empty")), 255, "", "SWCOLR: SFNODE.DAT Was Not Found! ("},
      {OnDriveZ(board_.PathOf("nowhere")), 3, "Runtime error 003 at 0001:0010.\r\n",
       "SWCOLR: cannot change to " + OnDriveZ(board_.PathOf("nowhere")) + " (SFPATH) from "},
      {"Q:\\", 15, "Runtime error 015 at 0001:0010.\r\n",
       "SWCOLR: cannot change to Q:\\ (SFPATH): the system has no drive Q:, and SWDRIVES is not set"},
      {OnDriveZ(board_.NodeDirectory()), 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sfpath);
    PtyOptions options = Options("SWCOLR", {"ON"}, {"SFPATH=" + c.sfpath});
    options.noTerminal = true;
    const PtyRun& run = log_.Run(options);
    ExpectExit(run, c.exitCode);
    EXPECT_EQ(run.terminalBytes, "");
    EXPECT_EQ(run.stdoutBytes, c.standardOutput);
    EXPECT_EQ(run.stderrBytes.substr(0, c.standardError.size()), c.standardError);
  }
  EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], 1);
}

TEST_F(WindowsTools, LowSpeedStoresItsNumberLeastSignificantByteFirst) {
  const PtyRun& run = log_.Run(Options("SWLOWSPD", {"$2580"}));
  ExpectExit(run, 0);
  ExpectTitleBox(run, kLowSpeedTitle);
  ExpectSpan(run, 2, 8, kLowSpeedLabel, kLightGreen, kBlack, "status label");
  ExpectSpan(run, 43, 8, "9600", kWhite, kBlack, "minimum baud");
  Bytes expected = board_.node;
  expected[kLowSpeedByte] = 0x80;
  expected[kLowSpeedByte + 1] = 0x25;
  ExpectSameBytes(board_.Read(Record::kNode), expected, "SFNODE.DAT");
}

// The board's own DOS paths: SFPATH and systemPath on drive C:, which SWDRIVES maps to the board's
// folder.
TEST_F(WindowsTools, SwDrivesMapsTheBoardsDriveToAWindowsFolder) {
  const std::string systemPath = "C:\\sys\\";
  SetSystemPath(systemPath);
  board_.system[kDoorPasswordByte] = 0;
  board_.Write();
  const PtyRun& run = log_.Run(
      Options("SWDOORPW", {"ON"}, {"SWDRIVES=C=" + OnDriveZ(board_.Root()), "SFPATH=c:\\node"}));
  ExpectExit(run, 0);
  ExpectTitleBox(run, kDoorPasswordTitle);
  ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
  Bytes expected = board_.system;
  expected[kDoorPasswordByte] = 1;
  ExpectSameBytes(board_.Read(Record::kSystem), expected, "SFSYSTEM.DAT");
  ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
}

// The node record's C:\sys\ with a SWDRIVES out of form: Windows' own C:\sys\SFSYSTEM.DAT (in
// wine's drive_c) must stay as it is, and so must the board; the run ends with error 15 before it
// opens anything, the entry named on standard error.
TEST_F(WindowsTools, ASwDrivesOutOfFormNeverReachesTheWindowsDrive) {
  const std::string systemPath = "C:\\sys\\";
  SetSystemPath(systemPath);
  board_.system[kDoorPasswordByte] = 0;
  board_.Write();
  const std::string windowsFolder = std::string(std::getenv("WINEPREFIX")) + "/drive_c/sys";
  std::filesystem::create_directories(windowsFolder);
  const std::string windowsFile = windowsFolder + "/SFSYSTEM.DAT";
  testkit::WriteFileBytes(windowsFile, board_.system);
  const std::string root = OnDriveZ(board_.Root());
  const std::string kForm = "is not LETTER=DIRECTORY, such as C=D:\\dosbox\\c, entries separated by \";\": ";
  // SWDRIVES, the fault the line gives
  const struct {
    std::string drives;
    std::string fault;
  } cases[] = {
      {"C:=" + root, "SWDRIVES entry \"C:=" + root + "\" " + kForm + "a colon follows the letter"},
      {"\"C=" + root + "\"", "SWDRIVES entry \"\"C=" + root + "\"\" " + kForm +
                                  "quotes are no part of SWDRIVES: write it without them, also for a folder with blanks"},
      {"C = " + root, "SWDRIVES entry \"C = " + root + "\" " + kForm + "blanks stand around \"=\""},
      {"D=" + root + ";C=", "SWDRIVES entry \"C=\" " + kForm + "the directory is empty"},
      {"C=" + root + ";c=D:\\", "SWDRIVES names drive C: twice (\"C=" + root + "\" and \"c=D:\\\"): give each letter once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drives);
    PtyOptions options = Options("SWDOORPW", {"ON"}, {"SWDRIVES=" + c.drives});
    options.noTerminal = true;
    const PtyRun& run = log_.Run(options);
    ExpectExit(run, 15);
    EXPECT_EQ(run.stdoutBytes, "Runtime error 015 at 0001:0010.\r\n");
    EXPECT_NE(run.stderrBytes.find("SWDOORPW: " + c.fault + "; nothing was opened (Runtime error 015 at 0001:0010)"),
              std::string::npos)
        << run.stderrBytes;
    ExpectSameBytes(testkit::ReadFileBytes(windowsFile), board_.system, "Windows' own C:\\sys\\SFSYSTEM.DAT");
    ExpectSameBytes(board_.Read(Record::kSystem), board_.system, "the board's SFSYSTEM.DAT");
    ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
  }
  std::filesystem::remove_all(windowsFolder);
}

TEST_F(WindowsTools, ShowWritesNameValueLinesToAPipeAndDrawsNothing) {
  // Node bytes 3 to 11 and the system bytes, as SWSHOW names them in its order.
  for (std::size_t offset : {3, 4, 5, 6, 7, 10, 11}) board_.node[offset] = offset % 2 ? 1 : 0;
  board_.node[kLowSpeedByte] = 0x60;  // 2400, least significant byte first
  board_.node[kLowSpeedByte + 1] = 0x09;
  board_.system[161] = 1;
  board_.system[kDoorPasswordByte] = 0;
  board_.system[169] = 7;
  board_.system[171] = 1;
  const std::string systemPath = OnDriveZ(board_.Directory(Record::kSystem)) + "\\";
  SetSystemPath(systemPath);
  board_.Write();
  PtyOptions options = Options("SWSHOW", {});
  options.captureStdout = true;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes,
            "SWDOORPW OFF\r\nSWFORCED ON\r\nSWINITCK ON\r\nSWGFX 7\r\nSWSECPW OFF\r\nSWNMS OFF\r\nSWCOLR OFF\r\n"
            "SWHCOPY ON\r\nSWNEWF ON\r\nSWLOCK ON\r\nSWBUZZ ON\r\nSWLOWSPD 2400\r\n");
  EXPECT_EQ(ptyscreen::ScreenText(run).find_first_not_of('\n'), std::string::npos)
      << "with its lines on standard output, SWSHOW leaves the console alone";
  EXPECT_TRUE(board_.Written(Record::kNode) == false && board_.Written(Record::kSystem) == false)
      << "SWSHOW wrote to the board";
}

// The text from column on in this foreground, on black or on the terminal's default background:
// where wine's console host draws a scrolled console anew, it writes black as the default.
void ExpectScrolledSpan(const PtyRun& run, int column, int row, std::string_view text, int foreground) {
  EXPECT_EQ(ptyscreen::CellsText(run, column, row, static_cast<int>(ptyscreen::Utf8Length(std::string(text)))), text)
      << "row " << row;
  for (int i = 0; i < static_cast<int>(ptyscreen::Utf8Length(std::string(text))); ++i) {
    const auto& cell = CellAt(run, column + i, row);
    EXPECT_EQ(cell.foreground, foreground) << "row " << row << " column " << column + i;
    EXPECT_TRUE(cell.background == kBlack || cell.background == ptyscreen::kDefaultColour)
        << "row " << row << " column " << column + i;
  }
}

// A large window is the screen, cleared whole: the missing-file screen's clear in yellow on black
// reaches every one of its 25,000 cells.
TEST_F(WindowsTools, ALargeWindowIsClearedWhole) {
  board_.MakeDirectory("empty");
  PtyOptions options = Options("SWCOLR", {"ON"}, {"SFPATH=" + OnDriveZ(board_.PathOf("empty"))});
  options.columns = 250;
  options.rows = 100;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 255);
  ExpectMissingFileCells(run, "SFNODE.DAT");
}

// In a window of 15 rows the list of settings scrolls: the console's cells move up in their
// colours, and the prompt's line end at the bottom moves them once more.
TEST_F(WindowsTools, AShortWindowScrollsTheCellsUp) {
  board_.node[7] = 1;     // SWBUZZ ON
  board_.node[kLowSpeedByte] = 0x60;  // SWLOWSPD 2400
  board_.node[kLowSpeedByte + 1] = 0x09;
  board_.Write();
  PtyOptions options = Options("SWSHOW", {});
  options.rows = 15;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 0);
  // Rows 6 to 19 of a whole screen, moved up by the five rows that did not fit, the prompt's
  // line end among them.
  ExpectScrolledSpan(run, 2, 1, "■ Status Report ■", kYellow);
  // Each setting's row: its name in yellow, its words in light green, the value in column 56.
  ExpectScrolledSpan(run, 2, 13, "SWBUZZ    ", kYellow);
  ExpectScrolledSpan(run, 12, 13, "Sysop paging ...", kLightGreen);
  ExpectScrolledSpan(run, 56, 13, "ON!", kWhite);
  ExpectScrolledSpan(run, 2, 14, "SWLOWSPD  ", kYellow);
  ExpectScrolledSpan(run, 12, 14, "Minimum connection speed in baud ...", kLightGreen);
  ExpectScrolledSpan(run, 56, 14, "2400", kWhite);
  EXPECT_EQ(RowText(run, 15), "") << "the prompt's row";
  EXPECT_EQ(run.cursorRow, 15);
  EXPECT_EQ(run.cursorColumn, 1);
}

// Wine's record locks are POSIX locks on the host file: a Linux tool's lock (on the far bytes,
// besides record 0) holds the Windows tool up, and the tool waits at most ten seconds; Ctrl-C ends
// the wait at once.
TEST_F(WindowsTools, ALinuxToolsLockIsWaitedForUpToTheBound) {
  const struct {
    int holdMs;        // how long the lock stays; 0: past the bound
    bool ctrlC;        // typed half a second into the wait
    int exitCode;
    const char* row6;  // what row 6 shows
    long long atLeastMs;
    long long belowMs;
  } cases[] = {
      {1500, false, 0, " ■ Status Report ■", 1500, 8000},
      {0, false, 33, "Runtime error 033 at 0001:0070.", 10000, 20000},
      {0, true, 255, "^C", 500, 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    SetNodeByte(kColrByte, 0);
    HoldNodeRecordLock(c.holdMs);
    PtyOptions options = Options("SWCOLR", {"ON"});
    if (c.ctrlC) options.triggers.push_back(PtyTrigger{0, "v1.0", 500, "\x03", 0});
    const long long start = testkit::NowMs();
    const PtyRun& run = log_.Run(options);
    const long long took = testkit::NowMs() - start;
    ExpectExit(run, c.exitCode);
    EXPECT_EQ(RowText(run, 6), c.row6);
    EXPECT_GE(took, c.atLeastMs) << "the tool did not wait";
    EXPECT_LT(took, c.belowMs) << "the tool waited too long";
    Bytes expected = board_.node;
    if (c.exitCode == 0) expected[kColrByte] = 1;
    ExpectSameBytes(board_.Read(Record::kNode), expected, "SFNODE.DAT");
    ReleaseNodeRecordLock();
  }
}

// The lines of a text, its line ends (CR LF) taken off.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// The help is a Windows text: cmd's examples, Windows folders and README.txt, none of the Linux
// terminal's variables or manual pages, CR LF line ends, every line short of 80 columns, for
// every tool; every word that asks for it gives the same text and leaves the board alone.
TEST_F(WindowsTools, HelpIsAWindowsTextThatFitsEightyColumns) {
  struct ToolWord {
    std::string tool;
    std::string word;
  };
  // every tool and its synopsis's word
  const std::vector<ToolWord> tools = {
      {"SWDOORPW", "ON|OFF"}, {"SWFORCED", "ON|OFF"}, {"SWINITCK", "ON|OFF"}, {"SWGFX", "ON|OFF"},
      {"SWSECPW", "ON|OFF"},  {"SWNMS", "ON|OFF"},    {"SWCOLR", "ON|OFF"},   {"SWHCOPY", "ON|OFF"},
      {"SWNEWF", "ON|OFF"},   {"SWLOCK", "ON|OFF"},   {"SWBUZZ", "ON|OFF"},   {"SWLOWSPD", "BAUD"},
      {"SWSHOW", "[TOOL]"}};
  std::vector<ToolWord> runs;  // every word that asks for the help, then every tool
  for (const char* word : {"/?", "-?", "-h", "--help", "--HELP"}) runs.push_back({"SWCOLR", word});
  for (const ToolWord& t : tools) runs.push_back({t.tool, "/?"});
  std::string first;
  for (const auto& [tool, word] : runs) {
    SCOPED_TRACE(tool + " " + word);
    PtyOptions options = Options(tool, {word});
    options.captureStdout = true;
    const PtyRun& run = log_.Run(options);
    ExpectExit(run, 0);
    const std::string& text = run.stdoutBytes;
    if (tool == "SWCOLR") {
      if (first.empty()) first = text;
      EXPECT_EQ(text, first);
    }
    const std::string synopsis =
        std::find_if(tools.begin(), tools.end(), [&name = tool](const ToolWord& t) { return t.tool == name; })->word;
    EXPECT_EQ(text.rfind("Usage: " + tool + " " + synopsis + "\r\n  or:  " + tool + " --help | --version\r\n", 0), 0u)
        << text;
    for (const char* present : {"\r\n  set SFPATH=C:\\SF\\NODE1\r\n", "\r\n  echo %ERRORLEVEL%\r\n", "\r\n  SWDRIVES ", "\r\n  SWLOG ",
                                "\r\n  33 ", "lists them all.", "\r\nFull documentation: README.txt beside the program"})
      EXPECT_NE(text.find(present), std::string::npos) << present;
    for (const char* absent : {"/home/sysop", "TERM", "LC_ALL", "(1)", "(7)", "man ", "[switch]", "<Grin>"})
      EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    for (const std::string& line : LinesOf(text)) {
      EXPECT_LT(line.size(), 80u) << "too wide: " << line;
      EXPECT_EQ(line.find('\n'), std::string::npos);
    }
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "a bare line feed";
  }
  ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
  ExpectSameBytes(board_.Read(Record::kSystem), board_.system, "SFSYSTEM.DAT");
}

// On the console the help goes as UTF-16: the README.txt beside the program is named with its
// folder's own letters, whatever the console's code page, and every line of the text has a row
// of its own (none wraps).
TEST_F(WindowsTools, HelpOnTheConsoleIsUtf16AndNamesTheReadmeBesideTheProgram) {
  const std::string folder = "Bård ▲ tools";
  board_.MakeDirectory(folder);
  for (const char* file : {"SWCOLR.exe", "README.txt"})
    std::filesystem::copy_file(bin_ + "/" + file, board_.PathOf(folder + "/" + file));
  PtyOptions piped = Options("SWCOLR", {"/?"});
  piped.argv[1] = board_.PathOf(folder + "/SWCOLR.exe");
  piped.captureStdout = true;
  const std::vector<std::string> lines = LinesOf(log_.Run(piped).stdoutBytes);
  ASSERT_GT(lines.size(), 20u);
  // Into a pipe the help is UTF-8, as the lines on standard error are: no look-alike letter, no "?".
  EXPECT_EQ(lines.back(), OnDriveZ(board_.PathOf(folder + "/README.txt"))) << "the README.txt's path, in UTF-8";
  PtyOptions failing = piped;
  failing.argv[2] = "ON";
  failing.noTerminal = true;
  failing.environment = ToolEnvironment(WineVariables());
  failing.environment.push_back("SFPATH=" + OnDriveZ(board_.PathOf(folder + "/nowhere")));
  const PtyRun& failed = log_.Run(failing);
  ExpectExit(failed, 3);
  EXPECT_EQ(failed.stderrBytes.rfind("SWCOLR: cannot change to " + OnDriveZ(board_.PathOf(folder + "/nowhere")) +
                                         " (SFPATH) from ",
                                     0),
            0u)
      << failed.stderrBytes;
  EXPECT_TRUE(failed.stderrBytes.ends_with(")\r\n")) << failed.stderrBytes;

  PtyOptions shown = piped;
  shown.captureStdout = false;
  shown.rows = static_cast<int>(lines.size()) + 5;
  const PtyRun& run = log_.Run(shown);
  ExpectExit(run, 0);
  const std::string readme = OnDriveZ(board_.PathOf(folder + "/README.txt"));
  ASSERT_LT(ptyscreen::Utf8Length(readme), 80u) << "the scratch folder's path is too long for this test";
  for (std::size_t row = 0; row + 1 < lines.size(); ++row)  // the last line names the file
    EXPECT_EQ(RowText(run, static_cast<int>(row) + 1), lines[row]) << "row " << row + 1;
  EXPECT_EQ(RowText(run, static_cast<int>(lines.size())), readme) << "the README.txt's path, in UTF-16";
  EXPECT_EQ(ptyscreen::ScreenText(run).find("\xef\xbf\xbd"), std::string::npos) << "a character was lost";
}

// --version: the name, the suite and the version, the copyright and the licence, no warranty.
TEST_F(WindowsTools, VersionNamesTheToolTheVersionAndTheLicence) {
  PtyOptions options = Options("SWSHOW", {"--version"});
  options.captureStdout = true;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes.rfind("SWSHOW (swtools) ", 0), 0u) << run.stdoutBytes;
  for (const char* line : {"\r\nCopyright (c) ", "\r\nLicense MIT", "\r\nThere is NO WARRANTY"})
    EXPECT_NE(run.stdoutBytes.find(line), std::string::npos) << line;
}

TEST_F(WindowsTools, CtrlCDuringTheAlarmEndsTheRunWithCaretC) {
  PtyOptions options = Options("SWCOLR", {});
  options.triggers.push_back(PtyTrigger{0, "v1.0", 50, "\x03", 0});
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 255);
  EXPECT_NE(ptyscreen::ScreenText(run).find("^C"), std::string::npos);
}

// Whether wine can run with this LANG: it takes its code pages from the locale, and reads Linux
// file names as UTF-8 only where the locale is there (scripts/test-windows makes it, LOCPATH).
// A missing one fails the test.
bool LocaleIsThere(const std::string& lang) {
  const locale_t locale = newlocale(LC_CTYPE_MASK, lang.c_str(), nullptr);
  if (locale == nullptr) {
    ADD_FAILURE() << "the locale " << lang << " is missing (scripts/test-windows makes it)";
    return false;
  }
  freelocale(locale);
  return true;
}

// Writes a copy of the board's node record (SWCOLR's byte 0) into folder/SFNODE.DAT.
void WriteNodeCopy(const Board& board, const std::string& folder) {
  board.MakeDirectory(folder);
  Bytes node = board.node;
  node[kColrByte] = 0;
  testkit::WriteFileBytes(board.PathOf(folder + "/SFNODE.DAT"), node);
}

// SFPATH, or SWDRIVES's drive C: under SFPATH=C:\NODE1, reaches the folder it names, letter for
// letter, whatever the console's code page (437, 866, 932): no look-alike folder (Bjorn for
// Bjørn, cafe for café) is changed in its place, and a name of letters that the code page lacks is
// no missing directory.
TEST_F(WindowsTools, SfpathReachesTheFolderItNamesOnEveryCodePage) {
  // LANG (wine's code pages), the folder named, a look-alike beside it ("" for none), whether
  // SWDRIVES names the folder as drive C:
  const struct {
    const char* lang;
    std::string folder;
    std::string lookAlike;
    bool asDrive;
  } cases[] = {
      {"C.UTF-8", "Bjørn", "Bjorn", false},  {"ru_RU.UTF-8", "café", "cafe", false},
      {"ja_JP.UTF-8", "café", "cafe", false}, {"C.UTF-8", "Сысоп", "Cucon", false},
      {"ja_JP.UTF-8", "Сысоп", "", false},    {"ru_RU.UTF-8", "表示", "", false},
      {"C.UTF-8", "Bjørn", "Bjorn", true},   {"ru_RU.UTF-8", "Сысоп", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.folder + (c.asDrive ? " as drive C:" : ""));
    if (!LocaleIsThere(c.lang)) continue;
    WriteNodeCopy(board_, c.folder + "/NODE1");
    if (!c.lookAlike.empty()) WriteNodeCopy(board_, c.lookAlike + "/NODE1");
    std::vector<std::string> variables = {"LANG=" + std::string(c.lang),
                                          "SFPATH=" + OnDriveZ(board_.PathOf(c.folder + "/NODE1"))};
    if (c.asDrive) variables = {variables[0], "SFPATH=C:\\NODE1", "SWDRIVES=C=" + OnDriveZ(board_.PathOf(c.folder))};
    const PtyRun& run = log_.Run(Options("SWCOLR", {"ON"}, variables));
    ExpectExit(run, 0);
    ExpectColrStatus(run, true);
    EXPECT_EQ(testkit::ReadFileBytes(board_.PathOf(c.folder + "/NODE1/SFNODE.DAT"))[kColrByte], 1);
    if (!c.lookAlike.empty()) {
      EXPECT_EQ(testkit::ReadFileBytes(board_.PathOf(c.lookAlike + "/NODE1/SFNODE.DAT"))[kColrByte], 0)
          << "the look-alike's file was changed";
    }
  }
}

// The systemPath in the node record is the board's own text, in the console's OEM code page, as a
// DOS program stored it: é is 0x82 on 437, Сысоп five bytes on 866, and 表 on 932 is 0x95 0x5C,
// whose second byte is no separator.
TEST_F(WindowsTools, TheSystemPathIsReadInTheConsolesOemCodePage) {
  // LANG, the folder as its name is, the same in the code page's bytes
  const struct {
    const char* lang;
    std::string folder;
    std::string oem;
  } cases[] = {
      {"C.UTF-8", "café", "caf\x82"},
      {"ru_RU.UTF-8", "Сысоп", "\x91\xeb\xe1\xae\xaf"},
      {"ja_JP.UTF-8", "表", "\x95\x5c"},
      {"ja_JP.UTF-8", "ソ表示", "\x83\x5c\x95\x5c\x8e\xa6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.folder);
    if (!LocaleIsThere(c.lang)) continue;
    board_.MakeDirectory(c.folder);
    const std::string systemPath = OnDriveZ(board_.Root()) + "\\" + c.oem + "\\";
    Bytes node = board_.node;
    node[testkit::kSystemPathAt] = static_cast<uint8_t>(systemPath.size());
    std::copy(systemPath.begin(), systemPath.end(), node.begin() + testkit::kSystemPathAt + 1);
    testkit::WriteFileBytes(board_.NodeFile(), node);
    Bytes system = board_.system;
    system[kDoorPasswordByte] = 0;
    testkit::WriteFileBytes(board_.PathOf(c.folder + "/SFSYSTEM.DAT"), system);
    const PtyRun& run = log_.Run(Options("SWDOORPW", {"ON"}, {"LANG=" + std::string(c.lang)}));
    ExpectExit(run, 0);
    ExpectTitleBox(run, kDoorPasswordTitle);
    system[kDoorPasswordByte] = 1;
    ExpectSameBytes(testkit::ReadFileBytes(board_.PathOf(c.folder + "/SFSYSTEM.DAT")), system, c.folder);
    ExpectSameBytes(board_.Read(Record::kNode), node, "SFNODE.DAT");
  }
}

// A UNC SFPATH reaches its share: wine maps \\SERVER\SHARE to $WINEPREFIX/dosdevices/unc/SERVER/SHARE,
// here a link to the board's folder. A missing folder on the share is error 3, and the line names
// it with backslashes.
TEST_F(WindowsTools, AUncSfpathReachesItsShare) {
  const std::string share = "swtools" + std::to_string(getpid());
  const std::filesystem::path servers = std::filesystem::path(std::getenv("WINEPREFIX")) / "dosdevices/unc/localhost";
  std::error_code error;
  std::filesystem::create_directories(servers, error);
  std::filesystem::create_directory_symlink(board_.Root(), servers / share, error);
  if (error) GTEST_SKIP() << "no UNC share can be made under wine: " << error.message();
  const std::string unc = "\\\\localhost\\" + share;
  SetNodeByte(kColrByte, 0);
  const PtyRun& run = log_.Run(Options("SWCOLR", {"ON"}, {"SFPATH=" + unc + "\\node"}));
  ExpectExit(run, 0);
  ExpectColrStatus(run, true);
  EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], 1);

  PtyOptions options = Options("SWCOLR", {"OFF"}, {"SFPATH=" + unc + "\\nowhere"});
  options.noTerminal = true;
  const PtyRun& missing = log_.Run(options);
  ExpectExit(missing, 3);
  EXPECT_EQ(missing.stdoutBytes, "Runtime error 003 at 0001:0010.\r\n");
  EXPECT_EQ(missing.stderrBytes.substr(0, missing.stderrBytes.find(" from ")),
            "SWCOLR: cannot change to " + unc + "\\nowhere (SFPATH)");
  EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], 1);

  // A systemPath of the share, from a node directory on drive Z:, reaches the share, not a folder
  // of drive Z:.
  const std::string systemPath = unc + "\\sys\\";
  SetSystemPath(systemPath);
  board_.system[kDoorPasswordByte] = 0;
  board_.Write();
  const PtyRun& system = log_.Run(Options("SWDOORPW", {"ON"}));
  ExpectExit(system, 0);
  EXPECT_EQ(board_.Read(Record::kSystem)[kDoorPasswordByte], 1);
  std::filesystem::remove(servers / share, error);
}

// The lines on standard error show the paths the system gives with backslashes, as Windows writes
// them.
TEST_F(WindowsTools, TheLinesOnStandardErrorShowWindowsPaths) {
  board_.MakeDirectory("empty");
  PtyOptions options = Options("SWCOLR", {"ON"}, {"SFPATH=" + OnDriveZ(board_.PathOf("empty"))});
  options.noTerminal = true;
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 255);
  EXPECT_EQ(run.stderrBytes, "SWCOLR: SFNODE.DAT Was Not Found! (" + OnDriveZ(board_.PathOf("empty")) +
                                 "\\SFNODE.DAT: No such file or directory)\r\n");
}

// The far bytes that a Windows tool locks hold a Linux tool up, at most ten seconds (33, and a
// line that says so); neither tool's lock keeps another program from record 0.
TEST_F(WindowsTools, AWindowsToolsLockHoldsALinuxToolUpToTheBound) {
  // how long the Windows program holds the lock, exit code, the line on standard error
  const struct {
    int holdMs;
    int exitCode;
    std::string standardError;
  } cases[] = {
      {1500, 0, ""},
      {13000, 33,
       "SWCOLR: record 0 of " + board_.NodeFile() +
           " stayed locked by another program for 10 seconds; nothing was written (Runtime error 033 at 0001:0070)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    SetNodeByte(kColrByte, 0);
    StartWindowsHolder("lock", board_.NodeFile(), c.holdMs);
    if (IsSkipped() || HasFatalFailure()) return;
    const long long start = testkit::NowMs();
    PtyOptions options = ToolOptions("SWCOLR", {"ON"}, {"SFPATH=" + board_.NodeDirectory()}, board_.PathOf("home"));
    options.noTerminal = true;
    options.timeoutMs = 30000;
    const PtyRun& run = log_.Run(options);
    const long long took = testkit::NowMs() - start;
    ExpectExit(run, c.exitCode);
    EXPECT_EQ(run.stderrBytes, c.standardError);
    EXPECT_GE(took, c.exitCode == 0 ? 500 : 10000) << "the Linux tool did not wait";
    EXPECT_LT(took, 12500) << "the Linux tool waited past the bound";
    EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], c.exitCode == 0 ? 1 : 0);
    WaitForWindowsHolder();
  }
}

// A program that holds the board file open and shares it with no writer is waited for like a
// lock, within the same ten seconds: once it lets go the tool goes on; held past the bound, 33.
TEST_F(WindowsTools, AFileHeldOpenWithoutSharingWritingIsWaitedForUpToTheBound) {
  // how long the program holds the file, exit code, row 6, the line on standard error
  const struct {
    int holdMs;
    int exitCode;
    const char* row6;
    std::string standardError;
  } cases[] = {
      {1500, 0, " ■ Status Report ■", ""},
      {13000, 33, "Runtime error 033 at 0001:0070.",
       "SWCOLR: " + OnDriveZ(board_.NodeFile()) +
           " stayed open in another program that shares it with no writer (or with no one), for 10 seconds; "
           "nothing was written (Runtime error 033 at 0001:0070)\r\n"},
  };
  for (bool console : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.exitCode) + (console ? " on the console" : " with no console"));
      SetNodeByte(kColrByte, 0);
      StartWindowsHolder("deny-write", board_.NodeFile(), c.holdMs);
      if (IsSkipped() || HasFatalFailure()) return;
      PtyOptions options = Options("SWCOLR", {"ON"});
      options.noTerminal = !console;
      const long long start = testkit::NowMs();
      const PtyRun& run = log_.Run(options);
      const long long took = testkit::NowMs() - start;
      ExpectExit(run, c.exitCode);
      if (console) {
        EXPECT_EQ(RowText(run, 6), c.row6);
      } else {
        EXPECT_EQ(run.stderrBytes, c.standardError);
      }
      EXPECT_GE(took, c.exitCode == 0 ? 500 : 10000) << "the tool did not wait";
      EXPECT_LT(took, 12500) << "the tool waited past the bound";
      EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], c.exitCode == 0 ? 1 : 0);
      WaitForWindowsHolder();
    }
  }
}

// A board program that locks record 0 (LockFileEx on bytes 0-511, shared or exclusive) while it
// rewrites the record is waited for, within the ten seconds: wine's locks bind only those who
// ask, so without the tools' look at the record the write would go past the board's lock.
TEST_F(WindowsTools, ABoardsLockOnRecordZeroIsWaitedForUpToTheBound) {
  // how the program locks the record, how long, exit code, the line on standard error
  const struct {
    const char* mode;
    int holdMs;
    int exitCode;
    std::string standardError;
  } cases[] = {
      {"record-exclusive", 3000, 0, ""},
      {"record-shared", 3000, 0, ""},
      {"record-exclusive", 13000, 33,
       "SWCOLR: record 0 of " + OnDriveZ(board_.NodeFile()) +
           " stayed locked by another program for 10 seconds; nothing was written (Runtime error 033 at 0001:0070)"},
      {"record-shared", 13000, 33,
       "SWCOLR: record 0 of " + OnDriveZ(board_.NodeFile()) +
           " stayed locked by another program for 10 seconds; nothing was written (Runtime error 033 at 0001:0070)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.holdMs));
    SetNodeByte(kColrByte, 0);
    StartWindowsHolder(c.mode, board_.NodeFile(), c.holdMs);
    if (IsSkipped() || HasFatalFailure()) return;
    PtyOptions options = Options("SWCOLR", {"ON"});
    options.noTerminal = true;
    const long long start = testkit::NowMs();
    const PtyRun& run = log_.Run(options);
    const long long took = testkit::NowMs() - start;
    ExpectExit(run, c.exitCode);
    EXPECT_EQ(run.stderrBytes.substr(0, c.standardError.size()), c.standardError);
    if (c.exitCode == 0) {
      EXPECT_EQ(run.stderrBytes, "");
    }
    EXPECT_GE(took, c.exitCode == 0 ? 2500 : 10000) << "the tool did not wait for the board";
    EXPECT_LT(took, 12500) << "the tool waited past the bound";
    EXPECT_EQ(board_.Read(Record::kNode)[kColrByte], c.exitCode == 0 ? 1 : 0);
    WaitForWindowsHolder();
  }
}

// try-sample.cmd and the sample copied into folder (below the board's parent folder, whose name is
// plain), run from a prompt in it (cmd /k, then "exit") or as a double click starts it
// (cmd /c ""PATH" ", a key typed at its pause); the screen as it ends.
std::string RunTrySample(const std::string& bin, const std::string& wine, Board& board, RunLog& log,
                         const std::string& parent, const std::string& folder, bool click) {
  const std::string here = parent + "/" + folder;
  if (!std::filesystem::exists(board.PathOf(here + "/try-sample.cmd"))) {
    board.MakeDirectory(parent);
    board.MakeDirectory(here);
    board.MakeDirectory(here + "/sample");
    board.MakeDirectory(here + "/sample/NODE1");
    for (const char* file : {"try-sample.cmd", "SWCOLR.exe"})
      std::filesystem::copy_file(bin + "/" + file, board.PathOf(here + "/" + file));
    std::filesystem::copy_file(board.NodeFile(), board.PathOf(here + "/sample/NODE1/SFNODE.DAT"));
    std::filesystem::copy_file(board.SystemFile(), board.PathOf(here + "/sample/SFSYSTEM.DAT"));
    // The folder reached through a for loop's variable, which cmd puts in after it has read the
    // line; the pattern unquoted (wine's cmd matches no quoted one), which the parent's name allows.
    const std::string each = "@for /d %%d in (" + OnDriveZ(board.PathOf(parent)) + "\\*) do ";
    const auto writeScript = [&](const std::string& name, const std::string& text) {
      testkit::WriteFileBytes(board.PathOf(parent + "/" + name), Bytes(text.begin(), text.end()));
    };
    writeScript("prompt.cmd", each + "@cd /d \"%%~fd\"\r\n@try-sample SWCOLR OFF\r\n");
    writeScript("click.cmd", each + "@cmd /c \"\"%%~fd\\try-sample.cmd\" \"\r\n");
  }
  PtyOptions options;
  options.program = wine;
  options.argv = {"wine", "cmd", click ? "/c" : "/k", OnDriveZ(board.PathOf(parent + (click ? "/click.cmd" : "/prompt.cmd")))};
  options.environment = ToolEnvironment(WineVariables());
  options.workingDirectory = board.PathOf("home");
  options.timeoutMs = 30000;
  options.triggers.push_back(PtyTrigger{0, click ? "Press any key" : "exit code", 300, click ? "x" : "exit\r", 0});
  if (!click) options.triggers.push_back(PtyTrigger{0, "try-sample: ", 300, "exit\r", 0});
  const PtyRun& run = log.Run(options);
  return ptyscreen::ScreenText(run) + "exit " + std::to_string(run.exitCode);
}

// try-sample.cmd from a folder whose name holds what Explorer and sysops put there (a second
// download's "(1)", "&", "!", letters outside the code page): from a prompt in that folder it ends
// without waiting; started as a double click starts it, it waits for a key before its window would
// close. The sample beside it is never written.
TEST_F(WindowsTools, TrySampleRunsFromAnyFolderAndWaitsWhenStartedByADoubleClick) {
  if (!std::filesystem::exists(bin_ + "/try-sample.cmd"))
    GTEST_SKIP() << "no try-sample.cmd beside the tools (the unpacked ZIP has it)";
  SetNodeByte(kColrByte, 1);
  const char* folders[] = {"swtools-1.1-windows-x64 (1)", "Tom & Jerry", "it's done!", "Bjørn 掲示板 (2)"};
  int index = 0;
  for (const char* folder : folders) {
    const std::string parent = "try" + std::to_string(index++);
    for (bool click : {false, true}) {
      SCOPED_TRACE(std::string(folder) + (click ? ", double click" : ", from a prompt"));
      const std::string screen = RunTrySample(bin_, wine_, board_, log_, parent, folder, click);
      EXPECT_NE(screen.find("ANSI Availability Is Turned.......... OFF!"), std::string::npos) << screen;
      EXPECT_NE(screen.find("exit code 0"), std::string::npos) << screen;
      EXPECT_TRUE(screen.ends_with("exit 0")) << screen;
      EXPECT_EQ(screen.find("Press any key") != std::string::npos, click) << screen;
      ExpectSameBytes(testkit::ReadFileBytes(board_.PathOf(parent + "/" + folder + "/sample/NODE1/SFNODE.DAT")),
                      board_.node, "the sample's SFNODE.DAT");
    }
  }
}

// A "%" in the folder's name: the real cmd puts %~dp0 in once; wine's cmd 8 reads what it put in
// as the script once more and loses the "%", so there the run cannot show it.
TEST_F(WindowsTools, TrySampleRunsFromAFolderWithAPercentSign) {
  if (!std::filesystem::exists(bin_ + "/try-sample.cmd"))
    GTEST_SKIP() << "no try-sample.cmd beside the tools (the unpacked ZIP has it)";
  SetNodeByte(kColrByte, 1);
  const std::string screen = RunTrySample(bin_, wine_, board_, log_, "try", "100% done", false);
  if (screen.find("100 done") != std::string::npos)
    GTEST_SKIP() << "this cmd expands %~dp0 once more (wine's does), losing the folder's \"%\"";
  EXPECT_NE(screen.find("exit code 0"), std::string::npos) << screen;
  EXPECT_TRUE(screen.ends_with("exit 0")) << screen;
}

// The 127 of SFPATH counts characters, as Windows counts them (UTF-16 units), not the bytes of
// their UTF-8 form: a folder of "é"s that makes the text 127 characters long (about 230 bytes) is
// reached, one more "é" is refused with error 3 and the limit's line.
TEST_F(WindowsTools, TheLimitOfSfpathCountsCharactersNotBytes) {
  const std::size_t prefix = OnDriveZ(board_.Root()).size() + 1;
  ASSERT_LT(prefix, 60u) << "the board's folder leaves no room for the test's names";
  for (const std::size_t length : {std::size_t{127}, std::size_t{128}}) {
    SCOPED_TRACE(length);
    std::string folder;
    for (std::size_t i = prefix; i < length; ++i) folder += "é";
    WriteNodeCopy(board_, folder);
    const std::string sfpath = OnDriveZ(board_.PathOf(folder));
    PtyOptions options = Options("SWCOLR", {"ON"}, {"SFPATH=" + sfpath});
    options.noTerminal = true;
    const PtyRun& run = log_.Run(options);
    const uint8_t after = testkit::ReadFileBytes(board_.PathOf(folder + "/SFNODE.DAT"))[kColrByte];
    if (length == 127) {
      ExpectExit(run, 0);
      EXPECT_EQ(after, 1);
    } else {
      ExpectExit(run, 3);
      EXPECT_NE(run.stderrBytes.find("(SFPATH): longer than 127 characters, the most a directory may have"),
                std::string::npos)
          << run.stderrBytes;
      EXPECT_EQ(after, 0);
    }
  }
}

// On the console a failure's line stands below the drawing: a read-only SFNODE.DAT (which wine
// shows as the attribute of a file without write bits) is no longer only "Was Not Found!"; a
// missing folder's line stands below the report. Standard error in a file (as a task's hidden
// console has it) gets the same line.
TEST_F(WindowsTools, OnTheConsoleTheReasonStandsBelowTheScreen) {
  // what the case does to the board, SFPATH, exit code, the row the line begins on, a part of it
  const struct {
    bool readOnly;
    std::string sfpath;
    int exitCode;
    int row;
    std::string part;
  } cases[] = {
      {true, OnDriveZ(board_.NodeDirectory()), 255, 5,
       "SWCOLR: SFNODE.DAT Was Not Found! (" + OnDriveZ(board_.NodeFile()) + ": "},
      {false, OnDriveZ(board_.PathOf("nowhere")), 3, 7,
       "SWCOLR: cannot change to " + OnDriveZ(board_.PathOf("nowhere")) + " (SFPATH) from "},
  };
  for (const auto& c : cases) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(c.sfpath + (toFile ? ", 2> file" : ""));
      ASSERT_EQ(chmod(board_.NodeFile().c_str(), c.readOnly ? 0444 : 0644), 0);
      PtyOptions options = Options("SWCOLR", {"ON"}, {"SFPATH=" + c.sfpath});
      const std::string errors = board_.Root() + ".err";
      if (toFile) {
        options.argv.insert(options.argv.begin(), {"sh", "-c", "exec \"$@\" 2>\"$0\"", errors});
        options.program = "/bin/sh";
      }
      const PtyRun& run = log_.Run(options);
      ExpectExit(run, c.exitCode);
      if (c.exitCode == 255) {
        ExpectMissingFileCells(run, "SFNODE.DAT");
      } else {
        EXPECT_EQ(RowText(run, 6), "Runtime error 003 at 0001:0010.");
      }
      const std::string shown = c.exitCode == 255 ? ExpectReasonLine(run, c.row, c.part, kYellow, kBlack)
                                                  : ExpectReasonLine(run, c.row, c.part);
      EXPECT_TRUE(shown.starts_with(c.part)) << shown;
      if (toFile) {
        const Bytes written = testkit::ReadFileBytes(errors);
        EXPECT_EQ(std::string(written.begin(), written.end()).substr(0, c.part.size()), c.part);
        std::remove(errors.c_str());
      }
    }
  }
  ASSERT_EQ(chmod(board_.NodeFile().c_str(), 0644), 0);
  ExpectSameBytes(board_.Read(Record::kNode), board_.node, "SFNODE.DAT");
}

// SWSHOW into a pipe whose reader has gone ends quietly with 141, as on Linux, and does not
// report an "Invalid argument".
TEST_F(WindowsTools, AClosedPipeEndsShowQuietly) {
  PtyOptions options = Options("SWSHOW", {});
  options.noTerminal = true;
  options.argv.insert(options.argv.begin(), {"bash", "-c", "\"$@\" | true; echo \"exit ${PIPESTATUS[0]}\"", "bash"});
  options.program = "/bin/bash";
  const PtyRun& run = log_.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes, "exit 141\n");
  EXPECT_EQ(run.stderrBytes, "");
}

}  // namespace
