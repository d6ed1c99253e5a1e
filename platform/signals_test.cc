// The signal handlers and the speaker: for every signal, what a child process playing two tones records through the tone layer.
#include "platform/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/speaker.h"
#include "platform/speaker_testhooks.h"

namespace {

// The tone layer's calls, as the child makes them: 'S' and the pitch, 'X' for silence, 'W' and
// the length of a wait. Written into a pipe, which is async-signal-safe.
struct ToneCall {
  char kind;
  unsigned value;
  bool operator==(const ToneCall&) const = default;
};

void PrintTo(const ToneCall& call, std::ostream* out) { *out << call.kind << call.value; }

int recordDescriptor = -1;
volatile sig_atomic_t breakNoted;

void Record(char kind, unsigned value) {
  const ToneCall call{kind, value};
  (void)!write(recordDescriptor, &call, sizeof call);
}

// Sleeps to a deadline, as the system's wait does, so a handled signal cuts nothing short.
void WaitFor(unsigned milliseconds) {
  Record('W', milliseconds);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += static_cast<long>(milliseconds) * 1000000L;
  deadline.tv_sec += deadline.tv_nsec / 1000000000L;
  deadline.tv_nsec %= 1000000000L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

constexpr ToneOps kRecordingTones{[](unsigned hertz) { Record('S', hertz); }, [] { Record('X', 0); }, WaitFor};

// The child: in a process group of its own (so a stop signal really stops it), the signals opened
// for the tones as the alarm opens them, a first tone during which the parent sends the signal, a second tone, silence. The signal is
// ignored at the start or at its default action, set through the kernel's call: a parent may
// leave signals ignored (GNU make leaves 32 and 33 so), which the C library cannot reset.
[[noreturn]] void PlayTwoTones(int signal, bool ignoredAtStart) {
  setpgid(0, 0);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  const struct {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
  } start{ignoredAtStart ? SIG_IGN : SIG_DFL, 0, nullptr, 0};
  syscall(SYS_rt_sigaction, signal, &start, nullptr, sizeof start.mask);
  StartSignals([] { breakNoted = 1; });
  OpenSignalsBeforeWait(true);
  SetToneOps(&kRecordingTones);
  ToneStart(1000);
  ToneWait(150);
  ToneStart(400);
  ToneWait(50);
  ToneStop();
  _exit(breakNoted ? 255 : 0);
}

const std::vector<ToneCall> kFirstTone = {{'S', 1000}, {'W', 150}};
const std::vector<ToneCall> kSilence = {{'X', 0}};
const std::vector<ToneCall> kSecondTone = {{'S', 400}, {'W', 50}, {'X', 0}};

std::vector<ToneCall> Join(std::initializer_list<std::vector<ToneCall>> parts) {
  std::vector<ToneCall> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The calls recorded, until count of them are there, the pipe is closed, or for two seconds
// nothing came (a stopped child that never recorded its silence).
void ReadCalls(int descriptor, std::vector<ToneCall>& calls, std::size_t count) {
  ToneCall call;
  while (calls.size() < count) {
    pollfd ready{descriptor, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) return;
    const ssize_t got = read(descriptor, &call, sizeof call);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof call)) return;
    calls.push_back(call);
  }
}

// what the signal does to the run: ends it (speaker silenced first), stops it (silenced while
// stopped, the rest of the tone skipped, the next one sounds after SIGCONT), or nothing at all
// (the run goes on; a break request is only noted, and ends the run with 255 at its end)
enum class Outcome { kEnds, kStops, kGoesOn, kBreak };

// the signal's name, the signal, whether the process was started with it ignored, the outcome
struct SignalCase {
  std::string name;
  int signal;
  bool ignoredAtStart;
  Outcome outcome;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

std::vector<SignalCase> SignalCases() {
  std::vector<SignalCase> cases = {
      {"SIGTERM", SIGTERM, false, Outcome::kEnds},     {"SIGHUP", SIGHUP, false, Outcome::kEnds},
      {"SIGQUIT", SIGQUIT, false, Outcome::kEnds},     {"SIGUSR1", SIGUSR1, false, Outcome::kEnds},
      {"SIGUSR2", SIGUSR2, false, Outcome::kEnds},     {"SIGALRM", SIGALRM, false, Outcome::kEnds},
      {"SIGVTALRM", SIGVTALRM, false, Outcome::kEnds}, {"SIGPROF", SIGPROF, false, Outcome::kEnds},
      {"SIGXCPU", SIGXCPU, false, Outcome::kEnds},     {"SIGPOLL", SIGPOLL, false, Outcome::kEnds},
      {"SIGSTKFLT", SIGSTKFLT, false, Outcome::kEnds}, {"SIGPWR", SIGPWR, false, Outcome::kEnds},
      {"SIGSEGV", SIGSEGV, false, Outcome::kEnds},     {"SIGBUS", SIGBUS, false, Outcome::kEnds},
      {"SIGFPE", SIGFPE, false, Outcome::kEnds},       {"SIGILL", SIGILL, false, Outcome::kEnds},
      {"SIGTRAP", SIGTRAP, false, Outcome::kEnds},     {"SIGSYS", SIGSYS, false, Outcome::kEnds},
      {"SIGABRT", SIGABRT, false, Outcome::kEnds},     {"SIGRTMIN", SIGRTMIN, false, Outcome::kEnds},
      {"SIGRTMAX", SIGRTMAX, false, Outcome::kEnds},   {"SIGTSTP", SIGTSTP, false, Outcome::kStops},
      {"SIGTTIN", SIGTTIN, false, Outcome::kStops},    {"SIGTTOU", SIGTTOU, false, Outcome::kStops},
      {"SIGINT", SIGINT, false, Outcome::kBreak},      {"SIGPIPE", SIGPIPE, false, Outcome::kGoesOn},
      {"SIGCONT", SIGCONT, false, Outcome::kGoesOn},   {"SIGHUPUnderNohup", SIGHUP, true, Outcome::kGoesOn},
      {"SIGINTIgnoredAtStart", SIGINT, true, Outcome::kGoesOn},
  };
  cases.push_back({"SIGRTMINPlus1", SIGRTMIN + 1, false, Outcome::kEnds});
  cases.push_back({"SIGRTMAXMinus1", SIGRTMAX - 1, false, Outcome::kEnds});
  for (int signal = 32; signal < SIGRTMIN; ++signal)
    cases.push_back({"Signal" + std::to_string(signal), signal, false, Outcome::kEnds});
  return cases;
}

class SignalSpeakerTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalSpeakerTest, SilencesTheSpeakerBeforeTheToolEndsOrStops) {
  const SignalCase& c = GetParam();
  int calls[2];
  ASSERT_EQ(pipe(calls), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(calls[0]);
    recordDescriptor = calls[1];
    PlayTwoTones(c.signal, c.ignoredAtStart);
  }
  close(calls[1]);
  std::vector<ToneCall> recorded;
  ReadCalls(calls[0], recorded, kFirstTone.size());
  ASSERT_EQ(recorded, kFirstTone);
  kill(child, c.signal);
  int status = 0;
  if (c.outcome == Outcome::kStops) {
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "not stopped";
    ReadCalls(calls[0], recorded, kFirstTone.size() + kSilence.size());
    EXPECT_EQ(recorded, Join({kFirstTone, kSilence})) << "the speaker sounds while the tool is stopped";
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, WCONTINUED), child);
  }
  ReadCalls(calls[0], recorded, 100);
  close(calls[0]);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  switch (c.outcome) {
    case Outcome::kEnds:
      EXPECT_EQ(recorded, Join({kFirstTone, kSilence}));
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), c.signal);
      break;
    case Outcome::kStops:
      EXPECT_EQ(recorded, Join({kFirstTone, kSilence, kSecondTone}));
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
      break;
    case Outcome::kGoesOn:
    case Outcome::kBreak:
      EXPECT_EQ(recorded, Join({kFirstTone, kSecondTone}));
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), c.outcome == Outcome::kBreak ? 255 : 0);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalSpeakerTest, ::testing::ValuesIn(SignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& param) { return param.param.name; });

