// Test harness: a program on a pseudo-terminal, its screen read back through libvterm.
#include "testing/ptyscreen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "testing/testkit.h"

extern char** environ;

namespace ptyscreen {
namespace {

constexpr unsigned char kCgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void ConvertColour(const VTermColor& colour, bool foreground, int& index, ColourKind& kind) {
  const bool isDefault = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour);
  if (isDefault) {
    index = kDefaultColour;
    kind = ColourKind::kDefault;
  } else if (VTERM_COLOR_IS_INDEXED(&colour)) {
    kind = ColourKind::kIndexed;
    index = colour.indexed.idx < 16 ? PcIndexFromAnsiIndex(colour.indexed.idx) : kOtherColour;
  } else {
    kind = ColourKind::kRgb;
    index = PcIndexFromRgb(colour.rgb.red, colour.rgb.green, colour.rgb.blue);
  }
}

// Writes all bytes to fd, retrying; gives up on an error.
void WriteAll(int fd, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t done = write(fd, bytes, count);
    if (done < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;
    }
    bytes += done;
    count -= static_cast<std::size_t>(done);
  }
}

struct Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int master = -1;  // where the terminal's answers (to status queries) go
};

void EmulatorOutput(const char* bytes, size_t count, void* user) {
  auto* emulator = static_cast<Emulator*>(user);
  if (emulator->master >= 0) WriteAll(emulator->master, bytes, count);
}

void FeedEmulator(Emulator& emulator, const char* bytes, std::size_t count, bool utf8) {
  if (utf8) {
    vterm_input_write(emulator.vt, bytes, count);
    return;
  }
  // Bytes 0xA0 to 0xFF become the Latin-1 code points of the same number; bytes 0x80 to 0x9F
  // become U+E080 to U+E09F, since libvterm gives U+0080 to U+009F a width of -1 (the cursor
  // goes back). Bytes below 0x80 go as they are, so C0 bytes stay controls.
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    AppendUtf8(text, byte >= 0x80 && byte < 0xA0 ? 0xE000u + byte : byte);
  }
  vterm_input_write(emulator.vt, text.data(), text.size());
}

// A pipe whose ends are not inherited past exec; -1 where there is none.
struct Pipe {
  int read = -1;
  int write = -1;
};

bool OpenPipe(Pipe& pipe, std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("pipe: ") + strerror(errno);
    return false;
  }
  pipe.read = fds[0];
  pipe.write = fds[1];
  return true;
}

void CloseEnd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The child's argv and environment as execve takes them, built before the fork.
struct ExecArguments {
  std::vector<std::string> argvStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

void BuildExecArguments(const PtyOptions& options, ExecArguments& exec) {
  exec.argvStrings = options.argv;
  if (exec.argvStrings.empty()) exec.argvStrings.push_back(options.program);
  exec.envStrings = options.environment;
  for (auto& s : exec.argvStrings) exec.argv.push_back(s.data());
  exec.argv.push_back(nullptr);
  for (auto& s : exec.envStrings) exec.envp.push_back(s.data());
  exec.envp.push_back(nullptr);
}

// The executable: the program, or argv[0] where no program is named.
const std::string& ProgramOf(const PtyOptions& options) {
  return options.program.empty() && !options.argv.empty() ? options.argv.front() : options.program;
}

// The modes of a fresh terminal, as the kernel gives them to a new pty.
termios FreshTerminalModes() {
  termios modes{};
  modes.c_iflag = ICRNL | IXON | IUTF8;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_cflag = CS8 | CREAD | B38400;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
  const cc_t defaults[] = {3, 28, 127, 21, 4, 0, 1, 0, 17, 19, 26, 0, 18, 15, 23, 22};
  std::memcpy(modes.c_cc, defaults, std::min(sizeof defaults, sizeof modes.c_cc));
  cfsetispeed(&modes, B38400);
  cfsetospeed(&modes, B38400);
  return modes;
}

// In the child after fork: signals back to their defaults, none blocked.
void ResetSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    signal(sig, SIG_DFL);
  }
}

[[noreturn]] void FailInChild(int errorPipe) {
  const int error = errno;
  (void)!write(errorPipe, &error, sizeof error);
  _exit(127);
}

