// End to end: tools at once, other programs' locks, signals during the wait, and hostile files and surroundings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_board.h"
#include "testing/screencheck.h"

namespace {

using hostboard::Board;
using hostboard::Bytes;
using hostboard::Record;
using hostboard::Report;

constexpr int kLockWaitMs = 10000;  // the tools' documented bound

// A classic POSIX record lock held by another process, as another Linux program would hold it.
// (Held by the test process itself, any file it opens and closes would give the lock up.)
class HeldPosixLock {
 public:
  HeldPosixLock(const std::string& path, short type, off_t start, off_t length) {
    int ready[2], release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    holder_ = fork();
    if (holder_ == 0) {
      // Only its own two pipe ends: another holder's release must reach that holder alone.
      for (int descriptor = 3; descriptor < 1024; ++descriptor)
        if (descriptor != ready[1] && descriptor != release[0]) close(descriptor);
      struct flock lock {};
      lock.l_type = type;
      lock.l_whence = SEEK_SET;
      lock.l_start = start;
      lock.l_len = length;
      const int descriptor = open(path.c_str(), O_RDWR);
      const char locked = descriptor >= 0 && fcntl(descriptor, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &locked, 1) != 1) _exit(1);
      char byte;
      while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char locked = 'n';
    while (read(ready[0], &locked, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
    locked_ = locked == 'y';
  }
  ~HeldPosixLock() { Release(); }
  bool Locked() const { return locked_; }
  void Release() {
    if (holder_ <= 0) return;
    close(release_);
    waitpid(holder_, nullptr, 0);
    holder_ = -1;
  }

 private:
  pid_t holder_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Whether /proc/locks shows a request that waits for a lock on the file.
bool SomeoneWaitsFor(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

// All twelve tools started at once on one board, round after round, each storing a value that
// differs from the round before: every one of the changes is in the files at the end of its round.
TEST(RecordLocks, ToolsRunAtOnceLoseNoChange) {
  constexpr int kRounds = 60;
  Board board;
  Bytes node = board.node;
  Bytes system = board.system;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ptyscreen::PtyOptions> programs;
    std::vector<std::string> words;
    for (const hostboard::ToolByte& tool : hostboard::kToolBytes) {
      words.push_back(std::string(tool.name) == "SWLOWSPD" ? std::to_string(1200 + round) : round % 2 ? "OFF" : "ON");
      programs.push_back(hostboard::Options(board, tool.name, words.back()));
    }
    const std::vector<ptyscreen::PtyRun> runs = ptyscreen::RunAtOnce(std::move(programs));
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].exitCode, 0) << hostboard::kToolBytes[i].name << ": " << ptyscreen::DescribeRun(runs[i]);
      node = hostboard::Changed(node, Record::kNode, hostboard::kToolBytes[i].name, words[i]);
      system = hostboard::Changed(system, Record::kSystem, hostboard::kToolBytes[i].name, words[i]);
    }
    const Bytes nodeNow = testkit::ReadFileBytes(board.NodeFile());
    const Bytes systemNow = testkit::ReadFileBytes(board.SystemFile());
    for (const hostboard::ToolByte& tool : hostboard::kToolBytes) {
      const Bytes& expected = tool.record == Record::kNode ? node : system;
      const Bytes& actual = tool.record == Record::kNode ? nodeNow : systemNow;
      if (actual.size() != expected.size() || actual[tool.offset] != expected[tool.offset]) ++lost;
    }
    ASSERT_EQ(nodeNow.size(), node.size());
    ASSERT_EQ(systemNow.size(), system.size());
    node = nodeNow;  // a lost change is counted once, not again in every later round
    system = systemNow;
  }
  EXPECT_EQ(lost, 0) << "changes lost of " << kRounds * 12;
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()).size(), board.node.size());
}

// Columns: what another program holds, the tool run with ON (SWLOWSPD 9600), the file locked,
// the lock's type, first byte and length (0: to the end of the file and beyond), whether the tool
// must wait for it. Where it must, it sleeps until the lock goes and then makes its change.
struct HeldLockCase {
  const char* title;
  const char* tool;
  Record file;
  short type;
  off_t start;
  off_t length;
  bool waits;
};
const HeldLockCase kHeldLocks[] = {
    {"a write lock on record 0", "SWCOLR", Record::kNode, F_WRLCK, 0, 512, true},
    {"a read lock on one byte of record 0", "SWHCOPY", Record::kNode, F_RDLCK, 4, 1, true},
    {"a write lock on the whole node file", "SWLOWSPD", Record::kNode, F_WRLCK, 0, 0, true},
    {"a write lock on the node record a system-record tool reads", "SWDOORPW", Record::kNode, F_WRLCK, 0, 512, true},
    {"a write lock on the whole system file", "SWGFX", Record::kSystem, F_WRLCK, 0, 0, true},
    {"a read lock on the node record, shared with a system-record tool", "SWDOORPW", Record::kNode, F_RDLCK, 0, 512,
     false},
    {"a write lock on record 1 only", "SWCOLR", Record::kNode, F_WRLCK, 512, 512, false},
    {"a lock far past the end, as an emulator keeps a share mode", "SWCOLR", Record::kNode, F_WRLCK, 0x7FFFFFFF00, 16,
     false},
};

