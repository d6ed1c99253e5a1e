// End to end: tools started at once on one terminal take its modes one after the other, and a tool that waits for the terminal can be broken off or goes on past the wait's bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testing/ptyscreen.h"
#include "testing/screencheck.h"
#include "testing/testkit.h"

namespace {

using ptyscreen::DescribeRun;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::PtyTrigger;
using ptyscreen::RunOnPty;

// Run with SW_HOLD_TERMINAL_LOCK set to a number of seconds, this test binary is a helper
// instead: it takes an exclusive open-file-description lock on the device of its standard output
// (sh gives a background command /dev/null as input), the lock every tool of the suite takes
// before it touches the terminal's modes, turns echo off as a tool does, says "held" on standard
// output, holds the lock that long, through Ctrl-C, gives echo back and says "released".
[[maybe_unused]] const bool kRanAsHelper = [] {
  const char* seconds = getenv("SW_HOLD_TERMINAL_LOCK");
  if (seconds == nullptr) return false;
  signal(SIGINT, SIG_IGN);
  const char* device = ttyname(STDOUT_FILENO);
  const int fd = device ? open(device, O_RDWR | O_NOCTTY) : -1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  termios modes{};
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0 || tcgetattr(fd, &modes) != 0) _exit(1);
  termios quiet = modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(fd, TCSANOW, &quiet);
  (void)!write(STDOUT_FILENO, "held\n", 5);
  usleep(static_cast<useconds_t>(atof(seconds) * 1e6));
  tcsetattr(fd, TCSANOW, &modes);
  (void)!write(STDOUT_FILENO, "released\n", 9);
  _exit(0);
}();

std::string ReadWholeFile(const std::string& path) {
  const testkit::Bytes bytes = testkit::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class OneTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.MakeDirectory("node");
    testkit::WriteFileBytes(Node(), testkit::PatternBytes(600, 3));
  }
  std::string Node() const { return scratch_.PathOf("node/SFNODE.DAT"); }
  // sh running script on the pseudo-terminal, with T the tools' directory, NODE the node file
  // and LOG a file for what the script finds.
  PtyOptions Script(const std::string& script) const {
    PtyOptions options;
    options.program = "/bin/sh";
    options.argv = {"sh", "-c", script};
    options.environment = ptyscreen::EnvironmentWithPath(
        {"TERM=xterm-256color", "LANG=C.UTF-8", "SFPATH=" + scratch_.PathOf("node"), "T=" + std::string(SW_BIN_DIR),
         "NODE=" + Node(), "LOG=" + Log(), "HELPER=" + Helper()});
    options.workingDirectory = scratch_.Path();
    options.timeoutMs = 60000;
    return options;
  }
  std::string Log() const { return scratch_.PathOf("log"); }
  static std::string Helper() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
  }

  testkit::ScratchDirectory scratch_{"swtools-one-terminal"};
};

// Three tools at once from one shell, and a pipeline of two, round after round: the terminal's
// modes after each are the modes before it (each tool saved the modes the one before gave back,
// not its echo-off), and every tool's change is made.
TEST_F(OneTerminalTest, ToolsAtOnceGiveTheModesBackAsTheyFoundThem) {
  constexpr int kRounds = 25;
  const std::string script =
      "i=0; while [ $i -lt " + std::to_string(kRounds) + " ]; do\n"
      "  before=$(stty -g)\n"
      "  \"$T/SWCOLR\" ON & \"$T/SWLOCK\" ON & \"$T/SWBUZZ\" ON & wait\n"
      "  [ \"$(stty -g)\" = \"$before\" ] || echo \"round $i, three at once: $(stty -g)\" >>\"$LOG\"\n"
      "  set -- $(od -An -tu1 -j4 -N4 \"$NODE\"); [ \"$1 $2 $4\" = \"1 1 1\" ] || echo \"round $i: $*\" >>\"$LOG\"\n"
      "  stty \"$before\"\n"
      "  \"$T/SWCOLR\" OFF | \"$T/SWLOCK\" OFF\n"
      "  [ \"$(stty -g)\" = \"$before\" ] || echo \"round $i, pipeline: $(stty -g)\" >>\"$LOG\"\n"
      "  set -- $(od -An -tu1 -j4 -N4 \"$NODE\"); [ \"$1 $2 $4\" = \"0 0 1\" ] || echo \"round $i: $*\" >>\"$LOG\"\n"
      "  stty \"$before\"\n"
      "  i=$((i + 1))\n"
      "done\n"
      "echo done >>\"$LOG\"\n";
  const PtyRun run = RunOnPty(Script(script));
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  EXPECT_EQ(ReadWholeFile(Log()), "done\n") << "modes or bytes after a round differ";
  screencheck::ExpectModesGivenBack(run);
}