// In the child after fork, its standard descriptors set: only async-signal-safe calls.
[[noreturn]] void ExecChild(const PtyOptions& options, char* const* argv, char* const* envp, int errorPipe) {
  ResetSignals();
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) FailInChild(errorPipe);
  // Nothing of the harness's own descriptors reaches the child but the error pipe (close-on-exec)
  // and the gate.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != errorPipe && fd != options.gate) close(fd);
  if (options.fileSizeLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.fileSizeLimit), static_cast<rlim_t>(options.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.gate >= 0) {
    char byte;
    while (read(options.gate, &byte, 1) < 0 && errno == EINTR) {
    }
    close(options.gate);
  }
  // Ctrl-S as if typed (TIOCSTI hands it to the line discipline at once): the stop that a typed
  // Ctrl-Q or Ctrl-C lifts, unlike tcflow's.
  const char stop = '\x13';
  if (options.outputStopped && !options.noTerminal && ioctl(STDIN_FILENO, TIOCSTI, &stop) != 0) FailInChild(errorPipe);
  execve(ProgramOf(options).c_str(), argv, envp);
  FailInChild(errorPipe);
}

// The child as the harness holds it: its process, the pty master (none without a terminal), and
// the pipes of the exec's errno and of captured standard output and error.
struct Child {
  pid_t pid = -1;
  int master = -1;
  Pipe execError;
  Pipe standardOutput;
  Pipe standardError;
};

void CloseChild(Child& child) {
  for (int* fd : {&child.master, &child.execError.read, &child.execError.write, &child.standardOutput.read,
                  &child.standardOutput.write, &child.standardError.read, &child.standardError.write})
    CloseEnd(*fd);
}