TEST(RecordLocks, ToolsRespectOtherProgramsLocks) {
  Board board;
  for (const HeldLockCase& c : kHeldLocks) {
    SCOPED_TRACE(c.title);
    board.Write();
    const std::string word = std::string(c.tool) == "SWLOWSPD" ? "9600" : "ON";
    const std::string lockedFile = board.File(c.file);
    HeldPosixLock held(lockedFile, c.type, c.start, c.length);
    ASSERT_TRUE(held.Locked());
    ptyscreen::PtyOptions options = hostboard::Options(board, c.tool, word);
    options.timeoutMs = kLockWaitMs * 2;
    ptyscreen::RunningProgram tool = ptyscreen::StartProgram(options);
    if (c.waits) {
      EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(lockedFile); }, kLockWaitMs / 2)) << "the tool did not wait";
      EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
      EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), board.system);
      held.Release();
    }
    const ptyscreen::PtyRun run = ptyscreen::FinishProgram(tool);
    EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), hostboard::After(board, Record::kNode, c.tool, word));
    EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), hostboard::After(board, Record::kSystem, c.tool, word));
  }
}

// The run, its record locked by another program until the run has begun to wait for it.
ptyscreen::PtyRun RunThroughALockWait(const std::string& lockedFile, const ptyscreen::PtyOptions& options) {
  HeldPosixLock held(lockedFile, F_WRLCK, 0, 0);
  EXPECT_TRUE(held.Locked());
  ptyscreen::RunningProgram tool = ptyscreen::StartProgram(options);
  EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(lockedFile); }, kLockWaitMs / 2)) << "the tool did not wait";
  held.Release();
  return ptyscreen::FinishProgram(tool);
}

// A wait for the lock lets the held signals in; the record's write is still held against them,
// and they are let in again after it. A signal at the entry of each call from the wait's end to
// the run's exit ends the run: up to the record's read with the record as it was; after it (the
// checks before the write included) once the whole record is written.
TEST(RecordLocks, ASignalAfterALockWaitLeavesNoTornRecord) {
  Board board;
  // Columns: tool, word; one tool of each record.
  const struct {
    const char* tool;
    const char* word;
  } cases[] = {{"SWLOWSPD", "19200"}, {"SWDOORPW", "ON"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    const Record record = hostboard::ToolByteOf(c.tool).record;
    const std::string lockedFile = board.File(record);
    const std::string tracePath = board.Root() + ".trace";
    const ptyscreen::PtyRun clean =
        RunThroughALockWait(lockedFile, hostboard::TracedOptions(board, c.tool, c.word, {"-y", "-o", tracePath}));
    ASSERT_EQ(clean.exitCode, 0) << ptyscreen::DescribeRun(clean);
    board.Write();
    const std::vector<hostboard::TraceEntry> trace = hostboard::ReadTrace(tracePath);
    std::size_t waited = 0, read = 0, write = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].line.find("F_OFD_SETLKW") != std::string::npos && write == 0) waited = i;
      if (trace[i].name == "pread64" && trace[i].line.find(lockedFile) != std::string::npos && waited > 0) read = i;
      if (trace[i].name == "pwrite64") write = i;
    }
    ASSERT_TRUE(waited > 0 && waited < read && read < write) << "no wait, read and write in the trace";
    ASSERT_EQ(trace.back().name, "exit_group");
    const Bytes newRecord = hostboard::After(board, record, c.tool, c.word);
    for (std::size_t i = waited + 1; i + 1 < trace.size(); ++i) {
      if (hostboard::IsMemoryCall(trace[i].name)) continue;
      const std::string injection =
          "inject=" + trace[i].name + ":signal=SIGTERM:when=" + std::to_string(trace[i].occurrence);
      SCOPED_TRACE(injection + " at " + trace[i].line);
      ptyscreen::PtyOptions options = hostboard::TracedOptions(board, c.tool, c.word, {"-o", "/dev/null", "-e", injection});
      options.timeoutMs = kLockWaitMs;
      const ptyscreen::PtyRun run = RunThroughALockWait(lockedFile, options);
      EXPECT_EQ(run.termSignal, SIGTERM) << ptyscreen::DescribeRun(run);
      testkit::ExpectSameBytes(testkit::ReadFileBytes(lockedFile), i > read ? newRecord : board.Contents(record),
                               i > read ? "the record written whole" : "the record as it was");
      board.Write();
    }
  }
}