bool Handled(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// The handler a signal has now; the sanitizers put their own on the faults before the test runs.
void (*HandlerNow(int signal))(int) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler;
}

bool HeldNow(int signal) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// The steps of a run: the break handled and every other signal that ends or stops the tool held
// from the start (SIGPIPE for good), with no handler of its own; the faults get theirs, never held,
// before the terminal's modes change; the record write's hold costs nothing within the start's.
// Opened for a wait with tones, the give-back handlers come, once, and the held signals act; then
// the write's hold holds them again, faults never. Each check that fails is one bit of the
// child's exit code.
TEST(SignalStepsTest, HeldFromTheStartHandlersOnlyForAWait) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int failed = 0;
    const auto check = [&failed](int bit, bool holds) { failed |= holds ? 0 : 1 << bit; };
    const auto faultHandlerBefore = HandlerNow(SIGSEGV);
    StartSignals([] {});
    check(0, Handled(SIGINT) && !HeldNow(SIGINT));
    check(1, !Handled(SIGTERM) && !Handled(SIGTSTP) && !Handled(SIGCONT) && !Handled(SIGRTMIN));
    check(2, HeldNow(SIGTERM) && HeldNow(SIGTSTP) && HeldNow(SIGRTMIN) && HeldNow(SIGRTMAX) && HeldNow(SIGPIPE) &&
                 HeldNow(32));
    check(3, !HeldNow(SIGSEGV) && !HeldNow(SIGCONT) && HandlerNow(SIGSEGV) == faultHandlerBefore);
    GiveBackOnFaults();
    check(3, !HeldNow(SIGSEGV) && HandlerNow(SIGSEGV) != faultHandlerBefore && Handled(SIGABRT) && Handled(SIGBUS) &&
                 !Handled(SIGTERM));
    HoldSignals();
    ReleaseSignals();
    check(4, HeldNow(SIGTERM));
    OpenSignalsBeforeWait(true);
    check(5, Handled(SIGTERM) && Handled(SIGTSTP) && Handled(SIGCONT) && Handled(SIGSEGV) && Handled(SIGRTMAX));
    check(6, !HeldNow(SIGTERM) && !HeldNow(SIGRTMAX) && HeldNow(SIGPIPE));
    HoldSignals();
    check(7, HeldNow(SIGTERM) && HeldNow(SIGINT) && !HeldNow(SIGSEGV));
    ReleaseSignals();
    check(8, !HeldNow(SIGTERM) && !HeldNow(SIGINT));
    signal(SIGTERM, SIG_DFL);
    OpenSignalsBeforeWait(true);  // once only
    check(9, !Handled(SIGTERM));
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks, one bit each";
}

// Where the run has no terminal and sounds no tone, a wait lets the held signals in with no handler,
// faults' included (nothing to give back); a signal held from the start acts at the end, by its
// default action.
TEST(SignalStepsTest, WithoutATerminalNoHandlersAndTheHeldActAtTheEnd) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const auto faultHandlerBefore = HandlerNow(SIGSEGV);
    StartSignals([] {});
    OpenSignalsBeforeWait();
    _exit(Handled(SIGTERM) || HandlerNow(SIGSEGV) != faultHandlerBefore || HeldNow(SIGTERM) || !HeldNow(SIGPIPE) ? 1
                                                                                                           : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const pid_t ending = fork();
  ASSERT_GE(ending, 0);
  if (ending == 0) {
    StartSignals([] {});
    kill(getpid(), SIGTERM);
    kill(getpid(), SIGPIPE);
    if (!HeldNow(SIGTERM)) _exit(2);
    EndSignalHold();
    _exit(3);  // not reached: the held SIGTERM ends the process here, SIGPIPE stays held
  }
  ASSERT_EQ(waitpid(ending, &status, 0), ending);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