// Forks and executes the program on a new pty, or with no terminal at all; false where that
// could not begin.
bool StartChild(const PtyOptions& options, const termios& modes, Child& child, std::string& error) {
  ExecArguments exec;
  BuildExecArguments(options, exec);
  const bool captureStdout = options.captureStdout || options.noTerminal;
  if (!OpenPipe(child.execError, error) || (captureStdout && !OpenPipe(child.standardOutput, error)) ||
      (options.noTerminal && !OpenPipe(child.standardError, error))) {
    CloseChild(child);
    return false;
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(options.columns);
  size.ws_row = static_cast<unsigned short>(options.rows);
  termios childModes = modes;
  child.pid = options.noTerminal ? fork() : forkpty(&child.master, nullptr, &childModes, &size);
  if (child.pid == 0) {
    if (options.noTerminal) setsid();
    if (options.closeStandardDescriptors) {
      for (int fd = 0; fd <= 2; ++fd) close(fd);
    } else if (options.noTerminal) {
      const int null = open("/dev/null", O_RDONLY);
      if (null >= 0) dup2(null, 0);
      dup2(child.standardError.write, 2);
    }
    if (!options.stdoutFile.empty() && !options.closeStandardDescriptors) {
      const int file = open(options.stdoutFile.c_str(), O_WRONLY | O_APPEND);
      if (file < 0) FailInChild(child.execError.write);
      dup2(file, 1);
    } else if (captureStdout && !options.closeStandardDescriptors) {
      dup2(child.standardOutput.write, 1);
    }
    ExecChild(options, exec.argv.data(), exec.envp.data(), child.execError.write);
  }
  if (child.pid < 0) {
    error = std::string("fork: ") + strerror(errno);
    CloseChild(child);
    return false;
  }
  CloseEnd(child.execError.write);
  CloseEnd(child.standardOutput.write);
  CloseEnd(child.standardError.write);
  return true;
}

// The exec either succeeded (the pipe closes, nothing read) or sent its errno.
bool AwaitExec(Child& child, const std::string& program, std::string& error) {
  int execError = 0;
  ssize_t got;
  do got = read(child.execError.read, &execError, sizeof execError);
  while (got < 0 && errno == EINTR);
  CloseEnd(child.execError.read);
  if (got <= 0) return true;
  error = "exec " + program + ": " + strerror(execError);
  return false;
}

void StartEmulator(Emulator& emulator, const PtyOptions& options, int master) {
  emulator.vt = vterm_new(options.rows, options.columns);
  // Raw bytes: libvterm 0.1.4 without UTF-8 maps bytes 0xA0 to 0xFF through a 94-character
  // US-ASCII set (the top bit is lost) and knows no Latin-1 set, so the harness itself turns each
  // byte from 0x80 up into a code point and lets the emulator decode UTF-8 (see FeedEmulator).
  vterm_set_utf8(emulator.vt, 1);
  emulator.screen = vterm_obtain_screen(emulator.vt);
  static const VTermScreenCallbacks kNoCallbacks{};
  vterm_screen_set_callbacks(emulator.screen, &kNoCallbacks, &emulator);
  vterm_screen_enable_altscreen(emulator.screen, 1);
  vterm_screen_reset(emulator.screen, 1);
  emulator.master = master;
  vterm_output_set_callback(emulator.vt, EmulatorOutput, &emulator);
}

// One descriptor the harness reads the child's output from, and where the bytes go.
struct Stream {
  int fd;
  std::string* bytes;
  bool toEmulator;  // the pty master: the bytes are the terminal's
  bool reading;     // until end of file or an error (EIO on the master: every slave is closed)
};

void ReadStream(Stream& stream, Emulator& emulator, bool utf8) {
  char buffer[4096];
  const ssize_t n = read(stream.fd, buffer, sizeof buffer);
  if (n > 0) {
    stream.bytes->append(buffer, static_cast<std::size_t>(n));
    if (stream.toEmulator) FeedEmulator(emulator, buffer, static_cast<std::size_t>(n), utf8);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    stream.reading = false;
  }
}

// Whether text appears at least times times in bytes.
bool Appears(const std::string& bytes, const std::string& text, int times) {
  std::size_t at = 0;
  for (int found = 0; found < times; ++found, ++at)
    if ((at = bytes.find(text, at)) == std::string::npos) return false;
  return true;
}

// Fires the triggers that are due; returns when the next one is due (or deadline).
long long FireTriggers(const PtyOptions& options, const Child& child, bool ended, const std::string& terminalBytes,
                       std::vector<long long>& fireAt, std::vector<bool>& fired, long long now, long long deadline) {
  long long nextWake = deadline;
  for (std::size_t i = 0; i < options.triggers.size(); ++i) {
    const PtyTrigger& trigger = options.triggers[i];
    if (fired[i]) continue;
    if (fireAt[i] < 0 && terminalBytes.size() >= trigger.afterBytes &&
        (trigger.afterText.empty() || Appears(terminalBytes, trigger.afterText, trigger.afterTextTimes)))
      fireAt[i] = now + trigger.delayMs;
    if (fireAt[i] >= 0 && now >= fireAt[i]) {
      fired[i] = true;
      if (!trigger.type.empty() && child.master >= 0) WriteAll(child.master, trigger.type.data(), trigger.type.size());
      if (trigger.signal != 0 && !ended) kill(child.pid, trigger.signal);
    } else if (fireAt[i] >= 0) {
      nextWake = std::min(nextWake, fireAt[i]);
    }
  }
  return nextWake;
}

// The processes of a session (its leader's pid) that have not ended yet, from /proc: a session has
// no call of its own that signals it whole.
std::vector<pid_t> LiveMembersOf(pid_t session) {
  std::vector<pid_t> members;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return members;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) continue;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    // After the command's closing parenthesis: state, parent, process group, session.
    const char* fields = read ? std::strrchr(line, ')') : nullptr;
    char state = 0;
    long parent = 0, group = 0, sessionOf = 0;
    if (fields && std::sscanf(fields + 1, " %c %ld %ld %ld", &state, &parent, &group, &sessionOf) == 4 &&
        sessionOf == session && state != 'Z' && state != 'X')
      members.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return members;
}

// Kills every process of the session the child leads, its own process group and the jobs a shell
// put in groups of their own alike, until none is left: nothing a run started outlives it. The
// child itself is not reaped here, so that its pid, the session's number, is not given again
// before the session is gone.
void EndSession(pid_t leader) {
  kill(-leader, SIGKILL);
  for (int round = 0; round < 500; ++round) {
    const std::vector<pid_t> members = LiveMembersOf(leader);
    if (members.empty()) return;
    for (pid_t member : members) kill(member, SIGKILL);
    usleep(2000);
  }
}

// The sessions of the runs not yet finished, for the row bound to end.
std::mutex sessionsMutex;
std::set<pid_t> liveSessions;