// A lock that is never given up: after the bound the tool ends with error 33 at the wait's own
// location, and nothing is written. The waits run side by side; the read lock on the node file
// keeps the node-record tools out but lets the system-record tools read the node record. The
// tests' shorter bound (SWTOOLS_TEST_LOCK_BOUND_MS) shortens the wait, and the line says so; one
// that is longer, or no number, leaves the bound as it is.
TEST(RecordLocks, ALockNeverGivenUpEndsWithError33) {
  Board board;
  HeldPosixLock node(board.NodeFile(), F_RDLCK, 0, 0);
  HeldPosixLock system(board.SystemFile(), F_WRLCK, 0, 0);
  ASSERT_TRUE(node.Locked());
  ASSERT_TRUE(system.Locked());
  // Columns: tool, the report's location, the tests' bound set (none where empty), the wait
  // expected, how the line names it; in the order the waits end.
  const struct {
    const char* tool;
    int location;
    const char* testBound;
    int waitMs;
    const char* named;
  } cases[] = {{"SWBUZZ", 0x70, "1500", 1500, "for 1500 milliseconds;"},
               {"SWGFX", 0x80, "2000", 2000, "for 2 seconds;"},
               {"SWNEWF", 0x70, "", kLockWaitMs, "for 10 seconds;"},
               {"SWINITCK", 0x80, "", kLockWaitMs, "for 10 seconds;"},
               {"SWCOLR", 0x70, "60000", kLockWaitMs, "for 10 seconds;"},
               {"SWDOORPW", 0x80, "2s", kLockWaitMs, "for 10 seconds;"}};
  std::vector<ptyscreen::RunningProgram> running;
  const long long start = testkit::NowMs();
  for (const auto& c : cases) {
    ptyscreen::PtyOptions options = hostboard::Options(board, c.tool, "ON");
    if (*c.testBound) options.environment.push_back(std::string("SWTOOLS_TEST_LOCK_BOUND_MS=") + c.testBound);
    options.timeoutMs = kLockWaitMs * 3;
    running.push_back(ptyscreen::StartProgram(options));
  }
  for (std::size_t i = 0; i < running.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.tool) + " with the tests' bound '" + c.testBound + "'");
    const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running[i]);
    const long long waited = testkit::NowMs() - start;
    EXPECT_EQ(run.exitCode, 33) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.stdoutBytes, Report(33, c.location));
    EXPECT_NE(run.stderrBytes.find(std::string("stayed locked by another program ") + c.named), std::string::npos)
        << run.stderrBytes;
    // The bound, not a figure of speed: the wait neither ends early nor runs far past it.
    EXPECT_GE(waited, c.waitMs * 95 / 100);
    EXPECT_LE(waited, c.waitMs * 3 / 2);
  }
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
  EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), board.system);
}

// On a terminal, during the wait for a lock that is never given up: Ctrl-C ends the run at once
// as a break does, also where it came just before the wait began (strace holds the run at the
// lock's check of the file meanwhile); SIGTERM ends it by that signal with the terminal's modes
// given back, and so does a SIGALRM that another program sends, which is no end of the wait's
// time. Nothing is written, and none waits for the bound (the run would be killed first).
TEST(RecordLocks, BreakAndTerminateEndTheWait) {
  Board board;
  // The call right before the lock is first tried, at whose end strace holds the run.
  hostboard::TraceEntry beforeLock{"", 0, ""};
  const std::vector<hostboard::TraceEntry> trace = hostboard::TraceCleanRun(board, "SWBUZZ", "ON");
  for (std::size_t i = 1; i < trace.size() && beforeLock.occurrence == 0; ++i)
    if (trace[i].line.find("F_OFD_SETLK") != std::string::npos) beforeLock = trace[i - 1];
  ASSERT_GT(beforeLock.occurrence, 0);
  // Columns: what comes, typed bytes, signal, whether the run is held before the wait.
  const struct {
    const char* title;
    const char* typed;
    int signal;
    bool beforeTheWait;
  } cases[] = {{"Ctrl-C", "\x03", 0, false},
               {"Ctrl-C before the wait", "\x03", 0, true},
               {"SIGTERM", "", SIGTERM, false},
               {"SIGALRM from another program", "", SIGALRM, false}};
  HeldPosixLock held(board.NodeFile(), F_WRLCK, 0, 512);
  ASSERT_TRUE(held.Locked());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ptyscreen::PtyOptions options = screencheck::ToolOptions(
        "SWBUZZ", {"ON"}, screencheck::ToolEnvironment({"SFPATH=" + board.NodeDirectory()}), hostboard::Home(board));
    if (c.beforeTheWait) {
      options.argv = testkit::Tracer();
      options.argv.insert(options.argv.end(), {"-o", "/dev/null", "-e",
                                               "inject=" + beforeLock.name + ":delay_exit=1000000:when=" +
                                                   std::to_string(beforeLock.occurrence),
                                               hostboard::ToolPath("SWBUZZ"), "ON"});
      options.program = options.argv.front();
    }
    options.captureStdout = true;
    options.timeoutMs = kLockWaitMs / 2;
    ptyscreen::PtyTrigger trigger;
    trigger.afterBytes = 1;
    trigger.delayMs = 300;
    trigger.type = c.typed;
    trigger.signal = c.signal;
    options.triggers = {trigger};
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    ASSERT_FALSE(run.timedOut) << "the wait went on";
    if (c.signal == 0) {
      screencheck::ExpectExit(run, 255);
      EXPECT_EQ(ptyscreen::RowText(run, 6), "^C") << ptyscreen::DescribeRun(run);
    } else {
      screencheck::ExpectEndedBySignal(run, c.signal);
    }
    EXPECT_EQ(run.stdoutBytes, "");
    screencheck::ExpectModesGivenBack(run);
    EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
  }
}

