// End to end under strace: a fault in every host-file call of a run, and a signal at the entry of every call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "tests/host_board.h"

namespace {

using hostboard::Board;
using hostboard::Bytes;
using hostboard::Record;
using hostboard::Report;
using hostboard::TraceEntry;

// The runs the sweeps take apart: a node-record tool and a system-record tool, whose system
// record is read after a node record read under a shared lock.
struct SweptRun {
  const char* tool;
  const char* word;
};
constexpr SweptRun kFaultRuns[] = {{"SWCOLR", "ON"}, {"SWDOORPW", "ON"}};
constexpr SweptRun kSignalRuns[] = {{"SWLOWSPD", "19200"}, {"SWDOORPW", "ON"}};

// The step of a run that a host-file call belongs to. kCheck: the look, after the record is read,
// whether the file still holds it under its name, right before the write or before the handle of
// a record read alone is given up.
// kRights: the look at the node directory and its SFNODE.DAT that chooses whose rights a root run
// takes.
enum class Step { kEnterNode, kRights, kOpen, kLock, kRead, kCheck, kWrite, kFlush, kClose };

struct HostCall {
  TraceEntry entry;
  Step step;
  Record record;
  bool beforeWrite = false;  // the record is written after this call
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The calls that touch the board's files and directories, by what they do there. Looking up the
// working directory changes nothing and is left out.
std::vector<HostCall> HostCallsOf(const std::vector<TraceEntry>& trace, const Board& board) {
  std::vector<HostCall> calls;
  // A root run walks SFPATH's way name by name up to its change into the node directory, and then
  // chooses whose rights it takes.
  const auto entering = [&] {
    return (calls.empty() || calls.back().step == Step::kEnterNode || calls.back().step == Step::kClose) &&
           std::none_of(calls.begin(), calls.end(), [](const HostCall& c) { return c.step == Step::kRights || c.step == Step::kOpen; }) &&
           std::none_of(calls.begin(), calls.end(), [](const HostCall& c) { return c.entry.name == "fchdir" || c.entry.name == "chdir"; });
  };
  for (const TraceEntry& entry : trace) {
    // The working directory that strace shows beside a relative path is not what the call opens.
    const std::string line = std::regex_replace(entry.line, std::regex("AT_FDCWD<[^>]*>"), "AT_FDCWD");
    // The environment read from /proc (by a sanitizer's run-time library) names the board too.
    if (entry.name == "getcwd" || !Contains(line, board.Root()) || Contains(line, "</proc/")) continue;
    const Record record = Contains(line, "SFSYSTEM.DAT") ? Record::kSystem : Record::kNode;
    Step step;
    if (entry.name == "chdir" || entry.name == "fchdir" ||
        ((entry.name == "openat" || entry.name == "newfstatat") && entering())) {
      step = Step::kEnterNode;
    } else if (entry.name == "newfstatat" && !Contains(line, "AT_EMPTY_PATH") && !calls.empty() &&
               (calls.back().step == Step::kEnterNode || calls.back().step == Step::kClose ||
                calls.back().step == Step::kRights) &&
               std::none_of(calls.begin(), calls.end(), [](const HostCall& c) { return c.step == Step::kOpen; })) {
      step = Step::kRights;
    } else if ((entry.name == "statx" || entry.name == "fstat" || entry.name == "newfstatat") && !calls.empty() &&
               calls.back().step == Step::kRead && calls.back().record == record) {
      step = Step::kCheck;
    } else if (entry.name == "openat" || entry.name == "openat2" || entry.name == "newfstatat" ||
               entry.name == "fstat" || entry.name == "fstatfs") {
      step = Step::kOpen;  // found, its kind and its file system looked at, opened
    } else if (entry.name == "fcntl" && Contains(line, "F_OFD_SETLK")) {
      step = Step::kLock;
    } else if (entry.name == "pread64") {
      step = Step::kRead;
    } else if (entry.name == "pwrite64") {
      step = Step::kWrite;
    } else if (entry.name == "fdatasync") {
      step = Step::kFlush;
    } else if (entry.name == "close") {
      step = Step::kClose;
    } else {
      ADD_FAILURE() << "a host-file call the sweep does not know: " << line;
      continue;
    }
    calls.push_back({entry, step, record});
  }
  bool written[2] = {false, false};
  for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
    call->beforeWrite = written[static_cast<int>(call->record)];
    if (call->step == Step::kWrite) written[static_cast<int>(call->record)] = true;
  }
  return calls;
}

// Columns: errno, its name for strace, the DOS number of a failing read, of a failing write or
// flush, of any other step (the README's table). EINTR is retried and never reported.
struct InjectedError {
  int error;
  const char* name;
  int read;
  int write;
  int other;
};
constexpr InjectedError kErrors[] = {
    {EIO, "EIO", 161, 160, 162},          {ENOSPC, "ENOSPC", 101, 101, 101}, {EACCES, "EACCES", 5, 5, 5},
    {EROFS, "EROFS", 150, 150, 150},      {EDQUOT, "EDQUOT", 101, 101, 101}, {EINTR, "EINTR", 0, 0, 0},
};

struct Outcome {
  int exitCode;
  std::string report;
  bool written;  // the tool's record is the new one; otherwise both files are as they were
};

int Location(Step step, Record record, bool beforeWrite) {
  const bool node = record == Record::kNode;
  switch (step) {
    case Step::kEnterNode:
    case Step::kRights: return 0x10;
    case Step::kCheck: return beforeWrite ? (node ? 0x30 : 0x50) : (node ? 0x20 : 0x40);
    case Step::kRead: return node ? 0x20 : 0x40;
    case Step::kWrite:
    case Step::kFlush: return node ? 0x30 : 0x50;
    case Step::kLock: return node ? 0x70 : 0x80;
    default: return 0;
  }
}

Outcome Expected(const HostCall& call, const InjectedError& injected, bool persistent) {
  // Closing ignores failures.
  if (injected.error == EINTR || call.step == Step::kClose) return {0, "", true};
  const auto failure = [&](int number, bool written) {
    return Outcome{number, Report(number, Location(call.step, call.record, call.beforeWrite)), written};
  };
  // Whose rights to take: a node directory that cannot be looked at ends the run (error 5); an
  // SFNODE.DAT that cannot is left to its open.
  if (call.step == Step::kRights && Contains(call.entry.line, "SFNODE.DAT"))
    return persistent ? Outcome{255, "", false} : Outcome{0, "", true};
  if (call.step == Step::kRights) return failure(5, false);
  switch (call.step) {
    case Step::kOpen: return {255, "", false};
    case Step::kLock:
      // A first try that finds the bytes taken waits for them; the wait then takes them at once.
      if (injected.error == EACCES && !persistent && !Contains(call.entry.line, "F_OFD_SETLKW")) return {0, "", true};
      return failure(injected.other, false);
    case Step::kRead: return failure(injected.read, false);
    case Step::kWrite: return failure(injected.write, false);
    case Step::kFlush: return failure(injected.write, true);
    default: return failure(injected.other, false);
  }
}

// A fault injected once and from that call on into every host-file call of the two runs, with
// each error: the exit code and the report the step gives, no file made, and the files either
// exactly as they were (a fault before the write) or holding the whole new record. A persistent
// EINTR is five in a row: a call that is interrupted for ever cannot be retried to an end.
TEST(HostFileFaults, EveryHostFileCallFailsWithEachError) {
  Board board;
  const std::vector<std::string> tree = hostboard::Tree(board);
  for (const SweptRun& swept : kFaultRuns) {
    const std::vector<HostCall> calls = HostCallsOf(hostboard::TraceCleanRun(board, swept.tool, swept.word), board);
    ASSERT_FALSE(calls.empty()) << swept.tool << ": the clean run under strace failed";
    const Bytes newNode = hostboard::After(board, Record::kNode, swept.tool, swept.word);
    const Bytes newSystem = hostboard::After(board, Record::kSystem, swept.tool, swept.word);
    for (const HostCall& call : calls) {
      for (const InjectedError& injected : kErrors) {
        for (const bool persistent : {false, true}) {
          const std::string occurrence = std::to_string(call.entry.occurrence);
          const std::string when = !persistent ? occurrence
                                   : injected.error == EINTR ? occurrence + ".." + std::to_string(call.entry.occurrence + 4)
                                                             : occurrence + "+";
          const std::string injection = "inject=" + call.entry.name + ":error=" + injected.name + ":when=" + when;
          SCOPED_TRACE(std::string(swept.tool) + " " + injection + " at " + call.entry.line);
          const ptyscreen::PtyRun run =
              ptyscreen::RunOnPty(hostboard::TracedOptions(board, swept.tool, swept.word, {"-o", "/dev/null", "-e", injection}));
          const Outcome expected = Expected(call, injected, persistent);
          ASSERT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
          EXPECT_EQ(run.exitCode, expected.exitCode) << ptyscreen::DescribeRun(run);
          EXPECT_EQ(run.stdoutBytes, expected.report);
          EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), expected.written ? newNode : board.node);
          EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), expected.written ? newSystem : board.system);
          EXPECT_EQ(hostboard::Tree(board), tree);
          board.Write();
        }
      }
    }
  }
}