void NoteSession(pid_t leader, bool live) {
  const std::lock_guard<std::mutex> hold(sessionsMutex);
  if (live)
    liveSessions.insert(leader);
  else
    liveSessions.erase(leader);
}

// Reads everything the child writes, firing the triggers on the way, until it has ended and its
// output is drained (or held by a grandchild for longer than a moment), or the time is up. Then
// ends what is left of its session, the child too where it is still running (timedOut), and
// returns the child's wait status.
int Converse(const PtyOptions& options, const Child& child, long long deadline, Emulator& emulator, PtyRun& run) {
  std::vector<Stream> streams;
  if (child.master >= 0) streams.push_back({child.master, &run.terminalBytes, true, true});
  if (child.standardOutput.read >= 0) streams.push_back({child.standardOutput.read, &run.stdoutBytes, false, true});
  if (child.standardError.read >= 0) streams.push_back({child.standardError.read, &run.stderrBytes, false, true});
  const auto anyReading = [&streams] {
    return std::any_of(streams.begin(), streams.end(), [](const Stream& stream) { return stream.reading; });
  };

  std::vector<long long> fireAt(options.triggers.size(), -1);
  std::vector<bool> fired(options.triggers.size(), false);
  bool ended = false;
  long long endedAt = 0;
  for (;;) {
    // Seen ended but left unreaped (WNOWAIT) until its session is gone.
    siginfo_t info{};
    if (!ended && waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child.pid) {
      ended = true;
      endedAt = testkit::NowMs();
    }
    const long long now = testkit::NowMs();
    if (ended && (!anyReading() || now - endedAt > 500)) break;
    if (now >= deadline) {
      run.timedOut = !ended;
      break;
    }
    long long nextWake = FireTriggers(options, child, ended, run.terminalBytes, fireAt, fired, now, deadline);
    // Look for the child's end now and then; after it, wait no longer than the moment allowed.
    nextWake = std::min(nextWake, ended ? endedAt + 501 : now + 20);

    std::vector<pollfd> fds;
    std::vector<Stream*> polled;
    for (Stream& stream : streams)
      if (stream.reading) {
        fds.push_back({stream.fd, POLLIN, 0});
        polled.push_back(&stream);
      }
    const int wait = static_cast<int>(std::max(0LL, nextWake - testkit::NowMs()));
    if (poll(fds.data(), static_cast<nfds_t>(fds.size()), wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i)
      if (fds[i].revents) ReadStream(*polled[i], emulator, options.utf8);
  }
  EndSession(child.pid);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

void RecordEnd(int status, PtyRun& run) {
  if (run.timedOut) {
    run.termSignal = SIGKILL;
  } else if (WIFEXITED(status)) {
    run.exited = true;
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.termSignal = WTERMSIG(status);
  }
}

// The emulator's cells with their colours as PC indices, and its cursor.
void ReadScreen(Emulator& emulator, PtyRun& run) {
  run.cells.resize(static_cast<std::size_t>(run.columns * run.rows));
  for (int row = 0; row < run.rows; ++row) {
    for (int column = 0; column < run.columns; ++column) {
      VTermScreenCell cell{};
      VTermPos pos{row, column};
      ScreenCell& out = run.cells[static_cast<std::size_t>(row * run.columns + column)];
      if (!vterm_screen_get_cell(emulator.screen, pos, &cell)) continue;
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        if (cell.chars[i] == static_cast<uint32_t>(-1)) break;  // right half of a wide glyph
        AppendUtf8(out.text, cell.chars[i]);
      }
      ConvertColour(cell.fg, true, out.foreground, out.foregroundKind);
      ConvertColour(cell.bg, false, out.background, out.backgroundKind);
      out.bold = cell.attrs.bold;
      out.reverse = cell.attrs.reverse;
    }
  }
  VTermPos cursor{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator.vt), &cursor);
  run.cursorColumn = cursor.col + 1;
  run.cursorRow = cursor.row + 1;
}

// Ends the sessions of the runs a row started and never finished (an assertion left it early),
// as the row ends; and a row still running at its bound fails there, its programs killed, well
// before CTest's own timeout would end the test and leave them running. SW_ROW_BOUND_MS sets
// another bound, for the harness's own test of it.
int RowBoundMs() {
  const char* text = std::getenv("SW_ROW_BOUND_MS");
  const int set = text ? std::atoi(text) : 0;
  return set > 0 ? set : 90000;
}