// A run of the tool with ON on a terminal, Ctrl-C typed delayMs after it first drew; killed at
// half the bound, long before a wait that Ctrl-C did not end would be over.
ptyscreen::PtyOptions CtrlCTypedAfter(const Board& board, const char* tool, int delayMs) {
  ptyscreen::PtyOptions options = screencheck::ToolOptions(
      tool, {"ON"}, screencheck::ToolEnvironment({"SFPATH=" + board.NodeDirectory()}), hostboard::Home(board));
  options.timeoutMs = kLockWaitMs / 2;
  ptyscreen::PtyTrigger breakIn;
  breakIn.afterBytes = 1;
  breakIn.delayMs = delayMs;
  breakIn.type = "\x03";
  options.triggers = {breakIn};
  return options;
}

// A Ctrl-C ends the very call that waits for the lock: the kernel does not restart it after the
// break's handler (strace would show the wait entered once more after the signal), so the wait
// ends at once and not only when something else wakes it.
TEST(RecordLocks, ABreakEndsTheWaitingCallItself) {
  Board board;
  HeldPosixLock held(board.NodeFile(), F_WRLCK, 0, 512);
  ASSERT_TRUE(held.Locked());
  const std::string tracePath = board.Root() + ".trace";
  ptyscreen::PtyOptions options = CtrlCTypedAfter(board, "SWBUZZ", 300);
  options.argv = testkit::Tracer();
  options.argv.insert(options.argv.end(), {"-o", tracePath, hostboard::ToolPath("SWBUZZ"), "ON"});
  options.program = options.argv.front();
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  screencheck::ExpectExit(run, 255);
  std::vector<std::string> lines;
  {
    std::ifstream trace(tracePath);
    for (std::string line; std::getline(trace, line);) lines.push_back(line);
  }
  std::remove(tracePath.c_str());
  std::size_t waits = 0, waitsAfterTheBreak = 0;
  bool broken = false;
  for (const std::string& line : lines) {
    broken = broken || line.rfind("--- SIGINT", 0) == 0;
    if (line.find("F_OFD_SETLKW") != std::string::npos) ++(broken ? waitsAfterTheBreak : waits);
  }
  EXPECT_TRUE(broken) << "no break in the trace";
  EXPECT_EQ(waits, 1u);
  EXPECT_EQ(waitsAfterTheBreak, 0u) << "the wait was entered again after the break";
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
}

