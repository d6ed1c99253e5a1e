// End to end: the tools as a Linux sysop meets them: --help, --version, cron and background jobs
// with no terminal to show the screen, and a start directory the run could not enter again.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"
#include "testing/screencheck.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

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

// Every tool and its word in the help's synopsis.
struct HelpCase {
  const char* tool;
  const char* word;
};
const HelpCase kHelpCases[] = {
    {"SWDOORPW", "ON|OFF"}, {"SWFORCED", "ON|OFF"}, {"SWINITCK", "ON|OFF"}, {"SWGFX", "ON|OFF"},
    {"SWSECPW", "ON|OFF"},  {"SWNMS", "ON|OFF"},    {"SWCOLR", "ON|OFF"},   {"SWHCOPY", "ON|OFF"},
    {"SWNEWF", "ON|OFF"},   {"SWLOCK", "ON|OFF"},   {"SWBUZZ", "ON|OFF"},   {"SWLOWSPD", "BAUD"},
    {"SWSHOW", "[TOOL]"},
};

class HelpTest : public ::testing::TestWithParam<HelpCase> {};

// The help is plain text on standard output, to a pipe and to the terminal alike, in the GNU
// shape: the synopsis, what the word does, the options, what the tool reads, the exit codes and
// the manual pages; ASCII whatever the locale, no screen art, no alarm, no error, no file touched
// (SWLOWSPD -h once stored 0).
TEST_P(HelpTest, PlainAsciiTextOnStandardOutputWhateverItIs) {
  const HelpCase& c = GetParam();
  const SampleBoard board;
  const std::string tool = c.tool;
  std::string first;  // the text of the first word, which every other word and locale must give
  for (const char* word : {"--help", "--HELP", "--Help", "-h", "-H", "-?", "/?"}) {
    for (const char* locale : {"LANG=C.UTF-8", "LC_ALL=en_US.CP437"}) {
      SCOPED_TRACE(std::string(word) + " " + locale);
      PtyOptions options = WithoutTerminal(ToolRun(board, tool, {word}));
      options.environment.push_back(locale);
      const PtyRun piped = RunTool(options);
      EXPECT_EQ(piped.exitCode, 0);
      EXPECT_EQ(piped.stderrBytes, "");
      const std::string& text = piped.stdoutBytes;
      if (first.empty()) first = text;
      EXPECT_EQ(text, first) << "the help differs with the word or the locale";
      EXPECT_EQ(text.rfind("Usage: " + tool + " " + c.word + "\n  or:  " + tool + " --help | --version\n", 0), 0u)
          << text;
      for (const char* section : {"\n\nWords:\n", "\n\nOptions:\n  -h, -?, /?, --help\n", "\n\nEnvironment:\n",
                                  "\n\nExamples:\n", "\n\nExit status:\n"})
        EXPECT_NE(text.find(section), std::string::npos) << section;
      for (const char* variable : {"SFPATH ", "SWDRIVES ", "SWLOG ", "NO_COLOR ", "COLORTERM ", "TERM ", "LC_ALL,"})
        EXPECT_NE(text.find("\n  " + std::string(variable)), std::string::npos) << variable;
      EXPECT_NE(text.find("/home/sysop/dosbox/c"), std::string::npos) << "a Linux example";
      for (const char* code : {"0", "255", "3", "15", "29", "33"})
        EXPECT_NE(text.find("\n  " + std::string(code) + " "), std::string::npos) << "exit code " << code;
      EXPECT_TRUE(text.ends_with("\nFull documentation: the manual pages " + tool + "(1) and swtools(7)\n(man " +
                                 tool + ", man 7 swtools).\n"))
          << text;
      for (const char* absent : {"Error!!", "[switch]", "<Grin>", "\x1b", "\a", "\r", "C:\\Tools", "README.txt"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
      for (char byte : text)
        EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte < 127)) << "not plain ASCII: byte " << int(byte & 0xff);
      for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        EXPECT_LT(end - at, 80u) << "too wide: " << text.substr(at, end - at);
      }
    }
    const PtyRun shown = RunTool(ToolRun(board, tool, {word}));
    EXPECT_EQ(shown.exitCode, 0);
    std::string onTheTerminal;  // the terminal adds a CR to each LF
    for (char byte : first) onTheTerminal += byte == '\n' ? std::string("\r\n") : std::string(1, byte);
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

// ---- --version ----------------------------------------------------------------------------

class ToolWordsTest : public ::testing::TestWithParam<const char*> {};

// The copyright line of LICENSE.
std::string LicenceCopyrightLine() {
  const Bytes licence = ReadFileBytes(SW_SOURCE_DIR "/LICENSE");
  const std::string text(licence.begin(), licence.end());
  const std::size_t at = text.find("\nCopyright ");
  return at == std::string::npos ? "no copyright line in LICENSE" : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// The GNU shape: "NAME (swtools) VERSION", the licence's copyright line, the licence, no warranty.
std::string VersionText(const std::string& tool) {
  return tool + " (swtools) " SW_VERSION "\n" + LicenceCopyrightLine() + "\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

TEST_P(ToolWordsTest, VersionWritesNameVersionAndLicenceAndDrawsNothing) {
  const SampleBoard board;
  for (const char* word : {"--version", "--VERSION"}) {
    PtyOptions options = ToolRun(board, GetParam(), {word});
    options.captureStdout = true;
    const PtyRun version = RunTool(options);
    EXPECT_EQ(version.exitCode, 0) << word;
    EXPECT_EQ(version.stdoutBytes, VersionText(GetParam())) << word;
    EXPECT_EQ(version.terminalBytes, "") << word << ": something was drawn";
    const PtyRun cron = RunTool(WithoutTerminal(ToolRun(board, GetParam(), {word})));
    EXPECT_EQ(cron.stdoutBytes, VersionText(GetParam())) << word;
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

// Words near the help's own are the setting's words, as is --help behind the first word.
TEST(OtherWordsTest, KeepTheirMeaning) {
  const struct {
    const char* tool;
    std::vector<std::string> words;
    uint8_t stored;  // the low byte of the tool's field in SFNODE.DAT afterwards
  } cases[] = {
      {"SWCOLR", {"-help"}, 1},    {"SWCOLR", {"help"}, 1},       {"SWCOLR", {"/h"}, 1},
      {"SWCOLR", {"--helpme"}, 1}, {"SWCOLR", {"--version2"}, 1}, {"SWCOLR", {"OFF", "--help"}, 0},
      {"SWCOLR", {"-??"}, 1},      {"SWCOLR", {"/?/"}, 1},        {"SWLOWSPD", {"-hh"}, 0},
      {"SWLOWSPD", {"--usage"}, 0}, {"SWLOWSPD", {"9600", "--help"}, 0x80},
  };
  for (const auto& c : cases) {
    const SampleBoard board;
    const std::string what = std::string(c.tool) + " " + c.words.front();
    const PtyRun run = RunTool(ToolRun(board, c.tool, c.words));
    EXPECT_EQ(run.exitCode, 0) << what;
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■") << what;
    EXPECT_EQ(board.NodeByte(testkit::ToolByteOf(c.tool).offset), c.stored) << what;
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
  EXPECT_EQ(board.NodeByte(testkit::ToolByteOf("SWCOLR").offset), 0);
}

// Where standard error is the terminal that shows the screen, a failure's line is written once,
// below the drawing, and not once more through standard error; a run that did not fail has none.
TEST(NoTerminalTest, WithATerminalStandardErrorStaysSilent) {
  const SampleBoard board;
  const PtyOptions missing = WithNodeDirectory(ToolRun(board, "SWCOLR", {"ON"}), board.Home());
  for (const PtyOptions& options : {missing, ToolRun(board, "SWCOLR", {})}) {
    const PtyRun run = RunTool(options);
    const std::string screen = ScreenText(run);
    const std::size_t first = screen.find("SWCOLR:");
    const bool failed = options.argv.size() > 1;  // the run with ON finds no SFNODE.DAT
    EXPECT_EQ(first != std::string::npos, failed) << DescribeRun(run);
    if (failed) {
      EXPECT_EQ(screen.find("SWCOLR:", first + 1), std::string::npos) << DescribeRun(run);
    }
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

// ---- The start directory --------------------------------------------------------------------

bool StraceWorks() {
  return system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// As when another user runs a tool from a home that user may not enter: every change into the
// start directory is refused. The run never goes back there, so the rewrite stands and so does success.
TEST(StartDirectoryTest, AStartDirectoryThatCannotBeEnteredAgainLeavesTheRunASuccess) {
  if (!StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  // tool, word, the first byte of the tool's field after the run
  const struct {
    const char* tool;
    const char* word;
    uint8_t stored;
  } cases[] = {
      {"SWCOLR", "OFF", 0},
      {"SWDOORPW", "ON", 1},
      {"SWLOWSPD", "9600", 0x80},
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
    const testkit::ToolByte& byte = testkit::ToolByteOf(c.tool);
    EXPECT_EQ(byte.record == testkit::Record::kSystem ? board.SystemByte(byte.offset) : board.NodeByte(byte.offset),
              c.stored)
        << c.tool;
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■") << c.tool;
  }
}

}  // namespace
