// End to end: the tools as a Linux sysop meets them: --help, --version, cron and background jobs
// with no terminal to show the screen, and a start directory the run cannot return to.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"
#include "testing/screencheck.h"
#include "testing/testkit.h"

namespace {

using ptyscreen::DescribeRun;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::RowText;
using ptyscreen::ScreenText;
using screencheck::ExpectExit;
using testkit::Bytes;
using testkit::ReadFileBytes;

const char* const kToolNames[] = {"SWDOORPW", "SWFORCED", "SWINITCK", "SWGFX",  "SWSECPW", "SWNMS",
                                  "SWCOLR",   "SWHCOPY",  "SWNEWF",   "SWLOCK", "SWBUZZ",  "SWLOWSPD"};

// A scratch copy of the sample board: NODE1/SFNODE.DAT, whose systemPath "../" leads to
// SFSYSTEM.DAT, and home, an empty directory to start the tools in.
class SampleBoard {
 public:
  SampleBoard() : scratch_("swtools-ways") {
    std::filesystem::copy(SW_SOURCE_DIR "/sample/board", Root(), std::filesystem::copy_options::recursive);
    scratch_.MakeDirectory("home");
    for (const std::string& file : {NodeFile(), SystemFile()}) testkit::SetOldTime(file);
    node_ = ReadFileBytes(NodeFile());
    system_ = ReadFileBytes(SystemFile());
  }

  const std::string& Root() const { return scratch_.Path(); }
  std::string NodeDir() const { return scratch_.PathOf("NODE1"); }
  std::string Home() const { return scratch_.PathOf("home"); }
  std::string NodeFile() const { return scratch_.PathOf("NODE1/SFNODE.DAT"); }
  std::string SystemFile() const { return scratch_.PathOf("SFSYSTEM.DAT"); }

  // Neither file was written: the same bytes and the old modification time.
  void ExpectUntouched(const std::string& what) const {
    testkit::ExpectSameBytes(ReadFileBytes(NodeFile()), node_, what + ": SFNODE.DAT");
    testkit::ExpectSameBytes(ReadFileBytes(SystemFile()), system_, what + ": SFSYSTEM.DAT");
    EXPECT_TRUE(testkit::HasOldTime(NodeFile())) << what << ": SFNODE.DAT written";
    EXPECT_TRUE(testkit::HasOldTime(SystemFile())) << what << ": SFSYSTEM.DAT written";
  }
  uint8_t NodeByte(std::size_t offset) const { return ReadFileBytes(NodeFile()).at(offset); }
  uint8_t SystemByte(std::size_t offset) const { return ReadFileBytes(SystemFile()).at(offset); }

 private:
  testkit::ScratchDirectory scratch_;
  Bytes node_;
  Bytes system_;
};

std::string ToolPath(const std::string& tool) { return std::string(SW_BIN_DIR) + "/" + tool; }

PtyOptions ToolRun(const SampleBoard& board, const std::string& tool, const std::vector<std::string>& words) {
  return screencheck::ToolOptions(tool, words, screencheck::ToolEnvironment({"SFPATH=" + board.NodeDir()}),
                                  board.Home());
}

PtyRun RunTool(const PtyOptions& options) {
  PtyRun run = ptyscreen::RunOnPty(options);
  EXPECT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut) << "the tool hung and was killed";
  EXPECT_TRUE(run.exited) << "ended by signal " << run.termSignal;
  return run;
}

PtyOptions WithoutTerminal(PtyOptions options) {
  options.noTerminal = true;
  return options;
}

PtyOptions WithNodeDirectory(PtyOptions options, const std::string& directory) {
  for (std::string& variable : options.environment)
    if (variable.starts_with("SFPATH=")) variable = "SFPATH=" + directory;
  return options;
}

// Cell for cell the same glyphs and colours.
void ExpectSameScreen(const PtyRun& run, const PtyRun& expected, const std::string& what) {
  ASSERT_EQ(run.cells.size(), expected.cells.size()) << what;
  EXPECT_EQ(ScreenText(run), ScreenText(expected)) << what;
  for (std::size_t i = 0; i < run.cells.size(); ++i) {
    if (run.cells[i].foreground != expected.cells[i].foreground ||
        run.cells[i].background != expected.cells[i].background) {
      ADD_FAILURE() << what << ": colours differ at cell " << i << "\n" << DescribeRun(run);
      return;
    }
  }
}

// ---- --help -------------------------------------------------------------------------------

class ToolWordsTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ToolWordsTest, HelpShowsTheUsageScreenWithoutTheAlarmAndTouchesNoFile) {
  const SampleBoard board;
  const PtyRun usage = RunTool(ToolRun(board, GetParam(), {}));
  for (const char* word : {"--help", "--HELP", "--Help"}) {
    const PtyRun help = RunTool(ToolRun(board, GetParam(), {word}));
    EXPECT_EQ(help.exitCode, 0) << word;
    ExpectSameScreen(help, usage, std::string(GetParam()) + " " + word);
    EXPECT_EQ(help.terminalBytes.find('\a'), std::string::npos) << word << ": the alarm rang";
    EXPECT_EQ(help.stdoutBytes, "") << word;
    board.ExpectUntouched(word);
  }
  board.ExpectUntouched("the usage screen");
}

TEST_P(ToolWordsTest, HelpWithoutATerminalWritesTheUsageLinesToStandardOutput) {
  const SampleBoard board;
  const PtyRun help = RunTool(WithoutTerminal(ToolRun(board, GetParam(), {"--help"})));
  EXPECT_EQ(help.exitCode, 0);
  const std::string head = "Usage:\n\n" + std::string(GetParam()) + " [switch]\n";
  EXPECT_EQ(help.stdoutBytes.substr(0, head.size()), head);
  EXPECT_NE(help.stdoutBytes.find("Do Not Include The [] Or \" !! <Grin>\n"), std::string::npos) << help.stdoutBytes;
  EXPECT_NE(help.stdoutBytes.find("▲"), std::string::npos) << "glyphs in the locale's UTF-8";
  EXPECT_EQ(help.stderrBytes, "");
  board.ExpectUntouched("--help");
}

TEST_P(ToolWordsTest, VersionWritesNameAndVersionAndDrawsNothing) {
  const SampleBoard board;
  for (const char* word : {"--version", "--VERSION"}) {
    PtyOptions options = ToolRun(board, GetParam(), {word});
    options.captureStdout = true;
    const PtyRun version = RunTool(options);
    EXPECT_EQ(version.exitCode, 0) << word;
    EXPECT_EQ(version.stdoutBytes, std::string(GetParam()) + " " SW_VERSION "\n") << word;
    EXPECT_EQ(version.terminalBytes, "") << word << ": something was drawn";
    const PtyRun cron = RunTool(WithoutTerminal(ToolRun(board, GetParam(), {word})));
    EXPECT_EQ(cron.stdoutBytes, std::string(GetParam()) + " " SW_VERSION "\n") << word;
    EXPECT_EQ(cron.stderrBytes, "") << word;
  }
  board.ExpectUntouched("--version");
}

TEST_P(ToolWordsTest, AMissingWordWithoutATerminalIsSaidOnStandardError) {
  const SampleBoard board;
  const PtyRun cron = RunTool(WithoutTerminal(ToolRun(board, GetParam(), {})));
  EXPECT_EQ(cron.exitCode, 0);
  EXPECT_EQ(cron.stderrBytes, std::string(GetParam()) + ": Error!! Incorrect or No Commandline Parameters Specified!\n");
  EXPECT_EQ(cron.stdoutBytes, "");
  board.ExpectUntouched("no word");
}

INSTANTIATE_TEST_SUITE_P(EveryTool, ToolWordsTest, ::testing::ValuesIn(kToolNames),
                         [](const auto& tool) { return std::string(tool.param); });

// Words that other programs treat as requests for help are the setting's own words, as before.
TEST(OtherWordsTest, KeepTheirMeaning) {
  const struct {
    const char* tool;
    std::vector<std::string> words;
    std::size_t offset;  // in SFNODE.DAT
    uint8_t stored;      // the low byte stored there afterwards
  } cases[] = {
      {"SWCOLR", {"-h"}, 4, 1},           {"SWCOLR", {"help"}, 4, 1},
      {"SWCOLR", {"/?"}, 4, 1},           {"SWCOLR", {"--helpme"}, 4, 1},
      {"SWCOLR", {"--version2"}, 4, 1},   {"SWCOLR", {"OFF", "--help"}, 4, 0},
      {"SWLOWSPD", {"-h"}, 8, 0},         {"SWLOWSPD", {"--usage"}, 8, 0},
      {"SWLOWSPD", {"9600", "--help"}, 8, 0x80},
  };
  for (const auto& c : cases) {
    const SampleBoard board;
    const std::string what = std::string(c.tool) + " " + c.words.front();
    const PtyRun run = RunTool(ToolRun(board, c.tool, c.words));
    EXPECT_EQ(run.exitCode, 0) << what;
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■") << what;
    EXPECT_EQ(board.NodeByte(c.offset), c.stored) << what;
    EXPECT_FALSE(testkit::HasOldTime(board.NodeFile())) << what << ": the record was not rewritten";
  }
}