// A break or the end of the bound that comes after the wait has looked for them but before its
// call sleeps in the kernel still ends the wait at once: the timer goes on firing every moment
// after either. gdb holds the tool at the entry of its waiting call (fcntl with F_OFD_SETLKW, 38)
// and delivers a SIGINT there, or lets the bound (the tests' 300 ms) run out there; a wait that
// slept on would be killed at half the real bound.
TEST(RecordLocks, ABreakOrTheBoundJustBeforeTheWaitsCallStillEndsIt) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "the breakpoint's condition reads the x86-64 argument register";
#endif
  if (access("/usr/bin/gdb", X_OK) != 0) GTEST_SKIP() << "gdb is not installed";
  // Columns: what comes, the tests' bound (none where empty), gdb's commands at the call, the
  // exit code, the report on standard output.
  const struct {
    const char* title;
    const char* testBound;
    std::vector<std::string> atTheCall;
    int exitCode;
    std::string report;
  } cases[] = {{"a break", "", {"signal SIGINT"}, 255, ""},
               {"the end of the bound", "300", {"shell sleep 0.6", "continue"}, 33, Report(33, 0x70)}};
  Board board;
  HeldPosixLock held(board.NodeFile(), F_WRLCK, 0, 512);
  ASSERT_TRUE(held.Locked());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ptyscreen::PtyOptions options = hostboard::Options(board, "SWBUZZ", "ON");
    if (*c.testBound) options.environment.push_back(std::string("SWTOOLS_TEST_LOCK_BOUND_MS=") + c.testBound);
    std::vector<std::string> argv = {"/usr/bin/gdb", "-q", "-batch", "-nx"};
    std::vector<std::string> commands = {"set startup-with-shell off", "set breakpoint pending on",
                                         "handle SIGALRM nostop noprint pass", "handle SIGINT nostop noprint pass",
                                         "break fcntl64 if $rsi == 38", "run", "delete"};
    commands.insert(commands.end(), c.atTheCall.begin(), c.atTheCall.end());
    commands.push_back("quit $_exitcode");
    for (const std::string& command : commands) argv.insert(argv.end(), {"-ex", command});
    argv.insert(argv.end(), {"--args", hostboard::ToolPath("SWBUZZ"), "ON"});
    options.argv = argv;
    options.timeoutMs = kLockWaitMs / 2;
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    if (run.stdoutBytes.find("Breakpoint 1, ") == std::string::npos)
      GTEST_SKIP() << "gdb could not hold the tool at its waiting call: " << ptyscreen::DescribeRun(run);
    EXPECT_FALSE(run.timedOut) << "the wait slept on";
    EXPECT_EQ(run.exitCode, c.exitCode) << ptyscreen::DescribeRun(run);
    if (!c.report.empty()) {
      EXPECT_NE(run.stdoutBytes.find(c.report), std::string::npos) << run.stdoutBytes;
    }
    EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
  }
}

// The bound is each file's: a system-record tool that waits for the node record and then for the
// system record may wait up to the bound at each, longer in all than one bound, and still writes.
// (The tests' bound of 1.5 s stands for the 10 s.)
TEST(RecordLocks, EachOfTheTwoFilesIsWaitedForUpToTheBound) {
  constexpr int kBoundMs = 1500, kHeldMs = 1000;
  Board board;
  auto system = std::make_unique<HeldPosixLock>(board.SystemFile(), F_WRLCK, 0, 0);
  auto node = std::make_unique<HeldPosixLock>(board.NodeFile(), F_WRLCK, 0, 0);
  ASSERT_TRUE(system->Locked());
  ASSERT_TRUE(node->Locked());
  ptyscreen::PtyOptions options = hostboard::Options(board, "SWDOORPW", "ON");
  options.environment.push_back("SWTOOLS_TEST_LOCK_BOUND_MS=" + std::to_string(kBoundMs));
  const long long start = testkit::NowMs();
  ptyscreen::RunningProgram tool = ptyscreen::StartProgram(options);
  // Each held a little less than the bound after the tool began to wait for it.
  for (const auto& lock : {std::pair{&node, board.NodeFile()}, std::pair{&system, board.SystemFile()}}) {
    const std::string& file = lock.second;
    EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(file); }, kBoundMs)) << "no wait at " << file;
    std::this_thread::sleep_for(std::chrono::milliseconds(kHeldMs));
    (*lock.first)->Release();
  }
  const ptyscreen::PtyRun run = ptyscreen::FinishProgram(tool);
  EXPECT_GT(testkit::NowMs() - start, kBoundMs) << "the two waits took no longer than one bound";
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), hostboard::After(board, Record::kSystem, "SWDOORPW", "ON"));
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
}

// A system-record tool waits twice, for the node record and then for the system record; a Ctrl-C
// in the second wait ends the run as a break, and nothing is written.
TEST(RecordLocks, CtrlCInTheSecondOfTwoWaitsEndsTheRun) {
  Board board;
  HeldPosixLock system(board.SystemFile(), F_WRLCK, 0, 0);
  ASSERT_TRUE(system.Locked());
  auto node = std::make_unique<HeldPosixLock>(board.NodeFile(), F_WRLCK, 0, 512);
  ASSERT_TRUE(node->Locked());
  std::thread release([&] {
    EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(board.NodeFile()); }, kLockWaitMs / 2)) << "no wait at the node file";
    node->Release();
    EXPECT_TRUE(WaitUntil([&] { return SomeoneWaitsFor(board.SystemFile()); }, kLockWaitMs / 2)) << "no wait at the system file";
  });
  ptyscreen::PtyOptions options = CtrlCTypedAfter(board, "SWDOORPW", 1500);
  options.captureStdout = true;
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  release.join();
  ASSERT_FALSE(run.timedOut) << "the wait went on";
  screencheck::ExpectExit(run, 255);
  EXPECT_EQ(ptyscreen::RowText(run, 6), "^C") << ptyscreen::DescribeRun(run);
  EXPECT_EQ(run.stdoutBytes, "");
  screencheck::ExpectModesGivenBack(run);
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), board.node);
  EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), board.system);
}

