// End to end: the terminal given back on every way out (signals, broken pipes, flow control, interrupted mode changes), job control, themes, dumb terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"
#include "testing/screencheck.h"
#include "testing/testkit.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::ColourKind;
using ptyscreen::DescribeRun;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::PtyTrigger;
using ptyscreen::RowText;
using ptyscreen::RunOnPty;
using ptyscreen::ScreenText;

using screencheck::ExpectEndedBySignal;
using screencheck::ExpectExit;
using screencheck::ExpectModesGivenBack;
using screencheck::ExpectReasonLine;
using screencheck::kBlack;
using screencheck::kRed;
using screencheck::kWhite;
using screencheck::kYellow;
constexpr int kOwnColour = ptyscreen::kDefaultColour;

// SWCOLR stands for all twelve: the terminal, the signals and the screen are the console's.
const std::string kTitleTop = "╔══════════════════════════════════════╗";
const std::string kTitleBottom = "╚══════════════════════════════════════╝";
const std::string kUsageError = " Error!! Incorrect or No Commandline Parameters Specified!";
const std::string kStatusHeading = " ■ Status Report ■";
const std::string kStatusLine = " ■ ANSI Availability Is Turned.......... ON!";
// What the tool leaves at its end and when a signal ends it: the terminal's own attributes and a
// line end (to which the terminal adds a CR of its own, ONLCR).
const std::string kGiveBack = "\x1b[0m\r\r\n";

std::string ToolPath() { return std::string(SW_BIN_DIR) + "/SWCOLR"; }

