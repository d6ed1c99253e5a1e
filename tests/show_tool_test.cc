// End to end: SWSHOW on a pseudo-terminal, every setting of a board at a glance; nothing written.
//
// The labels and values expected here are written out again, independently of the catalogue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/screencheck.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::RowText;
using namespace screencheck;
using testkit::Board;
using testkit::Record;

constexpr const char* kTitleRow = "║ -■ SWSHOW  Show Board Settings    ■- ║";

// One setting as SWSHOW lists it: name, the value the board holds in the test (at the tool's
// byte of testkit::kToolBytes), the setting in words as the screen shows it, and the value as
// shown on the screen and as standard output gives it. Bytes of 7 show as the number; the speed
// is two bytes.
struct ShownSetting {
  const char* name;
  unsigned stored;
  const char* words;
  const char* screenValue;
  const char* lineValue;
};
const ShownSetting kSettings[] = {
    {"SWDOORPW", 1, "Door return password required", "ON!", "ON"},
    {"SWFORCED", 0, "Mandatory message scanning", "OFF!", "OFF"},
    {"SWINITCK", 7, "File tests at boot-up", "7", "7"},
    {"SWGFX", 1, "RIP graphics availability", "ON!", "ON"},
    {"SWSECPW", 0, "Second password requirement", "OFF!", "OFF"},
    {"SWNMS", 1, "New message scan prompt", "ON!", "ON"},
    {"SWCOLR", 1, "ANSI graphics availability", "ON!", "ON"},
    {"SWHCOPY", 7, "Printing option", "7", "7"},
    {"SWNEWF", 0, "New files prompt", "OFF!", "OFF"},
    {"SWLOCK", 255, "Private board (ON) or public board (OFF)", "255", "255"},
    {"SWBUZZ", 0, "Sysop paging", "OFF!", "OFF"},
    {"SWLOWSPD", 9600, "Minimum connection speed in baud", "9600", "9600"},
};
// SWDOORPW, whose tool writes "OFF!" one column further right than "ON!", off: its value stands
// in the same column as every other.
const ShownSetting kDoorPasswordOff = {"SWDOORPW", 0, "Door return password required", "OFF!", "OFF"};

// The columns of a row: the name from column 2, the words from column 12, then a blank and dots
// up to column 54, a blank, and the value from column 56.
constexpr int kWordsColumn = 12;
constexpr int kValueColumn = 56;

// A board holding the values above (and the extra ones, which take the place of a row of the same
// name), and the runs of one test against it.
struct ShowRuns {
  explicit ShowRuns(std::vector<const ShownSetting*> extra = {}) {
    board.MakeDirectory("home");
    for (const ShownSetting& setting : kSettings) shown.push_back(&setting);
    for (const ShownSetting* setting : extra)
      for (const ShownSetting*& row : shown)
        if (std::string(row->name) == setting->name) row = setting;
    for (const ShownSetting* setting : shown) {
      const testkit::ToolByte& byte = testkit::ToolByteOf(setting->name);
      board.Contents(byte.record)[byte.offset] = static_cast<uint8_t>(setting->stored & 0xFF);
      if (byte.width == 2) board.Contents(byte.record)[byte.offset + 1] = static_cast<uint8_t>(setting->stored >> 8);
    }
    board.Write();
  }
  PtyOptions Options(const std::vector<std::string>& words) const {
    return ToolOptions("SWSHOW", words, ToolEnvironment({"SFPATH=" + board.NodeDirectory()}), board.PathOf("home"));
  }
  const PtyRun& Run(const std::vector<std::string>& words, bool captureStdout = false) {
    PtyOptions options = Options(words);
    options.captureStdout = captureStdout;
    return log.Run(options);
  }
  void ExpectUntouched() const {
    for (Record record : {Record::kNode, Record::kSystem}) {
      testkit::ExpectSameBytes(board.Read(record), board.Contents(record), "board file");
      EXPECT_FALSE(board.Written(record)) << "a board file was written";
    }
  }