// A flush that fails is a failed write: the report and its code, and no status report on the
// screen, since the disk may not hold the change.
TEST(HostSafety, AFailedFlushShowsNoStatusReport) {
  Board board;
  ptyscreen::PtyOptions options = screencheck::ToolOptions(
      "SWCOLR", {"ON"}, screencheck::ToolEnvironment({"SFPATH=" + board.NodeDirectory()}), hostboard::Home(board));
  options.argv = testkit::Tracer();
  options.argv.insert(options.argv.end(), {"-o", "/dev/null", "-e", "inject=fdatasync:error=EIO", hostboard::ToolPath("SWCOLR"), "ON"});
  options.program = options.argv.front();
  options.captureStdout = true;
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  screencheck::ExpectExit(run, 160);
  EXPECT_EQ(run.stdoutBytes, Report(160, 0x30));
  EXPECT_EQ(ptyscreen::ScreenText(run).find("Status Report"), std::string::npos) << ptyscreen::DescribeRun(run);
  EXPECT_NE(ptyscreen::RowText(run, 1), "") << "no title box";
}

// The hostile cases: a run in surroundings a board file should never meet.
struct Scene {
  Board& board;
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  std::function<void()> inWindow;  // done between the read of record 0 and its rewrite
  Record windowFile = Record::kNode;
  std::string skip;                // why the case cannot run here
  std::function<void()> cleanUp;
};

std::string Shell(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    if (pclose(pipe) != 0) output.clear();
  }
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

void Truncate(const std::string& path, std::size_t length) {
  Bytes bytes = testkit::ReadFileBytes(path);
  bytes.resize(length);
  testkit::WriteFileBytes(path, bytes);
}

// Another file in the place of the one read: a copy, written beside it and renamed over it.
void Replace(const std::string& path) {
  testkit::WriteFileBytes(path + ".new", testkit::ReadFileBytes(path));
  std::rename((path + ".new").c_str(), path.c_str());
}

// One byte written in place by a program that takes no lock, as a board in a DOS emulator does.
void PokeByte(const std::string& path, off_t offset, uint8_t value) {
  const int descriptor = open(path.c_str(), O_WRONLY);
  ASSERT_GE(descriptor, 0) << path;
  ASSERT_EQ(pwrite(descriptor, &value, 1, offset), 1);
  close(descriptor);
}

void Link(const std::string& target, const std::string& path) {
  std::remove(path.c_str());
  std::filesystem::create_symlink(target, path);
}

