// Test harness: runs a program on a pseudo-terminal and reads the screen back through libvterm,
// or with no terminal at all, as cron would; the one way the tests start a child.
//
// RunOnPty starts the program with forkpty, so that the child's controlling terminal (/dev/tty)
// is the pty; it reads everything the child writes until the child has ended and the pty has
// given EOF, feeds it into a libvterm screen of the same size, and returns the exit status, the
// raw bytes, the captured standard output, the pty's modes after the run and the screen's cells
// with their colours converted back to PC colour indices. Without a terminal the child gets a
// session of its own, standard input on /dev/null and standard output and error on pipes, or
// closed descriptors, a file size limit, a start gate. Every run is bounded in time: a child
// that does not end is killed and the run says so. Whatever else the child's session still runs
// when the run ends (a shell's jobs, a command left in the background) is killed with it, and a
// test row that outlasts its own bound (90 s) fails there with every run it started killed.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ptyscreen {

// Something to do once the child has written enough: type bytes into the pty master, send a
// signal, or both. The trigger fires delayMs after the terminal has received at least afterBytes
// bytes and, where afterText is not empty, after that byte string has appeared in them
// afterTextTimes times.
struct PtyTrigger {
  std::size_t afterBytes = 0;
  std::string afterText;
  int delayMs = 0;
  std::string type;  // bytes written into the master, as if typed (e.g. "\x03" for Ctrl-C)
  int signal = 0;    // sent to the child when not 0
  int afterTextTimes = 1;
};

struct PtyOptions {
  std::string program;                   // path of the executable; argv[0] where empty
  std::vector<std::string> argv;         // the whole argv, argv[0] included; {program} where empty
  std::vector<std::string> environment;  // "NAME=value"; the child gets exactly these
  std::string workingDirectory;          // where the child starts; the caller's where empty
  int columns = 80;
  int rows = 25;
  bool captureStdout = false;  // standard output to a pipe of its own instead of the pty
  bool noTerminal = false;     // no pty at all: setsid(), no controlling tty, stdin /dev/null,
                               // stdout and stderr captured
  bool utf8 = true;            // the emulator decodes UTF-8; off: raw 8-bit bytes, each byte
                               // from 0x80 up one character (RawByteOf gives the byte back);
                               // bytes below 0x20 stay controls
  bool closeStandardDescriptors = false;  // descriptors 0, 1 and 2 closed in the child instead
  std::string stdoutFile;       // standard output appended to this existing file instead
  long long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes; -1: the caller's
  int gate = -1;                 // a pipe's read end: the child takes one byte from it before exec
  bool outputStopped = false;    // a Ctrl-S put into the terminal's input before exec, so that the
                                 // program's first write waits for certain
  std::vector<PtyTrigger> triggers;
  int timeoutMs = 10000;  // from the start, then the child is killed (SIGKILL) and timedOut is set
};

// A colour that is the terminal's default, not one of the 16.
inline constexpr int kDefaultColour = -1;
// A colour that is neither the default nor one of the 16 PC colours (a 256-colour index above
// 15, or an RGB value outside the CGA palette).
inline constexpr int kOtherColour = -2;

enum class ColourKind { kDefault, kIndexed, kRgb };

struct ScreenCell {
  std::string text;  // the cell's characters as UTF-8; empty for a cell nothing was written to
  int foreground = kDefaultColour;  // PC colour index 0 to 15, kDefaultColour or kOtherColour
  int background = kDefaultColour;
  ColourKind foregroundKind = ColourKind::kDefault;  // how the terminal got the colour
  ColourKind backgroundKind = ColourKind::kDefault;
  bool bold = false;
  bool reverse = false;
};

struct PtyRun {
  bool started = false;    // the program was executed
  std::string startError;  // why not
  bool exited = false;     // ended by exit(): exitCode holds the code
  int exitCode = -1;
  int termSignal = 0;      // the signal that ended it, or 0
  bool timedOut = false;   // killed by the harness after timeoutMs
  std::string terminalBytes;  // everything the terminal received, unchanged
  std::string stdoutBytes;    // captured standard output (captureStdout or noTerminal)
  std::string stderrBytes;    // captured standard error (noTerminal)
  bool termiosValid = false;  // the pty's modes could be read after the run
  termios termiosBefore{};    // the modes the pty was created with
  termios termiosAfter{};     // the modes after the child ended
  int columns = 0;
  int rows = 0;
  std::vector<ScreenCell> cells;  // row by row, columns * rows cells
  int cursorColumn = 0;           // the emulated terminal's cursor, counted from 1
  int cursorRow = 0;
};

PtyRun RunOnPty(const PtyOptions& options);

// A program started and not yet read to its end: several may run at once (held at a gate, say)
// before each is finished in turn. pid is -1 where it could not be started.
struct RunningProgram {
  pid_t pid = -1;
  long long startedAtMs = 0;  // the time limit counts from here
  PtyOptions options;
  std::string startError;
  int master = -1;
  int execErrorPipe = -1;
  int stdoutPipe = -1;
  int stderrPipe = -1;
};
RunningProgram StartProgram(const PtyOptions& options);
// Reads everything the program writes, as RunOnPty does, and waits for its end.
PtyRun FinishProgram(RunningProgram& running);
// Starts every program held at one gate and lets them all go at once, as a crowd of runs starts
// on a busy board; the runs in the order given. Where the gate cannot be made, none starts.
std::vector<PtyRun> RunAtOnce(std::vector<PtyOptions> programs);

// A run with no terminal, as cron would start it: argv[0] is the executable's path, the
// environment exactly these variables, and 30 s before it is killed.
PtyOptions NoTerminalOptions(std::vector<std::string> argv, std::vector<std::string> environment = {});

// The cell at column, row (both from 1). Outside the screen: an empty cell.
const ScreenCell& CellAt(const PtyRun& run, int column, int row);
// The text of a row; cells nothing was written to count as blanks, trailing blanks removed.
std::string RowText(const PtyRun& run, int row);
// count cells from column on, exactly, empty cells as blanks.
std::string CellsText(const PtyRun& run, int column, int row, int count);
// All rows, each as RowText, with a line feed after each.
std::string ScreenText(const PtyRun& run);
// For failure messages: the exit status and the screen with the colours of each row.
std::string DescribeRun(const PtyRun& run);

// In a run with utf8 off: the byte a cell shows (0x20 to 0xFF), or -1. Bytes 0xA0 to 0xFF are
// held as the Latin-1 code points, 0x80 to 0x9F as U+E080 to U+E09F (libvterm treats U+0080
// to U+009F as of width -1).
int RawByteOf(const ScreenCell& cell);

// Colour conversions, exposed for the harness's own tests.
// ANSI colour index (bit 0 red, bit 2 blue) to PC index (bit 0 blue, bit 2 red); 0 to 15 only.
int PcIndexFromAnsiIndex(int ansiIndex);
// The PC index whose CGA palette colour is exactly this RGB value, or kOtherColour.
int PcIndexFromRgb(int red, int green, int blue);

// A minimal environment: each "NAME=value", plus PATH of the caller.
std::vector<std::string> EnvironmentWithPath(std::vector<std::string> variables);

// Number of Unicode characters in a UTF-8 string.
std::size_t Utf8Length(const std::string& text);

}  // namespace ptyscreen