std::string ReadWholeFile(const std::string& path) {
  const testkit::Bytes bytes = testkit::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

// Each table's row names its test.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& param) {
  return std::string(param.param.name);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Ended by endSignal where that is not 0, else with the exit code.
void ExpectEnd(const PtyRun& run, int endSignal, int exitCode) {
  if (endSignal)
    ExpectEndedBySignal(run, endSignal);
  else
    ExpectExit(run, exitCode);
}

// A node directory with an SFNODE.DAT of record 0 and a bit more, removed at the end.
class TerminalTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The faults among the signals end the tool with a core dump where the limit allows one.
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
  }
  void SetUp() override {
    scratch_.MakeDirectory("node");
    testkit::WriteFileBytes(NodeDir() + "/SFNODE.DAT", testkit::PatternBytes(600, 1));
  }

  std::string NodeDir() const { return scratch_.PathOf("node"); }

  // A child process that holds record 0 of SFNODE.DAT for that long, as another program would.
  pid_t HoldRecordZero(int milliseconds) const {
    const pid_t holder = fork();
    if (holder != 0) return holder;
    const int fd = open((NodeDir() + "/SFNODE.DAT").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 512;
    if (fd < 0 || fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    usleep(static_cast<useconds_t>(milliseconds) * 1000);
    _exit(0);
  }

  std::vector<std::string> Environment(std::vector<std::string> extra = {},
                                       const std::string& term = "TERM=xterm-256color") const {
    std::vector<std::string> variables = {"LANG=C.UTF-8", "SFPATH=" + NodeDir()};
    if (!term.empty()) variables.push_back(term);
    for (auto& variable : extra) variables.push_back(std::move(variable));
    return ptyscreen::EnvironmentWithPath(variables);
  }
  PtyOptions ToolOptions(const std::vector<std::string>& words, std::vector<std::string> extra = {}) const {
    PtyOptions options;
    options.program = ToolPath();
    options.argv = {"SWCOLR"};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    options.environment = Environment(std::move(extra));
    options.workingDirectory = root_;
    return options;
  }
  // The usage screen, whose triggers count from the title box's last glyph: during the alarm.
  PtyOptions AlarmOptions(std::vector<PtyTrigger> triggers) const {
    PtyOptions options = ToolOptions({});
    for (PtyTrigger& trigger : triggers) trigger.afterText = kTitleBottom;
    options.triggers = std::move(triggers);
    return options;
  }

  // An interactive bash in the scratch folder, its prompt "READY> ", that writes the pty's modes
  // into files named from modes_ ("before", "after", ...) when told to.
  PtyOptions ShellOptions(int timeoutMs) const {
    PtyOptions options;
    options.program = "/bin/bash";
    options.argv = {"bash", "--norc", "--noprofile", "-i"};
    options.environment = Environment({"PS1=READY> ", "HISTFILE=/dev/null", "HOME=" + root_});
    options.workingDirectory = root_;
    options.timeoutMs = timeoutMs;
    return options;
  }
  // What is typed once afterText has appeared (for the times'th time) and delayMs have passed.
  static PtyTrigger Typed(std::string afterText, int delayMs, std::string type, int times = 1) {
    PtyTrigger trigger;
    trigger.afterText = std::move(afterText);
    trigger.afterTextTimes = times;
    trigger.delayMs = delayMs;
    trigger.type = std::move(type);
    return trigger;
  }
  std::string ModesCommand(const char* when) const { return "stty -g >" + modes_ + when; }
  // The shell's modes noted before the tool starts; it then runs the tool with that word.
  PtyTrigger StartTool(const std::string& word) const {
    return Typed("READY> ", 0, ModesCommand("before") + "; " + ToolPath() + (word.empty() ? "" : " " + word) + "\r");
  }
  // Once the tool's end is reported, the shell's modes noted again and the shell left.
  PtyTrigger LeaveShell() const { return Typed("<done ", 50, ModesCommand("after") + "; exit\r"); }

  testkit::ScratchDirectory scratch_{"swtools-terminal"};
  const std::string& root_ = scratch_.Path();
  const std::string modes_ = root_ + "/modes-";
};

// ---- Signals during the alarm -----------------------------------------------------------------

// signal sent 100 ms into the alarm; whether it ends the run (by that same signal, the terminal
// given back); otherwise the run ends with exit code 0 and the whole usage screen, drawn again
// where the signal was a stop (which the harness's orphaned child does not really make)
struct SignalCase {
  std::string name;
  int signal;
  bool endsTheRun;
  bool repaints;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> cases = {
      {"SIGTERM", SIGTERM, true, false},     {"SIGHUP", SIGHUP, true, false},
      {"SIGQUIT", SIGQUIT, true, false},     {"SIGUSR1", SIGUSR1, true, false},
      {"SIGUSR2", SIGUSR2, true, false},     {"SIGALRM", SIGALRM, true, false},
      {"SIGVTALRM", SIGVTALRM, true, false}, {"SIGPROF", SIGPROF, true, false},
      {"SIGXCPU", SIGXCPU, true, false},     {"SIGPOLL", SIGPOLL, true, false},
      {"SIGSTKFLT", SIGSTKFLT, true, false}, {"SIGPWR", SIGPWR, true, false},
      {"SIGSYS", SIGSYS, true, false},       {"SIGTRAP", SIGTRAP, true, false},
      {"SIGABRT", SIGABRT, true, false},     {"SIGSEGV", SIGSEGV, true, false},
      {"SIGBUS", SIGBUS, true, false},       {"SIGFPE", SIGFPE, true, false},
      {"SIGILL", SIGILL, true, false},       {"SIGRTMIN", SIGRTMIN, true, false},
      {"SIGRTMAX", SIGRTMAX, true, false},   {"SIGPIPE", SIGPIPE, false, false},
      {"SIGTSTP", SIGTSTP, false, true},     {"SIGTTIN", SIGTTIN, false, true},
      {"SIGTTOU", SIGTTOU, false, true},
  };
  // The signals below SIGRTMIN that the C library keeps for its threads (32 and 33 with glibc).
  for (int signal = 32; signal < SIGRTMIN; ++signal) cases.push_back({"Signal" + std::to_string(signal), signal, true, false});
  return cases;
}

class SignalTest : public TerminalTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, DuringTheAlarmGivesTheTerminalBack) {
  const SignalCase& c = GetParam();
  PtyTrigger send;
  send.delayMs = 100;
  send.signal = c.signal;
  const PtyRun run = RunOnPty(AlarmOptions({send}));
  if (c.endsTheRun) {
    ExpectEndedBySignal(run, c.signal);
    EXPECT_TRUE(EndsWith(run.terminalBytes, kGiveBack)) << "attributes not reset, or no line end";
    EXPECT_EQ(ScreenText(run).find("Error!!"), std::string::npos) << "the run went on";
  } else {
    ExpectExit(run, 0);
    EXPECT_EQ(RowText(run, 7), kUsageError);
    EXPECT_EQ(Count(run.terminalBytes, kTitleTop), c.repaints ? 2u : 1u) << "drawn again: " << c.repaints;
  }
  EXPECT_EQ(RowText(run, 1), kTitleTop);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(SignalCases()),
                         CaseName<SignalCase>);