void EndLiveSessions() {
  std::set<pid_t> sessions;
  {
    const std::lock_guard<std::mutex> hold(sessionsMutex);
    sessions.swap(liveSessions);
  }
  for (pid_t leader : sessions) EndSession(leader);
}

class RowBound : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& row) override {
    name_ = std::string(row.test_suite_name()) + "." + row.name();
    ended_ = false;
    watch_ = std::thread([this] {
      const int bound = RowBoundMs();
      std::unique_lock<std::mutex> hold(mutex_);
      if (changed_.wait_for(hold, std::chrono::milliseconds(bound), [this] { return ended_; })) return;
      std::fprintf(stderr, "%s: still running after its bound of %d ms: its programs killed, the row failed\n",
                   name_.c_str(), bound);
      std::fflush(stderr);
      EndLiveSessions();
      std::_Exit(1);
    });
  }
  void OnTestEnd(const testing::TestInfo&) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    if (watch_.joinable()) watch_.join();
    EndLiveSessions();
  }

 private:
  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::thread watch_;
};

// Every test program that runs programs through the harness gets the bound.
[[maybe_unused]] const bool kRowBoundInstalled = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new RowBound);
  return true;
}();

}  // namespace

int PcIndexFromAnsiIndex(int ansiIndex) {
  if (ansiIndex < 0 || ansiIndex > 15) return kOtherColour;
  return (ansiIndex & 0x0A) | ((ansiIndex & 1) << 2) | ((ansiIndex & 4) >> 2);
}

int PcIndexFromRgb(int red, int green, int blue) {
  for (int i = 0; i < 16; ++i)
    if (kCgaPalette[i][0] == red && kCgaPalette[i][1] == green && kCgaPalette[i][2] == blue) return i;
  return kOtherColour;
}

std::vector<std::string> EnvironmentWithPath(std::vector<std::string> variables) {
  const char* path = getenv("PATH");
  variables.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  return variables;
}