// Columns: title, tool and word, what the case changes, exit code, standard output ("" also where
// it is closed), what standard error says of a refused file (nullptr: not looked at). A run that
// ends 0 made its change; any other leaves every file as it stood.
struct HostileCase {
  const char* title;
  const char* tool;
  const char* word;
  std::function<void(Scene&)> arrange;
  int exitCode;
  std::string report;
  const char* refusal = nullptr;
};
const char* const kNotRegular = "not a regular file";
const char* const kReadOnly = geteuid() == 0 ? "read-only, nobody may write to it" : "Permission denied";
const HostileCase kHostileCases[] = {
    {"closed descriptors and a node file of 100 bytes", "SWCOLR", "ON",
     [](Scene& s) {
       s.options.closeStandardDescriptors = true;
       Truncate(s.board.NodeFile(), 100);
     },
     100, ""},
    {"closed descriptors and a full disk at the write", "SWCOLR", "ON",
     [](Scene& s) {
       s.options = hostboard::TracedOptions(s.board, "SWCOLR", "ON", {"-o", "/dev/null", "-e", "inject=pwrite64:error=ENOSPC"});
       s.options.closeStandardDescriptors = true;
     },
     101, ""},
    {"closed descriptors and a file size limit at the tool's byte", "SWCOLR", "ON",
     [](Scene& s) {
       s.options.closeStandardDescriptors = true;
       s.options.fileSizeLimit = 4;
     },
     101, ""},
    {"a file size limit inside record 0, past the byte written", "SWCOLR", "ON",
     [](Scene& s) { s.options.fileSizeLimit = 100; }, 0, ""},
    {"a file size limit past the speed's two bytes", "SWLOWSPD", "9600",
     [](Scene& s) { s.options.fileSizeLimit = 10; }, 0, ""},
    {"no statx, as in a sandbox that refuses it (EPERM): the check falls back to fstat", "SWDOORPW", "ON",
     [](Scene& s) {
       s.options = hostboard::TracedOptions(s.board, "SWDOORPW", "ON", {"-o", "/dev/null", "-e", "inject=statx:error=EPERM"});
     },
     0, ""},
    {"standard output on a file past the size limit", "SWCOLR", "ON",
     [](Scene& s) {
       Truncate(s.board.NodeFile(), 100);
       s.options.stdoutFile = hostboard::Home(s.board) + "/cron.log";
       testkit::WriteFileBytes(s.options.stdoutFile, Bytes(1000, 'x'));
       s.options.fileSizeLimit = 600;
     },
     100, ""},
    {"a file size limit inside the number", "SWLOWSPD", "19200",
     [](Scene& s) {
       testkit::WriteFileBytes(s.board.NodeFile(), hostboard::After(s.board, Record::kNode, "SWLOWSPD", "9600"));
       s.options.fileSizeLimit = 9;
     },
     101, Report(101, 0x30)},
    {"a file size limit at the node record's end", "SWCOLR", "ON", [](Scene& s) { s.options.fileSizeLimit = 512; }, 0,
     ""},
    {"a file size limit at the system record's end", "SWDOORPW", "ON",
     [](Scene& s) { s.options.fileSizeLimit = 256; }, 0, ""},
    {"a file size limit at the system-record tool's byte", "SWDOORPW", "ON",
     [](Scene& s) { s.options.fileSizeLimit = 168; }, 101, Report(101, 0x50)},
    {"a file size limit just past the system-record tool's byte", "SWDOORPW", "ON",
     [](Scene& s) { s.options.fileSizeLimit = 169; }, 0, ""},
    {"a read-only node file, root included", "SWCOLR", "ON",
     [](Scene& s) { chmod(s.board.NodeFile().c_str(), 0444); }, 255, "", kReadOnly},
    {"a read-only node file read by a system-record tool", "SWFORCED", "ON",
     [](Scene& s) { chmod(s.board.NodeFile().c_str(), 0444); }, 255, "", kReadOnly},
    {"a read-only system file, root included", "SWDOORPW", "ON",
     [](Scene& s) { chmod(s.board.SystemFile().c_str(), 0400); }, 255, "", kReadOnly},
    {"a node file that is /dev/null", "SWCOLR", "ON", [](Scene& s) { Link("/dev/null", s.board.NodeFile()); }, 255, "", kNotRegular},
    {"a system file that is /dev/zero", "SWDOORPW", "ON",
     [](Scene& s) { Link("/dev/zero", s.board.SystemFile()); }, 255, "", kNotRegular},
    {"a node file that is a pipe", "SWLOCK", "ON",
     [](Scene& s) {
       std::remove(s.board.NodeFile().c_str());
       mkfifo(s.board.NodeFile().c_str(), 0644);
     },
     255, "", kNotRegular},
    {"a system file that is a block device", "SWGFX", "ON",
     [](Scene& s) {
       const std::string backing = s.board.Root() + "/disk.img";
       testkit::WriteFileBytes(backing, Bytes(65536, 0x5A));
       const std::string device = geteuid() == 0 ? Shell("losetup --find --show '" + backing + "' 2>/dev/null") : "";
       if (device.empty()) {
         s.skip = "no loop device (needs root and losetup)";
         return;
       }
       Link(device, s.board.SystemFile());
       s.cleanUp = [device] { Shell("losetup -d '" + device + "'"); };
     },
     255, "", kNotRegular},
    {"a node file reached through a symbolic link", "SWNMS", "ON",
     [](Scene& s) {
       s.board.MakeDirectory("shared");
       const std::string real = s.board.Root() + "/shared/sfnode.dat";
       std::rename(s.board.NodeFile().c_str(), real.c_str());
       Link(real, s.board.NodeFile());
     },
     0, ""},
    {"a link named SFNODE.DAT to a file of another name", "SWCOLR", "ON",
     [](Scene& s) {
       const std::string other = s.board.Root() + "/passwd";
       testkit::WriteFileBytes(other, s.board.node);
       Link(other, s.board.NodeFile());
     },
     255, "", "the file reached has another name"},
    {"a node file cut short before the rewrite", "SWCOLR", "ON",
     [](Scene& s) { s.inWindow = [&board = s.board] { Truncate(board.NodeFile(), 100); }; }, 32, Report(32, 0x30)},
    {"a node file replaced before the rewrite", "SWLOWSPD", "9600",
     [](Scene& s) { s.inWindow = [&board = s.board] { Replace(board.NodeFile()); }; }, 32, Report(32, 0x30)},
    {"a writer without a lock changes another byte while a switch tool is in its window", "SWHCOPY", "ON",
     [](Scene& s) { s.inWindow = [&board = s.board] { PokeByte(board.NodeFile(), 4, 7); }; }, 0, ""},
    {"a writer without a lock changes another byte while SWLOWSPD is in its window", "SWLOWSPD", "9600",
     [](Scene& s) { s.inWindow = [&board = s.board] { PokeByte(board.NodeFile(), 10, 7); }; }, 0, ""},
    {"a writer without a lock changes another byte while a system-record tool is in its window", "SWFORCED", "ON",
     [](Scene& s) {
       s.windowFile = Record::kSystem;
       s.inWindow = [&board = s.board] { PokeByte(board.SystemFile(), 168, 7); };
     },
     0, ""},
    {"a node file replaced while SWSHOW reads it", "SWSHOW", "",
     [](Scene& s) { s.inWindow = [&board = s.board] { Replace(board.NodeFile()); }; }, 32, Report(32, 0x20)},
    {"a system file replaced while SWSHOW reads it", "SWSHOW", "",
     [](Scene& s) {
       s.windowFile = Record::kSystem;
       s.inWindow = [&board = s.board] { Replace(board.SystemFile()); };
     },
     32, Report(32, 0x40)},
    {"a system file replaced before the rewrite", "SWDOORPW", "ON",
     [](Scene& s) {
       s.windowFile = Record::kSystem;
       s.inWindow = [&board = s.board] { Replace(board.SystemFile()); };
     },
     32, Report(32, 0x50)},
};