// While the tool has the terminal its modes are echo off and NOFLSH: a Ctrl-C does not throw
// away output written but not yet shown (on a pseudo-terminal nothing is thrown away either way,
// so the modes are read while the tool holds them, by stty beside it).
TEST_F(TerminalTest, DuringTheRunEchoIsOffAndABreakFlushesNothing) {
  const std::string modes = root_ + "/modes";
  PtyOptions options = ToolOptions({});
  options.program = "/bin/sh";
  // Read once the modes have changed (the alarm gives 400 ms for it), at most 2 s on.
  options.argv = {"sh", "-c",
                  "before=$(stty -g); \"" + ToolPath() + "\" & i=0; "
                  "while [ \"$(stty -g)\" = \"$before\" ] && [ $i -lt 200 ]; do sleep 0.01; i=$((i + 1)); done; "
                  "stty -a >\"" + modes + "\"; wait"};
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  std::istringstream words(ReadWholeFile(modes));
  std::set<std::string> flags;
  for (std::string word; words >> word;) flags.insert(word.back() == ';' ? word.substr(0, word.size() - 1) : word);
  EXPECT_TRUE(flags.count("-echo")) << "read while the tool did not hold the modes: " << ReadWholeFile(modes);
  EXPECT_TRUE(flags.count("noflsh")) << ReadWholeFile(modes);
  EXPECT_TRUE(flags.count("isig")) << ReadWholeFile(modes);
  ExpectModesGivenBack(run);
}

// Each stop gives the terminal back (its attributes reset and a line end, before the shell's
// "Stopped" line), the third as the first: the stop's handler is put back after every stop. (The
// harness's orphaned child is not really stopped, so each stop is over at once.)
TEST_F(TerminalTest, EveryStopGivesTheTerminalBack) {
  std::vector<PtyTrigger> stops(3);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    stops[i].delayMs = 50 + 100 * static_cast<int>(i);
    stops[i].signal = SIGTSTP;
  }
  const PtyRun run = RunOnPty(AlarmOptions(stops));
  ExpectExit(run, 0);
  EXPECT_EQ(Count(run.terminalBytes, kGiveBack), 3u) << "a stop did not give the terminal back";
  EXPECT_EQ(RowText(run, 7), kUsageError);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// ---- A runtime error report into a closed pipe -------------------------------------------------

// Standard output is a pipe that nobody reads any more (made so before the tool starts, through a
// FIFO whose only reader is closed): the report is lost, the exit code is still the error number.
TEST_F(TerminalTest, ReportIntoABrokenPipeKeepsTheErrorNumber) {
  PtyOptions options;
  options.program = "/bin/bash";
  options.argv = {"bash", "-c",
                  "fifo=\"$1/pipe\"; mkfifo \"$fifo\" || exit 99; exec 3<>\"$fifo\" 4>\"$fifo\" 3<&-; "
                  "exec \"$0\" ON >&4 4>&-",
                  ToolPath(), root_};
  options.environment = ptyscreen::EnvironmentWithPath({"TERM=xterm-256color", "LANG=C.UTF-8",
                                                        "SFPATH=" + root_ + "/nonexistent"});
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 3);
  EXPECT_EQ(RowText(run, 1), kTitleTop);
  EXPECT_EQ(run.terminalBytes.find("Runtime error 003 at 0001:0010."), std::string::npos);
  ExpectReasonLine(run, 6, "(Runtime error 003 at 0001:0010)");
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// ---- Flow control ---------------------------------------------------------------------------

// Ctrl-S typed 20 ms into the alarm stops the terminal's output; then, delayMs after the title box,
// a signal or typed keys; the run must end as shown (exit code or signal) and not wait for Ctrl-Q.
// At 600 ms the alarm is over and the tool waits in its next write.
struct FlowCase {
  const char* name;
  int delayMs;
  int signal;
  const char* typed;
  int endSignal;
  int exitCode;
};

void PrintTo(const FlowCase& c, std::ostream* out) { *out << c.name; }

