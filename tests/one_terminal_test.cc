// End to end: tools started at once on one terminal take its modes one after the other, and a tool that waits for the terminal can be broken off or goes on past the wait's bound.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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
// instead: it takes an exclusive open-file-description lock on the terminal of its standard
// output (sh gives a background command /dev/null as input), the lock every tool of the suite
// takes before it touches the terminal's modes, turns echo off as a tool does, says "held" on
// standard output, holds the lock that long, through Ctrl-C, says "modes changed" where someone
// changed the modes meanwhile, gives echo back and says "released". Where the lock is taken it
// ends at once with exit code 1. With SW_HOLD_PTY_NUMBERED set to a number N it locks instead
// pseudo-terminal N of the devpts mounted at /dev/pts, made for it, and leaves modes alone.
[[maybe_unused]] const bool kRanAsHelper = [] {
  const char* seconds = getenv("SW_HOLD_TERMINAL_LOCK");
  if (seconds == nullptr) return false;
  signal(SIGINT, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);  // a background job of a job-control shell sets the modes too
  const char* numbered = getenv("SW_HOLD_PTY_NUMBERED");
  int fd = -1;
  if (numbered) {
    // Pseudo-terminals of this devpts, kept open, until the one of that number is there.
    for (int made = 0; made <= 64; ++made) {
      const int master = open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
      unsigned number = 0;
      if (master < 0 || ioctl(master, TIOCGPTN, &number) != 0 || unlockpt(master) != 0) _exit(2);
      if (number == static_cast<unsigned>(atoi(numbered))) {
        fd = open(("/dev/pts/" + std::to_string(number)).c_str(), O_RDWR | O_NOCTTY);
        break;
      }
    }
  } else {
    const char* device = ttyname(STDOUT_FILENO);
    fd = device ? open(device, O_RDWR | O_NOCTTY) : -1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  termios modes{};
  if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0 || tcgetattr(fd, &modes) != 0) _exit(1);
  termios quiet = modes;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (!numbered) tcsetattr(fd, TCSANOW, &quiet);
  (void)!write(STDOUT_FILENO, "held\n", 5);
  // The modes looked at every 10 ms: a shell that runs a job with fg puts back afterwards the
  // modes it found, so only a look while the others run sees them change.
  bool changed = false;
  for (long waited = 0; waited < static_cast<long>(atof(seconds) * 1000); waited += 10) {
    usleep(10 * 1000);
    termios now{};
    changed = changed || (!numbered && (tcgetattr(fd, &now) != 0 || now.c_lflag != quiet.c_lflag));
  }
  if (changed) (void)!write(STDOUT_FILENO, "modes changed\n", 14);
  if (!numbered) tcsetattr(fd, TCSANOW, &modes);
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
    options.timeoutMs = 30000;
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

// The rounds of three tools at once, each round's modes after it compared with those before, on
// the terminal as the command given runs the tools (prefix before each); "done" at the end.
std::string ThreeAtOnce(int rounds, const std::string& prefix) {
  return "i=0; while [ $i -lt " + std::to_string(rounds) + " ]; do\n"
         "  before=$(stty -g)\n"
         "  " + prefix + " \"$T/SWCOLR\" ON & " + prefix + " \"$T/SWLOCK\" ON & " + prefix + " \"$T/SWBUZZ\" ON & wait\n"
         "  [ \"$(stty -g)\" = \"$before\" ] || echo \"round $i: $(stty -a)\" >>\"$LOG\"\n"
         "  stty \"$before\"\n"
         "  i=$((i + 1))\n"
         "done\n"
         "echo done >>\"$LOG\"\n";
}

// Where the tool cannot open the terminal itself (another user's, or /dev/pts out of reach in a
// mount namespace of its own), the tools still exclude each other: the classic lock on the
// descriptor they inherited, or the terminal reached through /proc/self/fd. The case's name, the
// command before each tool, and the one the rounds run under (skipped where it cannot run).
struct ElsewhereCase {
  const char* name;
  const char* prefix;
  const char* wrapper;
};

void PrintTo(const ElsewhereCase& c, std::ostream* out) { *out << c.name; }

class ToolsAtOnceElsewhereTest : public OneTerminalTest, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(ToolsAtOnceElsewhereTest, GiveTheModesBackAsTheyFoundThem) {
  const ElsewhereCase& c = GetParam();
  if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's rights, a mount namespace";
  const std::string probe = std::string(c.wrapper) + " true";
  if (system((probe + " >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot run " << probe;
  // The board of the other user (nobody), whom a root run works as too: the scratch folder
  // reachable, the node directory and its file nobody's.
  chmod(scratch_.Path().c_str(), 0755);
  ASSERT_EQ(chown(scratch_.PathOf("node").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(Node().c_str(), 65534, 65534), 0);
  constexpr int kRounds = 12;
  PtyOptions options = Script(std::string(c.wrapper) + " sh -c \"$ROUNDS\"");
  options.environment.push_back("ROUNDS=" + ThreeAtOnce(kRounds, c.prefix));
  const PtyRun run = RunOnPty(options);
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  EXPECT_EQ(ReadWholeFile(Log()), "done\n") << "the modes after a round differ";
  EXPECT_EQ(testkit::ReadFileBytes(Node()).at(5), 1) << "the tools did not run";
  screencheck::ExpectModesGivenBack(run);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, ToolsAtOnceElsewhereTest,
    ::testing::Values(ElsewhereCase{"AsAnotherUserInRootsTerminal", "setpriv --reuid=65534 --regid=65534 --clear-groups", ""},
                      ElsewhereCase{"WithDevPtsOutOfReach", "",
                                    "unshare --mount --propagation private sh -c 'mount -t tmpfs none /dev/pts && exec \"$@\"' sh"}),
    [](const ::testing::TestParamInfo<ElsewhereCase>& param) { return std::string(param.param.name); });

// In a mount namespace with a devpts instance of its own at /dev/pts, /dev/pts/N is another
// terminal than the tool's terminal of that number: a lock on that one holds no tool up.
TEST_F(OneTerminalTest, AnotherTerminalOfTheSameNumberHoldsNoToolUp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  if (system("unshare --mount --propagation private sh -c 'mount -t devpts -o newinstance none /dev/pts' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no mount namespace with a devpts instance of its own";
  const PtyRun run = RunOnPty(Script(
      "n=$(tty); n=${n##*/}; unshare --mount --propagation private sh -c '"
      "mount -t devpts -o newinstance none /dev/pts || exit 9; "
      "SW_HOLD_TERMINAL_LOCK=4 SW_HOLD_PTY_NUMBERED=$0 \"$HELPER\" & sleep 0.5; \"$T/SWCOLR\" ON; echo \"<exit $?>\"; wait' \"$n\""));
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  const std::size_t held = run.terminalBytes.find("held");
  const std::size_t ended = run.terminalBytes.find("<exit 0>");
  ASSERT_NE(held, std::string::npos) << DescribeRun(run);
  ASSERT_NE(ended, std::string::npos) << DescribeRun(run);
  EXPECT_LT(ended, run.terminalBytes.find("released")) << "waited for a lock on another terminal";
  EXPECT_EQ(testkit::ReadFileBytes(Node()).at(4), 1);
  screencheck::ExpectModesGivenBack(run);
}

// Under a job-control shell the tool is stopped (Ctrl-Z during the alarm) while the shell runs
// another program that holds the terminal's lock: the stopped tool must have let the lock go, and
// resumed while the other holds it, it must leave the modes to that one (which says "modes
// changed" where they changed under it). The tool is started by the command before it: as itself
// (its own descriptor of the terminal, an open-file-description lock), or as another user in
// root's terminal (the classic lock on the descriptor it inherited, which must be let go by the
// classic command).
void ExpectAStoppedToolLetsTheLockGo(const PtyOptions& script, const std::string& before) {
  PtyOptions options = script;
  options.program = "/bin/bash";
  options.argv = {"bash", "--norc", "--noprofile", "--noediting", "-i"};
  options.environment.push_back("PS1=READY> ");
  options.environment.push_back("HISTFILE=/dev/null");
  options.environment.push_back("HOME=" + options.workingDirectory);
  options.timeoutMs = 15000;
  options.triggers = {
      {.afterText = "READY> ", .type = before + "\"$T/SWCOLR\"\r"},
      {.afterText = "╚══════════════════════════════════════╝", .delayMs = 20, .type = "\x1a"},
      {.afterText = "Stopped",
       .delayMs = 50,
       .type = "SW_HOLD_TERMINAL_LOCK=2 \"$HELPER\" & sleep 0.5; fg; wait; echo \"<done $?>\"\r"},
      {.afterText = "<done ", .delayMs = 50, .type = "exit\r"},
  };
  const PtyRun run = RunOnPty(options);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut) << DescribeRun(run);
  const std::size_t stopped = run.terminalBytes.find("Stopped");
  const std::size_t held = run.terminalBytes.find("held");
  ASSERT_NE(stopped, std::string::npos) << DescribeRun(run);
  EXPECT_NE(held, std::string::npos) << "the stopped tool kept the lock: " << DescribeRun(run);
  EXPECT_NE(run.terminalBytes.find("released"), std::string::npos) << DescribeRun(run);
  EXPECT_EQ(run.terminalBytes.find("modes changed"), std::string::npos) << "the resumed tool took the modes";
  EXPECT_NE(run.terminalBytes.find("<done 0>"), std::string::npos) << DescribeRun(run);
  screencheck::ExpectModesGivenBack(run);
}

TEST_F(OneTerminalTest, AStoppedToolLetsTheLockGoAndTakesNoModesWhileAnotherHoldsIt) {
  ExpectAStoppedToolLetsTheLockGo(Script(""), "");
}

TEST_F(OneTerminalTest, AStoppedToolAsAnotherUserInRootsTerminalLetsTheLockGo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: another user's rights in root's terminal";
  constexpr char kAsNobody[] = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  if (system((std::string(kAsNobody) + "true >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "cannot run setpriv";
  chmod(scratch_.Path().c_str(), 0755);
  ExpectAStoppedToolLetsTheLockGo(Script(""), kAsNobody);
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
// to whoever holds the terminal (strace sees no mode read or change). The tests' shorter bound of
// 2 s stands for the 10 s, which the record locks' test waits out.
TEST_F(OneTerminalTest, PastTheBoundTheModesAreLeftAlone) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string trace = scratch_.PathOf("trace");
  const long long start = testkit::NowMs();
  const PtyRun run = RunOnPty(Script("SW_HOLD_TERMINAL_LOCK=3.5 \"$HELPER\" & sleep 0.3; SWTOOLS_TEST_LOCK_BOUND_MS=2000 strace -o \"" +
                                     trace + "\" -e trace=ioctl \"$T/SWCOLR\" ON; echo \"<exit $?>\"; wait"));
  const long long took = testkit::NowMs() - start;
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  const std::size_t ended = run.terminalBytes.find("<exit 0>");
  ASSERT_NE(ended, std::string::npos) << DescribeRun(run);
  EXPECT_LT(ended, run.terminalBytes.find("released")) << "waited for the holder to let go";
  EXPECT_GE(took, 2000) << "did not wait";
  EXPECT_EQ(testkit::ReadFileBytes(Node()).at(4), 1);
  const std::string calls = ReadWholeFile(trace);
  EXPECT_EQ(calls.find("TCGETS"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("TCSETS"), std::string::npos) << calls;
  EXPECT_NE(calls.find("TIOCGWINSZ"), std::string::npos) << "the trace is not of the tool: " << calls;
  screencheck::ExpectModesGivenBack(run);
}

}  // namespace
