// End to end: the tools as a Linux sysop meets them: --help, --version, cron and background jobs
// with no terminal to show the screen, and a start directory the run cannot return to.
#include <gtest/gtest.h>
#include <signal.h>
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

// The terminal's modes after the run are the ones it had before.
void ExpectModesGivenBackAsTheyWere(const PtyRun& run) {
  ASSERT_TRUE(run.termiosValid);
  EXPECT_EQ(run.termiosAfter.c_lflag, run.termiosBefore.c_lflag);
  EXPECT_EQ(run.termiosAfter.c_iflag, run.termiosBefore.c_iflag);
  EXPECT_EQ(run.termiosAfter.c_oflag, run.termiosBefore.c_oflag);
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

// ---- --help -------------------------------------------------------------------------------

// Every tool, its word in the help's synopsis, and the name line of its usage screen.
struct HelpCase {
  const char* tool;
  const char* word;
  const char* nameLine;
};
const HelpCase kHelpCases[] = {
    {"SWDOORPW", "ON|OFF", "SWDOORPW [switch]"}, {"SWFORCED", "ON|OFF", "SWFORCED [switch]"},
    {"SWINITCK", "ON|OFF", "SWINITCK [switch]"}, {"SWGFX", "ON|OFF", "SWGFX [switch]"},
    {"SWSECPW", "ON|OFF", "SWSECPW [switch]"},   {"SWNMS", "ON|OFF", "SWNMS [switch]"},
    {"SWCOLR", "ON|OFF", "SWCOLR [switch]"},     {"SWHCOPY", "ON|OFF", "SWHCOPY [switch]"},
    {"SWNEWF", "ON|OFF", "SWNEWF [switch]"},     {"SWLOCK", "ON|OFF", "SWLOCK [switch]"},
    {"SWBUZZ", "ON|OFF", "SWBUZZ [switch]"},     {"SWLOWSPD", "BAUD", "SWLOWSPD [switch]"},
    {"SWSHOW", "[TOOL]", "SWSHOW [switch]"},
};

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// The help is plain text on standard output, to a pipe and to the terminal alike: the purpose,
// the synopsis, the usage screen's lines, what the tool reads, the exit codes and the manual
// page; no screen, no alarm, no error, no file touched.
TEST_P(HelpTest, PlainTextOnStandardOutputWhateverItIs) {
  const HelpCase& c = GetParam();
  const SampleBoard board;
  const std::string tool = c.tool;
  for (const char* word : {"--help", "--HELP", "--Help"}) {
    SCOPED_TRACE(word);
    const PtyRun piped = RunTool(WithoutTerminal(ToolRun(board, tool, {word})));
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.stderrBytes, "");
    const std::string& text = piped.stdoutBytes;
    EXPECT_EQ(text.rfind(tool + " - ", 0), 0u) << text;
    EXPECT_NE(text.find("\nUsage: " + tool + " " + c.word + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + std::string(c.nameLine) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("▲"), std::string::npos) << "the usage screen's glyphs in the locale's UTF-8";
    for (const char* variable : {"SFPATH", "SWDRIVES", "NO_COLOR", "COLORTERM", "TERM"})
      EXPECT_NE(text.find("  " + std::string(variable)), std::string::npos) << variable;
    EXPECT_NE(text.find("\nExit status:\n"), std::string::npos);
    EXPECT_NE(text.find("\n  0 "), std::string::npos);
    EXPECT_NE(text.find("\n  255 "), std::string::npos);
    EXPECT_TRUE(text.ends_with("\nSee " + tool + "(1) and swtools(7).\n")) << text;
    for (const char* absent : {"Error!!", "\x1b", "\a", "\r"}) EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      EXPECT_LT(ptyscreen::Utf8Length(text.substr(at, end - at)), 80u) << "too wide: " << text.substr(at, end - at);
    }

    const PtyRun shown = RunTool(ToolRun(board, tool, {word}));
    EXPECT_EQ(shown.exitCode, 0);
    std::string onTheTerminal;  // the terminal adds a CR to each LF
    for (char byte : text) onTheTerminal += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
    EXPECT_EQ(shown.terminalBytes, onTheTerminal) << "something besides the text reached the terminal";
    ExpectModesGivenBackAsTheyWere(shown);
  }
  board.ExpectUntouched("--help");
}

INSTANTIATE_TEST_SUITE_P(EveryTool, HelpTest, ::testing::ValuesIn(kHelpCases),
                         [](const auto& c) { return std::string(c.param.tool); });

// ---- Writes that fail -------------------------------------------------------------------------

// Every tool run that writes to standard output, with the words it is given.
struct OutputCase {
  const char* tool;
  std::vector<std::string> words;
};
const OutputCase kOutputCases[] = {
    {"SWSHOW", {}},         {"SWSHOW", {"swcolr"}},    {"SWSHOW", {"--help"}},   {"SWSHOW", {"--version"}},
    {"SWCOLR", {"--help"}}, {"SWCOLR", {"--version"}}, {"SWLOWSPD", {"--help"}}, {"SWDOORPW", {"--VERSION"}},
};

// The run under a shell (bash) that sets up its standard output first; "$0" is the tool.
PtyOptions UnderShell(const SampleBoard& board, const OutputCase& c, const std::string& script) {
  PtyOptions options = WithoutTerminal(ToolRun(board, c.tool, c.words));
  std::vector<std::string> argv = {"bash", "-c", script, options.program};
  argv.insert(argv.end(), c.words.begin(), c.words.end());
  options.argv = argv;
  options.program = "/bin/bash";
  return options;
}