class FlowControlTest : public TerminalTest, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(FlowControlTest, StoppedOutputDoesNotHoldOffTheEnd) {
  const FlowCase& c = GetParam();
  PtyTrigger stopOutput;
  stopOutput.delayMs = 20;
  stopOutput.type = "\x13";
  PtyTrigger then;
  then.delayMs = c.delayMs;
  then.signal = c.signal;
  then.type = c.typed;
  PtyOptions options = AlarmOptions({stopOutput, then});
  options.timeoutMs = 3000;  // a tool that waits for Ctrl-Q would wait for ever
  const PtyRun run = RunOnPty(options);
  ExpectEnd(run, c.endSignal, c.exitCode);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(
    FlowControl, FlowControlTest,
    ::testing::Values(FlowCase{"TerminateDuringTheAlarm", 100, SIGTERM, "", SIGTERM, 0},
                      FlowCase{"TerminateWhileTheOutputWaits", 600, SIGTERM, "", SIGTERM, 0},
                      FlowCase{"HangUpWhileTheOutputWaits", 600, SIGHUP, "", SIGHUP, 0},
                      // A typed Ctrl-C restarts the output itself, so the break goes through.
                      FlowCase{"CtrlCWhileTheOutputWaits", 600, 0, "\x03", 0, 255}),
    CaseName<FlowCase>);

// Output stopped (Ctrl-S) before a status run writes anything: its one write at the end is the
// first thing of the run that waits, so that wait itself must let the held signals in, and it
// must sleep, not spin. Then, a second on, a signal or typed keys; the run must end as shown.
TEST_F(TerminalTest, AStoppedTerminalAsTheFirstWaitSleepsAndLetsSignalsIn) {
  // Columns: what comes, the signal sent, the keys typed, the signal that ends the run (or 0),
  // the exit code.
  const struct {
    const char* title;
    int signal;
    const char* typed;
    int endSignal;
    int exitCode;
  } cases[] = {{"SIGTERM", SIGTERM, "", SIGTERM, 0}, {"SIGHUP", SIGHUP, "", SIGHUP, 0}, {"Ctrl-C", 0, "\x03", 0, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    PtyTrigger then;
    then.delayMs = 1000;
    then.signal = c.signal;
    then.type = c.typed;
    PtyOptions options = ToolOptions({"ON"});
    // Stopped before the tool starts: a Ctrl-S typed after the start can come after its write.
    options.outputStopped = true;
    options.triggers = {then};
    options.timeoutMs = 4000;  // a tool that waits for Ctrl-Q would wait for ever
    rusage before{}, after{};
    getrusage(RUSAGE_CHILDREN, &before);
    const PtyRun run = RunOnPty(options);
    getrusage(RUSAGE_CHILDREN, &after);
    const auto milliseconds = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
    const long long cpu = milliseconds(after.ru_utime) + milliseconds(after.ru_stime) - milliseconds(before.ru_utime) -
                          milliseconds(before.ru_stime);
    ExpectEnd(run, c.endSignal, c.exitCode);
    // A second of waiting: a tool that sleeps uses next to no processor time for it.
    EXPECT_LT(cpu, 400) << "the wait for the terminal spins";
    ExpectModesGivenBack(run);
    if (HasFailure()) std::cerr << DescribeRun(run);
  }
}

// ---- Interrupted mode changes, and signals at each of them (strace) -----------------------------

// a status run under strace, with a signal delivered at its first directory change (after the
// title box: chdir, or a root run's fchdir at the end of its walk) or none; what every one of its ioctl calls (each terminal mode change and query)
// is made to do, one run per call: fail with EINTR, or deliver SIGTERM; then how the run must end
// and what its screen shows on one row
enum class Injection { kEintr, kSigterm };
struct InjectionCase {
  const char* name;
  const char* signalAtDirectoryChange;
  Injection injection;
  int endSignal;
  int exitCode;
  const std::string* row;  // what the screen must show on its row rowNumber
  int rowNumber;
};

void PrintTo(const InjectionCase& c, std::ostream* out) { *out << c.name; }

class InjectionTest : public TerminalTest, public ::testing::WithParamInterface<InjectionCase> {
 protected:
  PtyOptions TracedOptions(const std::string& output, const std::string& ioctlInjection) const {
    const InjectionCase& c = GetParam();
    PtyOptions options = ToolOptions({});
    options.argv = testkit::Tracer();
    options.program = options.argv.front();
    options.argv.insert(options.argv.end(), {"-o", output, "-e", "trace=ioctl,chdir,fchdir", "-e", "signal=none"});
    if (c.signalAtDirectoryChange)
      options.argv.insert(options.argv.end(),
                          {"-e", std::string("inject=chdir,fchdir:signal=") + c.signalAtDirectoryChange + ":when=1"});
    if (!ioctlInjection.empty()) options.argv.insert(options.argv.end(), {"-e", ioctlInjection});
    options.argv.insert(options.argv.end(), {ToolPath(), "ON"});
    return options;
  }
};

TEST_P(InjectionTest, AtEveryIoctlTheTerminalComesBack) {
  const InjectionCase& c = GetParam();
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  // The run once as it is, to count its ioctl calls.
  const std::string trace = root_ + "/trace";
  const PtyRun plain = RunOnPty(TracedOptions(trace, ""));
  ASSERT_TRUE(plain.started) << plain.startError;
  const std::string traced = ReadWholeFile(trace);
  const std::size_t calls = Count(traced, "\nioctl(") + (traced.rfind("ioctl(", 0) == 0 ? 1 : 0);
  ASSERT_GE(calls, 4u) << traced;
  for (std::size_t call = 1; call <= calls; ++call) {
    SCOPED_TRACE("ioctl call " + std::to_string(call) + " of " + std::to_string(calls));
    const std::string what = c.injection == Injection::kEintr ? "error=EINTR" : "signal=SIGTERM";
    const PtyRun run = RunOnPty(TracedOptions("/dev/null", "inject=ioctl:" + what + ":when=" + std::to_string(call)));
    ExpectEnd(run, c.endSignal, c.exitCode);
    ExpectModesGivenBack(run);
    if (c.row) {
      EXPECT_EQ(RowText(run, c.rowNumber), *c.row);
    }
    if (HasFailure()) {
      std::cerr << traced << DescribeRun(run);
      return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Strace, InjectionTest,
    ::testing::Values(
        InjectionCase{"Interrupted", nullptr, Injection::kEintr, 0, 0, &kStatusLine, 8},
        InjectionCase{"Terminated", nullptr, Injection::kSigterm, SIGTERM, 0, nullptr, 0},
        InjectionCase{"TerminatedAndInterrupted", "SIGTERM", Injection::kEintr, SIGTERM, 0, &kTitleTop, 1},
        InjectionCase{"StoppedAndInterrupted", "SIGTSTP", Injection::kEintr, 0, 0, &kStatusLine, 8},
        // A crash while nothing waits (faults are never held) still gives the terminal back.
        InjectionCase{"FaultAndInterrupted", "SIGSEGV", Injection::kEintr, SIGSEGV, 0, nullptr, 0}),
    CaseName<InjectionCase>);

// ---- Ctrl-Z, bg and fg under a job-control shell -------------------------------------------------

// what is typed at the shell once the tool is stopped (Ctrl-Z during the alarm); the exit code
// that the shell then reports; whether the tool's screen stands repainted at the end (else it
// must have drawn nothing after the stop)
struct JobCase {
  const char* name;
  const char* typed;
  int exitCode;
  bool repainted;
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.name; }

class JobControlTest : public TerminalTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobControlTest, StoppedThenResumed) {
  const JobCase& c = GetParam();
  PtyOptions options = ShellOptions(8000);
  options.triggers = {StartTool(""), Typed(kTitleBottom, 20, "\x1a"),
                      Typed("Stopped", 50, std::string(c.typed) + "; echo \"<done $?>\"\r"), LeaveShell()};
  const PtyRun run = RunOnPty(options);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut);
  const std::string before = ReadWholeFile(modes_ + "before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadWholeFile(modes_ + "after"), before) << "the shell's modes changed";
  if (std::filesystem::exists(modes_ + "during")) {
    EXPECT_EQ(ReadWholeFile(modes_ + "during"), before) << "modes changed while in the background";
  }
  EXPECT_NE(run.terminalBytes.find("<done " + std::to_string(c.exitCode) + ">"), std::string::npos);
  const std::string screen = ScreenText(run);
  if (c.repainted) {
    EXPECT_EQ(RowText(run, 1), kTitleTop);
    EXPECT_EQ(RowText(run, 7), kUsageError);
    EXPECT_EQ(screen.find("Stopped"), std::string::npos) << "the shell's lines were not drawn over";
  } else {
    EXPECT_EQ(Count(run.terminalBytes, kTitleTop), 1u) << "drawn after the stop";
    EXPECT_EQ(run.terminalBytes.find("Error!!"), std::string::npos) << "drawn in the background";
  }
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobControlTest,
    ::testing::Values(JobCase{"Foreground", "fg", 0, true},
                      JobCase{"Background", "bg; sleep 0.1; stty -g >modes-during; wait $!", 0, false},
                      JobCase{"BackgroundThenForeground", "bg; fg", 0, true},
                      JobCase{"BackgroundTerminated", "bg; kill %1; wait $!", 128 + SIGTERM, false}),
    CaseName<JobCase>);

// ---- Where the cursor is left ------------------------------------------------------------------

// how the run ends; its words, SFPATH inside the scratch directory ("" for the node directory),
// whether standard output goes elsewhere than the terminal, a break typed during the alarm; the
// exit code, the row that must hold text (0 for none) and the cursor after the run: where the
// last output left it, and for a runtime error on the terminal below the report, so that the
// shell's prompt comes on a line of its own
struct CursorCase {
  const char* name;
  std::vector<std::string> words;
  const char* nodeDirectory;
  bool captureStdout;
  bool typeBreak;
  int exitCode;
  int textRow;
  std::string text;
  int cursorColumn;
  int cursorRow;        // where a failure's line follows: the row it begins on
  const char* reason = "";  // part of the failure's line below the drawing; "" where none follows
};

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

class CursorTest : public TerminalTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, AfterEveryEndingTheCursorStandsBelowTheLastOutput) {
  const CursorCase& c = GetParam();
  PtyOptions options = ToolOptions(c.words);
  if (c.nodeDirectory[0] != '\0')
    for (std::string& variable : options.environment)
      if (variable.starts_with("SFPATH=")) variable = "SFPATH=" + root_ + "/" + c.nodeDirectory;
  options.captureStdout = c.captureStdout;
  if (c.typeBreak) {
    PtyTrigger breakIn;
    breakIn.afterText = kTitleBottom;
    breakIn.delayMs = 100;
    breakIn.type = "\x03";
    options.triggers = {breakIn};
  }
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, c.exitCode);
  if (c.textRow) {
    EXPECT_EQ(RowText(run, c.textRow), c.text);
  }
  if (*c.reason) {
    // The missing-file screen is cleared in yellow on black; a runtime error clears nothing.
    const bool cleared = c.exitCode == 255;
    ExpectReasonLine(run, c.cursorRow, c.reason, cleared ? kYellow : screencheck::kStartForeground,
                     cleared ? kBlack : screencheck::kStartBackground);
  } else {
    EXPECT_EQ(run.cursorColumn, c.cursorColumn);
    EXPECT_EQ(run.cursorRow, c.cursorRow);
  }
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CursorTest,
    ::testing::Values(
        CursorCase{"StatusReport", {"ON"}, "", false, false, 0, 8, kStatusLine, 1, 9},
        CursorCase{"UsageScreen", {}, "", false, false, 0, 16, std::string(21, ' ') + "Do Not Include The [] Or \" !! <Grin>", 1, 17},
        CursorCase{"MissingFileScreen", {"ON"}, ".", false, false, 255, 4, "■ Halting!!!", 1, 5,
                   "SWCOLR: SFNODE.DAT Was Not Found! ("},
        CursorCase{"RuntimeErrorOnTheTerminal", {"ON"}, "none", false, false, 3, 6, "Runtime error 003 at 0001:0010.", 1,
                   7, "(Runtime error 003 at 0001:0010)"},
        CursorCase{"RuntimeErrorElsewhere", {"ON"}, "none", true, false, 3, 0, "", 1, 6,
                   "(Runtime error 003 at 0001:0010)"},
        CursorCase{"Break", {}, "", false, true, 255, 7, "^C", 1, 8}),
    CaseName<CursorCase>);

// The runtime error report on the terminal stays: a shell's next line comes below it.
TEST_F(TerminalTest, TheRuntimeErrorReportStaysAboveThePrompt) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.argv = {"sh", "-c", "\"$0\" ON; echo \"prompt $?\"", ToolPath()};
  options.environment = Environment({});
  for (std::string& variable : options.environment)
    if (variable.starts_with("SFPATH=")) variable = "SFPATH=" + root_ + "/none";
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  EXPECT_EQ(RowText(run, 6), "Runtime error 003 at 0001:0010.");
  EXPECT_TRUE(RowText(run, 7).starts_with("SWCOLR: cannot change to " + root_ + "/none (SFPATH)")) << RowText(run, 7);
  EXPECT_EQ(RowText(run, run.cursorRow - 1), "prompt 3") << "the prompt's line stays below the failure's";
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// ---- Ctrl-Z twice in one run ---------------------------------------------------------------------

// A run that waits (another program holds record 0 for two seconds) is stopped with Ctrl-Z and
// brought back with fg twice: each time the terminal is given back to the shell and taken again,
// and the run completes with its change and its screen.
TEST_F(TerminalTest, StoppedTwiceInOneRunCompletes) {
  const std::string node = NodeDir() + "/SFNODE.DAT";
  const pid_t holder = HoldRecordZero(2500);
  ASSERT_GE(holder, 0);
  PtyOptions options = ShellOptions(12000);
  // The second stop comes 600 ms after the first resume's "Stopped" line, while the tool waits.
  options.triggers = {StartTool("ON"),
                      Typed(kTitleBottom, 100, "\x1a"),
                      Typed("Stopped", 50, ModesCommand("stopped1") + "; fg\r"),
                      Typed("Stopped", 600, "\x1a"),
                      Typed("Stopped", 50, ModesCommand("stopped2") + "; fg; echo \"<done $?>\"\r", 2),
                      LeaveShell()};
  const PtyRun run = RunOnPty(options);
  int status = 0;
  waitpid(holder, &status, 0);
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut);
  const std::string before = ReadWholeFile(modes_ + "before");
  EXPECT_FALSE(before.empty());
  for (const char* when : {"stopped1", "stopped2", "after"})
    EXPECT_EQ(ReadWholeFile(modes_ + when), before) << "the shell's modes, " << when;
  EXPECT_NE(run.terminalBytes.find("<done 0>"), std::string::npos);
  EXPECT_EQ(testkit::ReadFileBytes(node).at(4), 1) << "the change was not made";
  EXPECT_EQ(RowText(run, 1), kTitleTop);
  EXPECT_EQ(RowText(run, 8), kStatusLine);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// ---- One write to the terminal ------------------------------------------------------------------

// A status run draws its whole screen in one write to the terminal. Where it waits for record 0
// (another program holds it for half a second) the screen so far goes first, so that the title
// box shows during the wait, and the rest after it.
TEST_F(TerminalTest, OneTerminalWriteWhereNothingWaitsTheTitleBeforeAWait) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::string trace = root_ + "/trace";
  const auto tracedRun = [&] {
    PtyOptions options = ToolOptions({});
    options.argv = testkit::Tracer();
    options.program = options.argv.front();
    options.argv.insert(options.argv.end(), {"-o", trace, "-s", "4096", "-e", "trace=write,fcntl", ToolPath(), "ON"});
    return RunOnPty(options);
  };
  const auto writes = [&](const std::string& calls) { return Count(calls, "write(3, "); };
  const PtyRun plain = tracedRun();
  ExpectExit(plain, 0);
  EXPECT_EQ(RowText(plain, 8), kStatusLine);
  const std::string plainCalls = ReadWholeFile(trace);
  EXPECT_EQ(writes(plainCalls), 1u) << plainCalls;