// Each tool opens each board file it uses once for its data: the lock, the read and the write
// share that one handle. (The opens that only find a file, O_PATH, open no data.)
TEST(HostFileFaults, EachToolOpensEachBoardFileOnce) {
  Board board;
  for (const hostboard::ToolByte& tool : hostboard::kToolBytes) {
    SCOPED_TRACE(tool.name);
    const std::string word = std::string(tool.name) == "SWLOWSPD" ? "9600" : "ON";
    int opens[2] = {0, 0};
    for (const HostCall& call : HostCallsOf(hostboard::TraceCleanRun(board, tool.name, word), board))
      if (call.step == Step::kOpen && Contains(call.entry.line, "O_RDWR")) ++opens[static_cast<int>(call.record)];
    EXPECT_EQ(opens[static_cast<int>(Record::kNode)], 1);
    EXPECT_EQ(opens[static_cast<int>(Record::kSystem)], tool.record == Record::kSystem ? 1 : 0);
  }
}

// The flush comes after the write and before the lock goes, on the file that was rewritten, which
// is opened once.
TEST(HostFileFaults, TheRewriteIsFlushedUnderTheLock) {
  Board board;
  for (const SweptRun& swept : kFaultRuns) {
    SCOPED_TRACE(swept.tool);
    const std::vector<HostCall> calls = HostCallsOf(hostboard::TraceCleanRun(board, swept.tool, swept.word), board);
    const Record rewritten = hostboard::ToolByteOf(swept.tool).record;
    std::vector<Step> steps;
    for (const HostCall& call : calls)
      if (call.record == rewritten && call.step != Step::kOpen && call.step != Step::kEnterNode &&
          call.step != Step::kRights &&
          (call.step != Step::kClose || Contains(call.entry.line, ".DAT")))
        steps.push_back(call.step);
    // the handle that found the file let go once the file is open, then the locks (the record,
    // the tools' far bytes), read, the check that the file still holds the record, write, flush,
    // close of the one handle, which gives the locks up
    const std::vector<Step> expected = {Step::kClose, Step::kLock,  Step::kLock,  Step::kRead,
                                        Step::kCheck, Step::kWrite, Step::kFlush, Step::kClose};
    EXPECT_EQ(steps, expected);
  }
}