// Every regular file below the board's root with its bytes; symbolic links are followed by
// their targets' own entries.
std::map<std::string, Bytes> Snapshot(const Board& board) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board.Root()))
    if (entry.is_regular_file() && !entry.is_symlink()) files[entry.path()] = testkit::ReadFileBytes(entry.path());
  return files;
}

// Starts the run held right after its read of record 0 (strace delays the read's return), does the
// case's change as soon as the file has been read, and notes the files as the change left them.
ptyscreen::PtyRun RunWithWindow(Scene& scene, const char* tool, const char* word, std::map<std::string, Bytes>* files) {
  const std::string target = scene.board.File(scene.windowFile);
  const int read = hostboard::RecordReadOccurrence(scene.board, tool, word, target);
  EXPECT_GT(read, 0);
  const int watcher = inotify_init1(IN_CLOEXEC);
  inotify_add_watch(watcher, target.c_str(), IN_ACCESS);
  ptyscreen::PtyOptions options = hostboard::TracedOptions(
      scene.board, tool, word, {"-o", "/dev/null", "-e", "inject=pread64:delay_exit=1000000:when=" + std::to_string(read)});
  ptyscreen::RunningProgram running = ptyscreen::StartProgram(options);
  pollfd event{watcher, POLLIN, 0};
  EXPECT_EQ(poll(&event, 1, 5000), 1) << "the record was never read";
  close(watcher);
  scene.inWindow();
  *files = Snapshot(scene.board);
  return ptyscreen::FinishProgram(running);
}

TEST(HostSafety, HostileFilesAndSurroundings) {
  for (const HostileCase& c : kHostileCases) {
    SCOPED_TRACE(c.title);
    Board board;
    Scene scene{board, hostboard::Options(board, c.tool, c.word), nullptr, Record::kNode, "", nullptr};
    c.arrange(scene);
    if (!scene.skip.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.title, scene.skip.c_str());
      continue;
    }
    std::map<std::string, Bytes> expected = Snapshot(board);
    ptyscreen::PtyRun run;
    if (scene.inWindow) {
      run = RunWithWindow(scene, c.tool, c.word, &expected);
    } else {
      run = ptyscreen::RunOnPty(scene.options);
    }
    if (scene.cleanUp) scene.cleanUp();
    EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.stdoutBytes, c.report);
    if (c.refusal) {
      EXPECT_NE(run.stderrBytes.find(c.refusal), std::string::npos) << run.stderrBytes;
    }
    if (run.exitCode == 0) {
      const Record record = hostboard::ToolByteOf(c.tool).record;
      const std::string changed = std::filesystem::canonical(board.File(record));
      expected[changed] = hostboard::Changed(expected[changed], record, c.tool, c.word);
    }
    EXPECT_EQ(Snapshot(board), expected);
  }
}

}  // namespace