  Board board;
  std::vector<const ShownSetting*> shown;
  RunLog log;
};

// Row by row from row 8: the name in yellow, the words and the dots in light green, the value in
// white, the rest of the row as the clear left it.
void ExpectSettingRows(const PtyRun& run, const std::vector<const ShownSetting*>& settings) {
  ExpectTitleBox(run, kTitleRow);
  ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
  ExpectBlankRows(run, 7, 7, "row 7");
  int row = 8;
  for (const ShownSetting* setting : settings) {
    const std::string name = setting->name;
    const std::string words = setting->words;
    ExpectBlank(run, 1, row, 1, kStartForeground, kStartBackground, setting->name);
    ExpectSpan(run, 2, row, name + std::string(kWordsColumn - 2 - name.size(), ' '), kYellow, kBlack, setting->name);
    const int dotsFrom = kWordsColumn + static_cast<int>(words.size()) + 1;
    ExpectSpan(run, kWordsColumn, row, words + " " + std::string(static_cast<std::size_t>(kValueColumn - 2 - dotsFrom + 1), '.') + " ",
               kLightGreen, kBlack, setting->name);
    ExpectSpan(run, kValueColumn, row, setting->screenValue, kWhite, kBlack, setting->name);
    const int end = kValueColumn + static_cast<int>(std::string(setting->screenValue).size());
    ExpectBlank(run, end, row, 81 - end, kStartForeground, kStartBackground, setting->name);
    ++row;
  }
  ExpectBlankRows(run, row, 25, "below the report");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, row) << "the prompt on a line of its own below the last setting";
  EXPECT_EQ(run.terminalBytes.find('\a'), std::string::npos) << "SWSHOW makes no sound";
}

// Standard output to a file, the pseudo-terminal still the controlling terminal: the lines are in
// the file, and not one byte reaches the terminal (no clear, no escape, no mode change).
TEST(ShowToolTest, WithStandardOutputToAFileOnlyTheLinesAndNothingOnTheTerminal) {
  for (bool doorPasswordOff : {false, true}) {
    ShowRuns runs(doorPasswordOff ? std::vector<const ShownSetting*>{&kDoorPasswordOff} : std::vector<const ShownSetting*>{});
    const std::string file = runs.board.PathOf("lines");
    PtyOptions options = runs.Options({});
    options.argv = {"sh", "-c", "exec \"$0\" >\"$1\"", options.program, file};
    options.program = "/bin/sh";
    const PtyRun& run = runs.log.Run(options);
    ExpectExit(run, 0);
    EXPECT_EQ(run.terminalBytes, "") << "drawn on the terminal";
    ExpectModesGivenBack(run);
    std::string lines;
    for (const ShownSetting* setting : runs.shown) lines += std::string(setting->name) + " " + setting->lineValue + "\n";
    const testkit::Bytes written = testkit::ReadFileBytes(file);
    EXPECT_EQ(std::string(written.begin(), written.end()), lines);
    runs.ExpectUntouched();
  }
}

// Standard output is the terminal: the screen, the values in one column, and no lines.
TEST(ShowToolTest, OnStandardOutputThatIsTheTerminalOnlyTheScreen) {
  for (bool doorPasswordOff : {false, true}) {
    ShowRuns runs(doorPasswordOff ? std::vector<const ShownSetting*>{&kDoorPasswordOff} : std::vector<const ShownSetting*>{});
    const PtyRun& run = runs.Run({});
    ExpectExit(run, 0);
    ExpectSettingRows(run, runs.shown);
    EXPECT_EQ(run.terminalBytes.find("SWCOLR ON"), std::string::npos) << "lines for scripts on the terminal";
    ExpectModesGivenBack(run);
    runs.ExpectUntouched();
  }
}

TEST(ShowToolTest, WithoutATerminalOnlyTheLines) {
  ShowRuns runs;
  PtyOptions options = runs.Options({});
  options.noTerminal = true;
  const PtyRun& run = runs.log.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes.substr(0, 16), "SWDOORPW ON\nSWFO");
  EXPECT_EQ(run.stderrBytes, "");
  runs.ExpectUntouched();
}