// Where a signal at a call's entry leaves the run: before the held write nothing is written; from
// the hold before the write's checks to its end the whole record is written first (a SIGTERM at
// the size-limit check would otherwise end the run before the write); after it the record stays.
// SIGKILL ends the run at once, and the next run works; SIGTERM ends it too, but not at the exit
// itself, or once the end holds signals.
TEST(HostFileSignals, ASignalAtEveryCallLeavesNoTornRecord) {
  Board board;
  const std::vector<std::string> tree = hostboard::Tree(board);
  for (const SweptRun& swept : kSignalRuns) {
    const std::vector<TraceEntry> trace = hostboard::TraceCleanRun(board, swept.tool, swept.word);
    ASSERT_FALSE(trace.empty()) << swept.tool << ": the clean run under strace failed";
    std::size_t sizeCheck = 0, write = 0, holdStart = 0, holdEnd = 0, endHold = 0;  // endHold: the end's hold
    for (std::size_t i = 0; i < trace.size(); ++i) {
      if (trace[i].name == "prlimit64" && Contains(trace[i].line, "RLIMIT_FSIZE")) sizeCheck = i;
      if (trace[i].name == "pwrite64") write = i;
      if (trace[i].name == "rt_sigprocmask" && Contains(trace[i].line, "SIG_BLOCK")) {
        if (write == 0) holdStart = i;
        if (holdEnd != 0 && endHold == 0) endHold = i;
      }
      if (trace[i].name == "rt_sigprocmask" && Contains(trace[i].line, "SIG_SETMASK") && write != 0 && holdEnd == 0)
        holdEnd = i;
    }
    ASSERT_TRUE(holdStart < write && write < holdEnd) << "no held write in the trace";
    // Where the end holds no signals, a signal at the process's exit comes too late to matter.
    if (endHold == 0) endHold = trace.size() - 1;
    ASSERT_EQ(trace.back().name, "exit_group");
    // The checks before the write are under the hold too: once they pass, the record is written.
    // Only a write of two bytes looks at the limit (the kernel refuses a one-byte write whole).
    if (std::string(swept.tool) == "SWLOWSPD") {
      ASSERT_TRUE(holdStart < sizeCheck && sizeCheck < write) << "the size-limit check is not held with the write";
    }
    const Bytes newNode = hostboard::After(board, Record::kNode, swept.tool, swept.word);
    const Bytes newSystem = hostboard::After(board, Record::kSystem, swept.tool, swept.word);
    // The run's own calls begin with its check of the standard descriptors. What the run-time
    // library does before, and its memory calls after, vary in number from run to run (under the
    // sanitizers with the length of /proc/self/maps), so a call counted there may never come.
    std::size_t ownStart = 0;
    while (ownStart < trace.size() && trace[ownStart].name != "poll")
      ++ownStart;
    ASSERT_LT(ownStart, holdStart) << "no check of the standard descriptors in the trace";
    for (std::size_t i = ownStart; i < trace.size(); ++i) {
      if (hostboard::IsMemoryCall(trace[i].name)) continue;
      for (const int signal : {SIGKILL, SIGTERM}) {
        const std::string injection = "inject=" + trace[i].name + ":signal=" + (signal == SIGKILL ? "SIGKILL" : "SIGTERM") +
                                      ":when=" + std::to_string(trace[i].occurrence);
        SCOPED_TRACE(std::string(swept.tool) + " " + injection + " at " + trace[i].line);
        const ptyscreen::PtyRun run =
            ptyscreen::RunOnPty(hostboard::TracedOptions(board, swept.tool, swept.word, {"-o", "/dev/null", "-e", injection}));
        const Bytes node = testkit::ReadFileBytes(board.NodeFile());
        const Bytes system = testkit::ReadFileBytes(board.SystemFile());
        EXPECT_TRUE(node == board.node || node == newNode) << "torn SFNODE.DAT";
        EXPECT_TRUE(system == board.system || system == newSystem) << "torn SFSYSTEM.DAT";
        EXPECT_EQ(hostboard::Tree(board), tree);
        if (signal == SIGKILL) {
          EXPECT_EQ(run.termSignal, SIGKILL) << ptyscreen::DescribeRun(run);
          // Nothing is left behind that stops the next run: locks end with the process.
          const ptyscreen::PtyRun next = ptyscreen::RunOnPty(hostboard::Options(board, swept.tool, swept.word));
          EXPECT_EQ(next.exitCode, 0) << ptyscreen::DescribeRun(next);
          EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), newNode);
          EXPECT_EQ(testkit::ReadFileBytes(board.SystemFile()), newSystem);
        } else {
          const bool written = i >= holdStart;
          EXPECT_EQ(node, written ? newNode : board.node);
          EXPECT_EQ(system, written ? newSystem : board.system);
          if (i >= endHold)
            EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
          else
            EXPECT_EQ(run.termSignal, SIGTERM) << ptyscreen::DescribeRun(run);
        }
        board.Write();
      }
    }
  }
}

}  // namespace