// Standard output that takes nothing (/dev/full), one that came closed, and a failed close of
// its copy at the end (a file system that reports a lost write only then; strace's injection):
// the lost text is a failure, said on standard error, with exit code 29.
TEST(WriteErrorTest, LostStandardOutputEndsWith29AndSaysSo) {
  const SampleBoard board;
  const std::string outputFile = board.Home() + "/out";
  // Columns: how standard output is set up, the reason on standard error.
  const struct {
    std::string script;
    const char* reason;
  } ways[] = {
      {"exec \"$0\" \"$@\" >/dev/full", "No space left on device"},
      {"exec \"$0\" \"$@\" >&-", "Bad file descriptor"},
      {"exec >'" + outputFile + "' strace -qq -o /dev/null -P '" + outputFile +
           "' -e trace=close -e inject=close:error=EIO \"$0\" \"$@\"",
       "Input/output error"},
  };
  for (const auto& way : ways) {
    for (const OutputCase& c : kOutputCases) {
      const std::string what = std::string(c.tool) + (c.words.empty() ? "" : " " + c.words[0]) + ", " + way.script;
      const PtyRun run = RunTool(UnderShell(board, c, way.script));
      EXPECT_EQ(run.exitCode, 29) << what;
      EXPECT_EQ(run.stderrBytes, std::string(c.tool) + ": write error: " + way.reason + "\n") << what;
    }
  }
  board.ExpectUntouched("output lost");
}

// A reader that went away before the text came (a pipe closed at its other end, as by head -n 1)
// ends the run quietly by SIGPIPE, as a shell tool ends there: no line, nothing written.
TEST(WriteErrorTest, AReaderGoneEndsTheRunQuietlyAsAShellToolEnds) {
  const SampleBoard board;
  // The pipe's reader has ended (bash waits for it) before the tool starts.
  const std::string script = "exec > >(exit 0); wait $!; exec \"$0\" \"$@\"";
  for (const OutputCase& c : kOutputCases) {
    const std::string what = std::string(c.tool) + (c.words.empty() ? "" : " " + c.words[0]);
    const PtyRun run = ptyscreen::RunOnPty(UnderShell(board, c, script));
    ASSERT_TRUE(run.started) << run.startError;
    EXPECT_FALSE(run.exited) << what << ": exit code " << run.exitCode;
    EXPECT_EQ(run.termSignal, SIGPIPE) << what;
    EXPECT_EQ(run.stderrBytes, "") << what;
  }
  board.ExpectUntouched("a reader gone");
}

// ---- Warnings ---------------------------------------------------------------------------------

// A word that changes nothing, or a speed that is not what was typed, is said on standard error
// where no terminal shows the screen; the exit code stays 0, and with a terminal the screen says
// it alone.
TEST(WarningTest, WordsThatChangeNothingOrWrapAreSaid) {
  const struct {
    const char* tool;
    const char* word;
    const char* line;  // on standard error without a terminal; "" for none
  } cases[] = {
      {"SWCOLR", "ONN", "SWCOLR: \"ONN\" is neither ON nor OFF; nothing was changed\n"},
      {"SWCOLR", "1", "SWCOLR: \"1\" is neither ON nor OFF; nothing was changed\n"},
      {"SWDOORPW", "of", "SWDOORPW: \"of\" is neither ON nor OFF; nothing was changed\n"},
      {"SWCOLR", "oN", ""},
      {"SWCOLR", "off", ""},
      {"SWLOWSPD", "96OO", "SWLOWSPD: \"96OO\" is not a number; 0 was stored\n"},
      {"SWLOWSPD", "$", "SWLOWSPD: \"$\" is not a number; 0 was stored\n"},
      {"SWLOWSPD", "2147483648", "SWLOWSPD: \"2147483648\" is not a number; 0 was stored\n"},
      {"SWLOWSPD", "70000", "SWLOWSPD: \"70000\" is not a number from 0 to 65535; 4464 was stored\n"},
      {"SWLOWSPD", "-1", "SWLOWSPD: \"-1\" is not a number from 0 to 65535; 65535 was stored\n"},
      {"SWLOWSPD", "$FFFFFFFF", "SWLOWSPD: \"$FFFFFFFF\" is not a number from 0 to 65535; 65535 was stored\n"},
      {"SWLOWSPD", "9600", ""},
      {"SWLOWSPD", "$ffff", ""},
      {"SWLOWSPD", "-0", ""},
      {"SWLOWSPD", "0", ""},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.tool) + " " + c.word;
    const SampleBoard board;
    const PtyRun cron = RunTool(WithoutTerminal(ToolRun(board, c.tool, {c.word})));
    EXPECT_EQ(cron.exitCode, 0) << what;
    EXPECT_EQ(cron.stderrBytes, c.line) << what;
    EXPECT_EQ(cron.stdoutBytes, "") << what;
    const PtyRun shown = RunTool(ToolRun(board, c.tool, {c.word}));
    EXPECT_EQ(shown.exitCode, 0) << what;
    EXPECT_EQ(shown.terminalBytes.find(std::string(c.tool) + ":"), std::string::npos) << what << ": stderr spoke";
  }
}

// ---- --help -------------------------------------------------------------------------------

class ToolWordsTest : public ::testing::TestWithParam<const char*> {};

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