  const pid_t holder = HoldRecordZero(500);
  ASSERT_GE(holder, 0);
  usleep(100 * 1000);
  const PtyRun waited = tracedRun();
  int status = 0;
  waitpid(holder, &status, 0);
  ExpectExit(waited, 0);
  EXPECT_EQ(RowText(waited, 8), kStatusLine);
  const std::string calls = ReadWholeFile(trace);
  const std::size_t wait = calls.find("F_OFD_SETLKW");
  ASSERT_NE(wait, std::string::npos) << "no wait: " << calls;
  EXPECT_EQ(writes(calls.substr(0, wait)), 1u) << calls;
  EXPECT_NE(calls.substr(0, wait).find("\\342\\225\\227"), std::string::npos) << "no title box before the wait: " << calls;
  EXPECT_EQ(writes(calls.substr(wait)), 1u) << calls;
  if (HasFailure()) std::cerr << DescribeRun(waited);
}

// ---- The start colours -----------------------------------------------------------------------

// extra environment, whether SFNODE.DAT is there; the colours of a cell of row 20, which only
// the clear wrote: the terminal's own where the screen was cleared in the start colours, black
// behind yellow for the missing-file screen cleared after the title box
struct ColourCase {
  const char* name;
  std::vector<std::string> environment;
  bool nodeFile;
  int clearedForeground;
  int clearedBackground;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class StartColourTest : public TerminalTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(StartColourTest, ClearedCellsShowTheTerminalsOwnColours) {
  const ColourCase& c = GetParam();
  if (!c.nodeFile) std::filesystem::remove(NodeDir() + "/SFNODE.DAT");
  const PtyRun run = RunOnPty(ToolOptions({"ON"}, c.environment));
  ExpectExit(run, c.nodeFile ? 0 : 255);
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(CellAt(run, column, 20).foreground, c.clearedForeground) << column;
    ASSERT_EQ(CellAt(run, column, 20).background, c.clearedBackground) << column;
  }
  // The title box and the texts keep their own colours.
  if (c.nodeFile) {
    EXPECT_EQ(CellAt(run, 1, 1).foreground, kWhite);
    EXPECT_EQ(CellAt(run, 1, 1).background, kRed);
    EXPECT_EQ(CellAt(run, 41, 1).background, kOwnColour) << "right of the title box";
    EXPECT_EQ(RowText(run, 6), kStatusHeading);
    EXPECT_EQ(CellAt(run, 2, 6).foreground, kYellow);
    EXPECT_EQ(CellAt(run, 2, 6).background, kBlack);
    EXPECT_NE(CellAt(run, 2, 6).backgroundKind, ColourKind::kDefault);
  } else {
    EXPECT_EQ(CellAt(run, 1, 3).foreground, kWhite);
    EXPECT_EQ(CellAt(run, 1, 3).background, kBlack);
  }
  // The run ends in the terminal's own attributes, so the prompt comes in the user's theme.
  EXPECT_TRUE(EndsWith(run.terminalBytes, c.nodeFile ? kGiveBack : "\x1b[0m"));
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(
    Themes, StartColourTest,
    ::testing::Values(ColourCase{"SixteenColours", {}, true, kOwnColour, kOwnColour},
                      ColourCase{"TrueColour", {"COLORTERM=truecolor"}, true, kOwnColour, kOwnColour},
                      ColourCase{"MissingFileScreen", {}, false, kYellow, kBlack}),
    CaseName<ColourCase>);

// ---- Terminals that take no control sequences ----------------------------------------------------

// TERM as the tool gets it ("" for none at all); the locale; the rows the screen must show,
// written once at the end as plain text, and no ESC byte anywhere
struct DumbCase {
  const char* name;
  std::string term;
  const char* lang;
  bool utf8;
};

void PrintTo(const DumbCase& c, std::ostream* out) { *out << c.name; }

class DumbTerminalTest : public TerminalTest, public ::testing::WithParamInterface<DumbCase> {};

TEST_P(DumbTerminalTest, FinalScreenAsPlainRows) {
  const DumbCase& c = GetParam();
  PtyOptions options = ToolOptions({"ON"});
  options.environment = ptyscreen::EnvironmentWithPath({c.lang, "SFPATH=" + NodeDir()});
  if (!c.term.empty()) options.environment.push_back(c.term);
  options.utf8 = c.utf8;
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.terminalBytes.find('\x1b'), std::string::npos) << "an escape sequence";
  std::string rows;
  if (c.utf8) {
    rows = kTitleTop + "\n║ -■ SWCOLR  Toggle Ansi Available  ■- ║\n║" + std::string(38, ' ') +
           "║\n║  Spitfire Board Setting Tools  v1.0  ║\n" + kTitleBottom + "\n" + kStatusHeading + "\n\n" +
           kStatusLine + "\n";
    EXPECT_EQ(ScreenText(run).substr(0, rows.size()), rows);
    EXPECT_EQ(RowText(run, 9), "");
  } else {
    rows = "\xC9" + std::string(38, '\xCD') + "\xBB\r\r\n\xBA -\xFE SWCOLR  Toggle Ansi Available  \xFE- \xBA\r\r\n";
    EXPECT_EQ(run.terminalBytes.substr(0, rows.size()), rows);
  }
  // The rows, each with its line end (the terminal adds a CR to each LF), and nothing else.
  std::string lineEnds;
  for (char byte : run.terminalBytes)
    if (byte == '\n') lineEnds += byte;
  EXPECT_EQ(lineEnds, std::string(8, '\n'));
  EXPECT_TRUE(EndsWith(run.terminalBytes, "ON!\r\r\n"));
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(
    Plain, DumbTerminalTest,
    ::testing::Values(DumbCase{"Dumb", "TERM=dumb", "LANG=C.UTF-8", true},
                      DumbCase{"Empty", "TERM=", "LANG=C.UTF-8", true},
                      DumbCase{"Unset", "", "LANG=C.UTF-8", true},
                      DumbCase{"DumbCodePage437", "TERM=dumb", "LANG=en_US.IBM437", false}),
    CaseName<DumbCase>);

// The runtime error report on the same dumb terminal stands below the rows written so far.
TEST_F(TerminalTest, DumbTerminalReportBelowTheRows) {
  PtyOptions options = ToolOptions({"ON"});
  options.environment = ptyscreen::EnvironmentWithPath({"TERM=dumb", "LANG=C.UTF-8", "SFPATH=" + root_ + "/none"});
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 3);
  EXPECT_EQ(run.terminalBytes.find('\x1b'), std::string::npos);
  EXPECT_EQ(RowText(run, 5), kTitleBottom);
  EXPECT_EQ(RowText(run, 6), "Runtime error 003 at 0001:0010.");
  EXPECT_EQ(RowText(run, 7), "");
  if (HasFailure()) std::cerr << DescribeRun(run);
}

}  // namespace