std::size_t Utf8Length(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

RunningProgram StartProgram(const PtyOptions& options) {
  RunningProgram running;
  running.options = options;
  Child child;
  if (!StartChild(options, FreshTerminalModes(), child, running.startError)) return running;
  running.pid = child.pid;
  running.startedAtMs = testkit::NowMs();
  NoteSession(child.pid, true);
  running.master = child.master;
  running.execErrorPipe = child.execError.read;
  running.stdoutPipe = child.standardOutput.read;
  running.stderrPipe = child.standardError.read;
  return running;
}

PtyRun FinishProgram(RunningProgram& running) {
  const PtyOptions& options = running.options;
  PtyRun run;
  run.columns = options.columns;
  run.rows = options.rows;
  run.termiosBefore = FreshTerminalModes();
  run.startError = running.startError;
  if (running.pid < 0) return run;
  Child child;
  child.pid = running.pid;
  child.master = running.master;
  child.execError.read = running.execErrorPipe;
  child.standardOutput.read = running.stdoutPipe;
  child.standardError.read = running.stderrPipe;
  running.pid = -1;
  run.started = AwaitExec(child, ProgramOf(options), run.startError);
  if (child.master >= 0) fcntl(child.master, F_SETFL, fcntl(child.master, F_GETFL) | O_NONBLOCK);

  Emulator emulator;
  StartEmulator(emulator, options, child.master);
  RecordEnd(Converse(options, child, running.startedAtMs + options.timeoutMs, emulator, run), run);
  NoteSession(child.pid, false);
  // The master reports the modes of its slave, also after the slave is closed.
  if (child.master >= 0) run.termiosValid = tcgetattr(child.master, &run.termiosAfter) == 0;
  ReadScreen(emulator, run);
  vterm_free(emulator.vt);
  CloseChild(child);
  return run;
}

std::vector<PtyRun> RunAtOnce(std::vector<PtyOptions> programs) {
  std::vector<PtyRun> runs(programs.size());
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) {
    for (PtyRun& run : runs) run.startError = std::string("the start gate: ") + std::strerror(errno);
    return runs;
  }
  std::vector<RunningProgram> running;
  running.reserve(programs.size());
  for (PtyOptions& options : programs) {
    options.gate = gate[0];
    running.push_back(StartProgram(options));
  }
  // A byte for each program, written while this end still holds the gate open, so that no write
  // meets a pipe nobody reads; a program that never reads its byte is killed at its time limit.
  const std::string go(running.size(), 'g');
  for (std::size_t sent = 0; sent < go.size();) {
    const ssize_t wrote = write(gate[1], go.data() + sent, go.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  close(gate[0]);
  close(gate[1]);
  for (std::size_t i = 0; i < running.size(); ++i) runs[i] = FinishProgram(running[i]);
  return runs;
}

PtyRun RunOnPty(const PtyOptions& options) {
  RunningProgram running = StartProgram(options);
  return FinishProgram(running);
}

PtyOptions NoTerminalOptions(std::vector<std::string> argv, std::vector<std::string> environment) {
  PtyOptions options;
  options.argv = std::move(argv);
  options.environment = std::move(environment);
  options.noTerminal = true;
  options.timeoutMs = 30000;
  return options;
}

int RawByteOf(const ScreenCell& cell) {
  const std::string& t = cell.text;
  const auto b = [&t](std::size_t i) { return static_cast<unsigned char>(t[i]); };
  if (t.size() == 1 && b(0) < 0x80) return b(0);
  if (t.size() == 2 && (b(0) == 0xC2 || b(0) == 0xC3)) {
    const int code = ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    return code >= 0xA0 ? code : -1;
  }
  if (t.size() == 3 && b(0) == 0xEE && b(1) == 0x82) {
    const int code = 0xE000 | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return code >= 0xE080 && code < 0xE0A0 ? code - 0xE000 : -1;
  }
  return -1;
}

const ScreenCell& CellAt(const PtyRun& run, int column, int row) {
  static const ScreenCell kEmpty{};
  if (column < 1 || row < 1 || column > run.columns || row > run.rows) return kEmpty;
  const std::size_t index = static_cast<std::size_t>((row - 1) * run.columns + (column - 1));
  return index < run.cells.size() ? run.cells[index] : kEmpty;
}

std::string CellsText(const PtyRun& run, int column, int row, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const ScreenCell& cell = CellAt(run, column + i, row);
    text += cell.text.empty() ? std::string(" ") : cell.text;
  }
  return text;
}

std::string RowText(const PtyRun& run, int row) {
  std::string text = CellsText(run, 1, row, run.columns);
  const auto end = text.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

std::string ScreenText(const PtyRun& run) {
  std::string text;
  for (int row = 1; row <= run.rows; ++row) text += RowText(run, row) + "\n";
  return text;
}

namespace {
char ColourChar(int index) {
  if (index == kDefaultColour) return '.';
  if (index == kOtherColour) return '?';
  return "0123456789ABCDEF"[index];
}
}  // namespace

std::string DescribeRun(const PtyRun& run) {
  std::string text;
  char line[160];
  if (!run.started) text += "not started: " + run.startError + "\n";
  if (run.timedOut) text += "timed out and killed\n";
  if (run.exited) {
    std::snprintf(line, sizeof line, "exit code %d\n", run.exitCode);
    text += line;
  } else if (run.termSignal) {
    std::snprintf(line, sizeof line, "ended by signal %d\n", run.termSignal);
    text += line;
  }
  const int rows = run.terminalBytes.empty() ? 0 : run.rows;  // a run that drew nothing has no screen to show
  std::snprintf(line, sizeof line, "cursor column %d row %d; screen (text | fg | bg, '.' default):\n",
                run.cursorColumn, run.cursorRow);
  if (rows > 0) text += line;
  for (int row = 1; row <= rows; ++row) {
    std::string fg, bg;
    for (int column = 1; column <= run.columns; ++column) {
      fg += ColourChar(CellAt(run, column, row).foreground);
      bg += ColourChar(CellAt(run, column, row).background);
    }
    std::snprintf(line, sizeof line, "%2d ", row);
    text += line + CellsText(run, 1, row, run.columns) + " | " + fg + " | " + bg + "\n";
  }
  if (!run.stdoutBytes.empty()) text += "stdout: " + run.stdoutBytes + "\n";
  if (!run.stderrBytes.empty()) text += "stderr: " + run.stderrBytes + "\n";
  return text;
}

}  // namespace ptyscreen