// A tool on a terminal whose lock another program holds waits for it, and draws only after it.
TEST_F(OneTerminalTest, ATerminalHeldByAnotherIsWaitedFor) {
  const PtyRun run = RunOnPty(Script("SW_HOLD_TERMINAL_LOCK=1 \"$HELPER\" & sleep 0.3; \"$T/SWCOLR\" ON; wait"));
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  EXPECT_EQ(run.exitCode, 0);
  const std::size_t released = run.terminalBytes.find("released");
  ASSERT_NE(released, std::string::npos) << DescribeRun(run);
  EXPECT_GT(run.terminalBytes.find("\x1b[2J"), released) << "drawn before the other let go";
  EXPECT_EQ(testkit::ReadFileBytes(Node()).at(4), 1);
  screencheck::ExpectModesGivenBack(run);
}

// Ctrl-C while the tool waits for the terminal is a break: "^C", exit code 255, nothing drawn and
// nothing written.
TEST_F(OneTerminalTest, ABreakDuringTheWaitEndsTheRun) {
  PtyOptions options = Script("trap : INT; SW_HOLD_TERMINAL_LOCK=3 \"$HELPER\" & sleep 0.3; \"$T/SWCOLR\" ON; echo \"<exit $?>\"; wait");
  PtyTrigger breakIn;
  breakIn.afterText = "held";
  breakIn.delayMs = 800;
  breakIn.type = "\x03";
  options.triggers = {breakIn};
  const PtyRun run = RunOnPty(options);
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  const std::size_t ended = run.terminalBytes.find("^C\r\r\n<exit 255>");  // the terminal adds a CR to the LF
  ASSERT_NE(ended, std::string::npos) << DescribeRun(run);
  EXPECT_LT(ended, run.terminalBytes.find("released")) << "the break did not end the wait";
  EXPECT_EQ(run.terminalBytes.find('\x1b'), std::string::npos) << "drawn during the wait";
  EXPECT_TRUE(testkit::ReadFileBytes(Node()) == testkit::PatternBytes(600, 3)) << "the node file was written";
  screencheck::ExpectModesGivenBack(run);
}

// Past the wait's bound the tool does its job and draws, but leaves the modes alone: they belong
// to whoever holds the terminal (strace sees no mode read or change).
TEST_F(OneTerminalTest, PastTheBoundTheModesAreLeftAlone) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string trace = scratch_.PathOf("trace");
  const long long start = testkit::NowMs();
  const PtyRun run = RunOnPty(Script("SW_HOLD_TERMINAL_LOCK=11.5 \"$HELPER\" & sleep 0.3; strace -o \"" + trace +
                                     "\" -e trace=ioctl \"$T/SWCOLR\" ON; echo \"<exit $?>\"; wait"));
  const long long took = testkit::NowMs() - start;
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  const std::size_t ended = run.terminalBytes.find("<exit 0>");
  ASSERT_NE(ended, std::string::npos) << DescribeRun(run);
  EXPECT_LT(ended, run.terminalBytes.find("released")) << "waited for the holder to let go";
  EXPECT_GE(took, 9500) << "did not wait";
  EXPECT_EQ(testkit::ReadFileBytes(Node()).at(4), 1);
  const std::string calls = ReadWholeFile(trace);
  EXPECT_EQ(calls.find("TCGETS"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("TCSETS"), std::string::npos) << calls;
  EXPECT_NE(calls.find("TIOCGWINSZ"), std::string::npos) << "the trace is not of the tool: " << calls;
  screencheck::ExpectModesGivenBack(run);
}

}  // namespace