// A name, in any letter case, narrows both the screen and the output to that setting.
TEST(ShowToolTest, OneNameInAnyLetterCase) {
  const struct {
    const char* word;
    const char* name;
  } cases[] = {{"SWCOLR", "SWCOLR"}, {"swcolr", "SWCOLR"}, {"SwLowSpd", "SWLOWSPD"}, {"swinitck", "SWINITCK"},
               {"SWFORCED", "SWFORCED"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ShowRuns runs;
    const PtyRun& run = runs.Run({c.word});
    ExpectExit(run, 0);
    const ShownSetting* shown = nullptr;
    for (const ShownSetting& setting : kSettings)
      if (std::string(setting.name) == c.name) shown = &setting;
    ASSERT_NE(shown, nullptr);
    ExpectSettingRows(run, {shown});
    const PtyRun& lines = runs.Run({c.word}, /*captureStdout=*/true);
    ExpectExit(lines, 0);
    EXPECT_EQ(lines.stdoutBytes, std::string(shown->lineValue) + "\n");
    EXPECT_EQ(lines.terminalBytes, "");
    runs.ExpectUntouched();
  }
}

// A node setting needs no SFSYSTEM.DAT; the whole list and a system setting do.
TEST(ShowToolTest, MissingFiles) {
  const struct {
    Record missing;
    std::vector<std::string> words;
    int exitCode;
    const char* screen;  // the missing-file screen's file, or nullptr for the status report
  } cases[] = {
      {Record::kNode, {}, 255, "SFNODE.DAT"},
      {Record::kNode, {"SWDOORPW"}, 255, "SFNODE.DAT"},
      {Record::kSystem, {}, 255, "SFSYSTEM.DAT"},
      {Record::kSystem, {"SWGFX"}, 255, "SFSYSTEM.DAT"},
      {Record::kSystem, {"SWCOLR"}, 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen ? c.screen : "status") + (c.words.empty() ? "" : " " + c.words[0]));
    ShowRuns runs;
    ASSERT_EQ(std::remove(runs.board.File(c.missing).c_str()), 0);
    const PtyRun& run = runs.Run(c.words);
    ExpectExit(run, c.exitCode);
    if (c.screen)
      ExpectMissingFileScreen(run, c.screen);
    else
      EXPECT_EQ(RowText(run, 8), " SWCOLR    ANSI graphics availability ................ ON!");
    ExpectModesGivenBack(run);
    // With standard output elsewhere nothing is drawn: the terminal shows the line on standard
    // error alone.
    const PtyRun& lines = runs.Run(c.words, /*captureStdout=*/true);
    ExpectExit(lines, c.exitCode);
    EXPECT_EQ(lines.terminalBytes.find('\x1b'), std::string::npos) << "drawn on the terminal";
    if (c.screen) {
      EXPECT_EQ(lines.stdoutBytes, "");
      EXPECT_EQ(lines.terminalBytes.rfind(std::string("SWSHOW: ") + c.screen + " Was Not Found! (", 0), 0u)
          << lines.terminalBytes;
    } else {
      EXPECT_EQ(lines.stdoutBytes, "ON\n");
      EXPECT_EQ(lines.terminalBytes, "");
    }
  }
}