// ---- No terminal --------------------------------------------------------------------------

TEST(NoTerminalTest, AMissingFileIsSaidOnStandardErrorWithThePathTried) {
  const SampleBoard board;
  std::filesystem::create_directory(board.Root() + "/empty");
  const PtyOptions noNode = WithNodeDirectory(WithoutTerminal(ToolRun(board, "SWCOLR", {"ON"})), board.Root() + "/empty");
  std::filesystem::remove(board.SystemFile());
  const struct {
    PtyOptions options;
    std::string line;
  } cases[] = {
      {noNode, "SWCOLR: SFNODE.DAT Was Not Found! (" + board.Root() + "/empty/SFNODE.DAT: No such file or directory)\n"},
      {WithoutTerminal(ToolRun(board, "SWDOORPW", {"ON"})),
       "SWDOORPW: SFSYSTEM.DAT Was Not Found! (../SFSYSTEM.DAT from " + board.NodeDir() +
           ": No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    const PtyRun run = RunTool(c.options);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.stderrBytes, c.line);
    EXPECT_EQ(run.stdoutBytes, "");
  }
}

TEST(NoTerminalTest, ASuccessfulRunSaysNothing) {
  const SampleBoard board;
  const PtyRun run = RunTool(WithoutTerminal(ToolRun(board, "SWCOLR", {"OFF"})));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.stderrBytes, "");
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(board.NodeByte(4), 0);
}

TEST(NoTerminalTest, WithATerminalStandardErrorStaysSilent) {
  const SampleBoard board;
  const PtyOptions missing = WithNodeDirectory(ToolRun(board, "SWCOLR", {"ON"}), board.Home());
  for (const PtyOptions& options : {missing, ToolRun(board, "SWCOLR", {})}) {
    const PtyRun run = RunTool(options);
    EXPECT_EQ(run.terminalBytes.find("SWCOLR:"), std::string::npos) << DescribeRun(run);
  }
}

// A job in the background of an interactive shell does not own the terminal: the screen is not
// drawn, and the line on standard error, which goes to the terminal all the same, tells why.
TEST(NoTerminalTest, ABackgroundJobSaysItOnStandardError) {
  const SampleBoard board;
  PtyOptions job = WithNodeDirectory(ToolRun(board, "SWCOLR", {"ON"}), board.Home());
  job.columns = 200;  // the line unbroken
  job.program = "/bin/sh";
  job.argv = {"sh", "-c", "set -m; \"$0\" ON & wait $!; echo \"exit $?\"", ToolPath("SWCOLR")};
  const PtyRun run = RunTool(job);
  const std::string screen = ScreenText(run);
  EXPECT_NE(screen.find("SWCOLR: SFNODE.DAT Was Not Found! (" + board.Home() + "/SFNODE.DAT: No such file"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("exit 255"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Halting"), std::string::npos) << "drawn from the background:\n" << screen;
}

// ---- The return to the start directory ------------------------------------------------------

bool StraceWorks() {
  return system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// As when another user runs a tool from a home that user may not enter: the change and the
// return to the start directory are refused. The rewrite before it stands, and so does success.
TEST(RestoreTest, AStartDirectoryThatCannotBeEnteredAgainLeavesTheRunASuccess) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const struct {
    const char* tool;
    const char* word;
    bool system;
    std::size_t offset;
    uint8_t stored;
  } cases[] = {
      {"SWCOLR", "OFF", false, 4, 0},
      {"SWDOORPW", "ON", true, 168, 1},
      {"SWLOWSPD", "9600", false, 8, 0x80},
  };
  for (const auto& c : cases) {
    const SampleBoard board;
    PtyOptions options = ToolRun(board, c.tool, {c.word});
    options.captureStdout = true;
    options.program = "/usr/bin/strace";
    options.argv = {"strace", "-qq", "-o", "/dev/null", "-P", board.Home(), "-e", "trace=chdir,fchdir",
                    "-e", "inject=chdir,fchdir:error=EACCES", ToolPath(c.tool), c.word};
    const PtyRun run = RunTool(options);
    ExpectExit(run, 0);
    EXPECT_EQ(run.stdoutBytes, "") << c.tool << ": a runtime error was reported";
    EXPECT_EQ(c.system ? board.SystemByte(c.offset) : board.NodeByte(c.offset), c.stored) << c.tool;
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■") << c.tool;
  }
}

}  // namespace