// Any other word: the usage screen listing the names, no alarm, exit code 1.
TEST(ShowToolTest, UnknownNameAndHelpShowTheUsageScreen) {
  const std::vector<std::string> body = {
      "          ▲",
      "          └──────: The One Setting To Show, Or None For All Of Them",
      "",
      "Settings:",
      "SWDOORPW SWFORCED SWINITCK SWGFX SWSECPW SWNMS",
      "SWCOLR SWHCOPY SWNEWF SWLOCK SWBUZZ SWLOWSPD",
  };
  const struct {
    const char* word;
    int exitCode;
  } cases[] = {{"SWCOLOR", 1}, {"ON", 1}, {"SWSHOW", 1}, {"-help", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    ShowRuns runs;
    const PtyRun& run = runs.Run({c.word});
    ExpectExit(run, c.exitCode);
    ExpectUsageScreen(run, kTitleRow, "SWSHOW", body, 21);
    EXPECT_EQ(run.terminalBytes.find('\a'), std::string::npos) << "the alarm sounded";
    EXPECT_EQ(run.terminalBytes.find("SWSHOW:"), std::string::npos) << "standard error spoke beside the screen";
    runs.ExpectUntouched();
  }
}

TEST(ShowToolTest, VersionWritesNameAndVersionAndReadsNothing) {
  for (const char* word : {"--version", "--VERSION"}) {
    ShowRuns runs;
    ASSERT_EQ(std::remove(runs.board.NodeFile().c_str()), 0);
    const PtyRun& run = runs.Run({word}, /*captureStdout=*/true);
    ExpectExit(run, 0);
    EXPECT_EQ(run.stdoutBytes.rfind("SWSHOW (swtools) ", 0), 0u) << run.stdoutBytes;
    EXPECT_NE(run.stdoutBytes.find("\nLicense MIT"), std::string::npos) << "the licence line";
    EXPECT_EQ(run.terminalBytes, "") << "something was drawn";
  }
}

// Nothing is opened for writing: strace sees no open of the run for writing at all (a board file
// is opened for its data through /proc/self/fd, a name that says nothing of the file, so every
// open counts), and every open of a board file's data read-only.
TEST(ShowToolTest, OpensNothingForWriting) {
  ShowRuns runs;
  const std::string trace = runs.board.PathOf("trace");
  PtyOptions options = runs.Options({});
  options.noTerminal = true;
  options.program = "/usr/bin/strace";
  options.argv = {"strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=open,openat,openat2,creat,truncate,ftruncate",
                  std::string(SW_BIN_DIR) + "/SWSHOW"};
  const PtyRun& run = runs.log.Run(options);
  ExpectExit(run, 0);
  const testkit::Bytes bytes = testkit::ReadFileBytes(trace);
  const std::string calls(bytes.begin(), bytes.end());
  ASSERT_NE(calls.find("SFNODE.DAT"), std::string::npos) << calls;
  std::size_t start = 0;
  int boardOpens = 0;
  while (start < calls.size()) {
    const std::size_t end = calls.find('\n', start);
    const std::string line = calls.substr(start, end - start);
    start = end == std::string::npos ? calls.size() : end + 1;
    // The terminal is the one thing a run may open for writing, and without one it finds none.
    if (line.find("\"/dev/tty\"") != std::string::npos) continue;
    for (const char* flag : {"O_RDWR", "O_WRONLY", "O_CREAT", "O_TRUNC", "truncate", "creat("})
      EXPECT_EQ(line.find(flag), std::string::npos) << line;
    // strace -y names the file a descriptor holds: a board file's data, opened through /proc.
    const std::size_t result = line.rfind("= ");
    if (result != std::string::npos && line.find(".DAT>", result) != std::string::npos &&
        line.find("O_PATH") == std::string::npos)
      ++boardOpens;
  }
  EXPECT_EQ(boardOpens, 2) << calls;
  runs.ExpectUntouched();
}

// A run while another program holds the exclusive lock on record 0 waits for it: the value the
// other program writes before it lets go is the one shown.
TEST(ShowToolTest, WaitsForAnExclusiveLockOnTheRecord) {
  ShowRuns runs;
  const std::string node = runs.board.NodeFile();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(node.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 512;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    usleep(600 * 1000);
    const char off = 0;
    if (pwrite(fd, &off, 1, 4) != 1 || fdatasync(fd) != 0) _exit(1);
    _exit(0);  // the lock goes with the descriptor
  }
  close(ready[1]);
  char signal;
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  close(ready[0]);
  const PtyRun& run = runs.Run({"SWCOLR"}, /*captureStdout=*/true);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes, "OFF\n") << "read before the other program let go";
  EXPECT_EQ(run.terminalBytes, "");
}

}  // namespace
