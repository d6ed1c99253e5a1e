// Tests of the terminal harness itself, with small shell programs.
#include "testing/ptyscreen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "testing/testkit.h"

namespace ptyscreen {
namespace {

using testkit::NowMs;

// The script runs as sh -c, with argv[2] holding its text. The child gets exactly the listed
// variables, so EnvironmentWithPath adds the caller's PATH; the scripts need it to find stty, head
// or od.
PtyOptions Shell(const std::string& script) {
  PtyOptions options;
  options.program = "/bin/sh";
  options.argv = {"sh", "-c", script};
  options.environment = EnvironmentWithPath({"TERM=xterm-256color", "LANG=C.UTF-8"});
  return options;
}

// The conversion swaps bits 0 and 2 and leaves bits 1 and 3 alone: 3 (binary 0011) becomes 6
// (0110), 11 (1011) becomes 14 (1110), while 2, 7 and 10 map to themselves.
TEST(ColourConversion, AnsiIndexSwapsRedAndBlue) {
  EXPECT_EQ(PcIndexFromAnsiIndex(0), 0);
  EXPECT_EQ(PcIndexFromAnsiIndex(1), 4);   // ANSI red is PC red 4
  EXPECT_EQ(PcIndexFromAnsiIndex(2), 2);
  EXPECT_EQ(PcIndexFromAnsiIndex(3), 6);   // ANSI yellow (brown) is PC 6
  EXPECT_EQ(PcIndexFromAnsiIndex(4), 1);   // ANSI blue is PC blue 1
  EXPECT_EQ(PcIndexFromAnsiIndex(7), 7);
  EXPECT_EQ(PcIndexFromAnsiIndex(10), 10);
  EXPECT_EQ(PcIndexFromAnsiIndex(11), 14);  // bright yellow
  EXPECT_EQ(PcIndexFromAnsiIndex(14), 11);  // bright cyan
  EXPECT_EQ(PcIndexFromAnsiIndex(15), 15);
  EXPECT_EQ(PcIndexFromAnsiIndex(16), kOtherColour);
}

TEST(ColourConversion, RgbMatchesTheCgaPaletteExactly) {
  EXPECT_EQ(PcIndexFromRgb(0x00, 0x00, 0x00), 0);
  EXPECT_EQ(PcIndexFromRgb(0x00, 0x00, 0xAA), 1);
  EXPECT_EQ(PcIndexFromRgb(0xAA, 0x00, 0x00), 4);
  // Brown is the palette's odd entry, with green at 0x55 and not 0xAA. The plain dark yellow
  // AA,AA,00 is therefore no palette colour and must give kOtherColour below.
  EXPECT_EQ(PcIndexFromRgb(0xAA, 0x55, 0x00), 6);
  EXPECT_EQ(PcIndexFromRgb(0xAA, 0xAA, 0xAA), 7);
  EXPECT_EQ(PcIndexFromRgb(0x55, 0xFF, 0x55), 10);
  EXPECT_EQ(PcIndexFromRgb(0xFF, 0xFF, 0x55), 14);
  EXPECT_EQ(PcIndexFromRgb(0xFF, 0xFF, 0xFF), 15);
  EXPECT_EQ(PcIndexFromRgb(0xAA, 0xAA, 0x00), kOtherColour);
  EXPECT_EQ(PcIndexFromRgb(1, 2, 3), kOtherColour);
}

TEST(RunOnPty, TextAndSixteenColours) {
  // The doubled backslash leaves the escape for the shell's printf to decode. Columns on row 1: A
  // and B at 1 and 2, a space at 3, C at 4, D at 5, E at 6, F at 7.
  const PtyRun run = RunOnPty(Shell(
      "printf '\\033[0;31;44mAB\\033[0m C\\033[91;47mD\\033[94;40mE\\033[0;1;33mF'"));
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(RowText(run, 1), "AB CDEF");
  EXPECT_EQ(CellAt(run, 1, 1).foreground, 4);
  EXPECT_EQ(CellAt(run, 1, 1).background, 1);
  EXPECT_EQ(CellAt(run, 1, 1).foregroundKind, ColourKind::kIndexed);
  EXPECT_EQ(CellAt(run, 2, 1).foreground, 4);
  EXPECT_EQ(CellAt(run, 3, 1).foreground, kDefaultColour);
  EXPECT_EQ(CellAt(run, 3, 1).background, kDefaultColour);
  EXPECT_EQ(CellAt(run, 3, 1).foregroundKind, ColourKind::kDefault);
  // SGR 91 is ANSI index 9 (1001), which the bit swap turns into PC index 12 (1100); SGR 94 goes
  // the other way, from 12 to 9.
  EXPECT_EQ(CellAt(run, 5, 1).foreground, 12);  // SGR 91: bright red
  EXPECT_EQ(CellAt(run, 5, 1).background, 7);
  EXPECT_EQ(CellAt(run, 6, 1).foreground, 9);   // SGR 94: bright blue
  // SGR 40 selects black explicitly, so the background is index 0 and must stay distinct from
  // kDefaultColour, which is -1.
  EXPECT_EQ(CellAt(run, 6, 1).background, 0);
  // SGR 1 with 33: libvterm keeps the index (6, brown) and reports bold beside it.
  EXPECT_EQ(CellAt(run, 7, 1).foreground, 6);
  EXPECT_TRUE(CellAt(run, 7, 1).bold);
  EXPECT_EQ(CellAt(run, 8, 1).text, "");  // nothing written there
}

TEST(RunOnPty, TrueColourIsMatchedAgainstTheCgaPalette) {
  // In decimal, 170 is 0xAA and 85 is 0x55: A is brown (6) on blue (1), B has a foreground outside
  // the palette on yellow (14). The kind stays kRgb even where the value matches a PC index.
  const PtyRun run = RunOnPty(Shell(
      "printf '\\033[38;2;170;85;0;48;2;0;0;170mA\\033[38;2;1;2;3;48;2;255;255;85mB'"));
  EXPECT_EQ(CellAt(run, 1, 1).foreground, 6);
  EXPECT_EQ(CellAt(run, 1, 1).background, 1);
  EXPECT_EQ(CellAt(run, 1, 1).foregroundKind, ColourKind::kRgb);
  EXPECT_EQ(CellAt(run, 1, 1).backgroundKind, ColourKind::kRgb);
  EXPECT_EQ(CellAt(run, 2, 1).foreground, kOtherColour);
  EXPECT_EQ(CellAt(run, 2, 1).background, 14);
}

TEST(RunOnPty, Utf8Glyphs) {
  const PtyRun run = RunOnPty(Shell("printf '\\342\\225\\224\\342\\226\\262x'"));  // ╔▲x
  EXPECT_EQ(CellAt(run, 1, 1).text, "╔");
  EXPECT_EQ(CellAt(run, 2, 1).text, "▲");
  EXPECT_EQ(CellAt(run, 3, 1).text, "x");
  EXPECT_EQ(RowText(run, 1), "╔▲x");
  // Characters are counted, not bytes: the string holds 3 + 3 + 1 = 7 bytes but 3 characters.
  EXPECT_EQ(Utf8Length(RowText(run, 1)), 3u);
}

TEST(RunOnPty, RawBytesReadAsLatin1WithUtf8Off) {
  // The octal escapes are the bytes FE, BA, C9, then A, then 80, 9B, 1E, then B.
  PtyOptions options = Shell("printf '\\376\\272\\311A\\200\\233\\036B'");
  options.utf8 = false;
  const PtyRun run = RunOnPty(options);
  // The literal is split before A and B because a hex escape takes every hex digit that follows:
  // \xC9A would be read as one escape. The raw bytes stay the same whatever the emulator makes of
  // them.
  EXPECT_EQ(run.terminalBytes, "\xFE\xBA\xC9" "A\x80\x9B\x1E" "B");
  EXPECT_EQ(CellAt(run, 1, 1).text, "\u00FE");
  EXPECT_EQ(CellAt(run, 2, 1).text, "\u00BA");
  EXPECT_EQ(CellAt(run, 3, 1).text, "\u00C9");
  EXPECT_EQ(CellAt(run, 4, 1).text, "A");
  // Bytes 0x80 to 0x9F are cells too, never C1 controls (0x9B would be CSI).
  EXPECT_EQ(CellAt(run, 5, 1).text, "\uE080");
  EXPECT_EQ(CellAt(run, 6, 1).text, "\uE09B");
  EXPECT_EQ(RawByteOf(CellAt(run, 1, 1)), 0xFE);
  EXPECT_EQ(RawByteOf(CellAt(run, 2, 1)), 0xBA);
  EXPECT_EQ(RawByteOf(CellAt(run, 4, 1)), 'A');
  EXPECT_EQ(RawByteOf(CellAt(run, 5, 1)), 0x80);
  EXPECT_EQ(RawByteOf(CellAt(run, 6, 1)), 0x9B);
  // Eight bytes were written but 0x1E takes no cell, so B is in column 7 and column 8 is empty,
  // which has no byte to give back.
  EXPECT_EQ(RawByteOf(CellAt(run, 8, 1)), -1);
  // A C0 byte such as 0x1E stays a control for the emulator and takes no cell.
  EXPECT_EQ(CellAt(run, 7, 1).text, "B");
}

TEST(RunOnPty, CursorPositionAndWrap) {
  // The escape sequence names the row first and the column second, both from 1, as cursorRow and
  // cursorColumn count.
  const PtyRun run = RunOnPty(Shell("printf 'abc\\033[5;10H'"));
  EXPECT_EQ(run.cursorColumn, 10);
  EXPECT_EQ(run.cursorRow, 5);
  std::string eighty(80, 'x');
  // Eighty characters fill row 1 exactly, and the 81st wraps to row 2, leaving the cursor after it
  // in column 2.
  const PtyRun wrapped = RunOnPty(Shell("printf '" + eighty + "y'"));
  EXPECT_EQ(RowText(wrapped, 1), eighty);
  EXPECT_EQ(RowText(wrapped, 2), "y");
  EXPECT_EQ(wrapped.cursorColumn, 2);
  EXPECT_EQ(wrapped.cursorRow, 2);
}

TEST(RunOnPty, LineFeedBecomesCarriageReturnLineFeedOnThePty) {
  const PtyRun run = RunOnPty(Shell("printf 'ab\\ncd\\n'"));
  // The terminal's output processing puts a carriage return before each line feed. Without it "cd"
  // would start in column 3, under the end of "ab".
  EXPECT_EQ(run.terminalBytes, "ab\r\ncd\r\n");
  EXPECT_EQ(RowText(run, 2), "cd");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 3);
}

TEST(RunOnPty, ExitCodesAndSignals) {
  const PtyRun code = RunOnPty(Shell("exit 42"));
  EXPECT_TRUE(code.exited);
  EXPECT_EQ(code.exitCode, 42);
  EXPECT_EQ(code.termSignal, 0);
  // $$ is the shell's own pid, so the child itself dies of the signal: termSignal is set and
  // exited stays false.
  const PtyRun killed = RunOnPty(Shell("kill -TERM $$"));
  EXPECT_FALSE(killed.exited);
  EXPECT_EQ(killed.termSignal, SIGTERM);
}

TEST(RunOnPty, MissingProgramIsReported) {
  PtyOptions options;
  // With argv left empty the program path serves as argv[0]. A failed exec must show in started
  // and startError, not pass for a program that ran and returned a code.
  options.program = "/nonexistent/program";
  const PtyRun run = RunOnPty(options);
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.startError.find("No such file"), std::string::npos) << run.startError;
}

TEST(RunOnPty, StandardOutputApartFromTheTerminal) {
  // One write to each of three destinations: standard output goes to the pipe, /dev/tty still
  // reaches the pty, and standard error stays on it.
  PtyOptions options = Shell("echo out; printf tty > /dev/tty; printf err >&2");
  options.captureStdout = true;
  const PtyRun run = RunOnPty(options);
  // A pipe has no terminal output processing, so the line feed arrives without a carriage return,
  // unlike in the next test.
  EXPECT_EQ(run.stdoutBytes, "out\n");
  EXPECT_EQ(run.terminalBytes, "ttyerr");  // stderr stays on the terminal
  EXPECT_EQ(RowText(run, 1), "ttyerr");
}

TEST(RunOnPty, StandardOutputOnThePtyByDefault) {
  const PtyRun run = RunOnPty(Shell("echo out"));
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.terminalBytes, "out\r\n");
}

TEST(RunOnPty, EnvironmentIsExactlyTheGivenList) {
  PtyOptions options;
  // env without arguments prints its environment, so one variable too many or too few shows. A
  // shell could add variables of its own, such as PWD.
  options.program = "/usr/bin/env";
  options.environment = {"A=1", "B=two words"};
  options.captureStdout = true;
  const PtyRun run = RunOnPty(options);
  EXPECT_EQ(run.stdoutBytes, "A=1\nB=two words\n");
}

TEST(RunOnPty, WorkingDirectory) {
  PtyOptions options = Shell("pwd");
  options.workingDirectory = "/usr";
  options.captureStdout = true;
  EXPECT_EQ(RunOnPty(options).stdoutBytes, "/usr\n");
  // A directory that cannot be entered must stop the start, or the program would run somewhere the
  // caller did not ask for.
  options.workingDirectory = "/nonexistent-dir";
  EXPECT_FALSE(RunOnPty(options).started);
}

TEST(RunOnPty, TerminalSize) {
  PtyOptions options = Shell("stty size");
  // stty prints rows before columns, the reverse of the order in PtyOptions.
  EXPECT_EQ(RowText(RunOnPty(options), 1), "25 80");
  options.columns = 100;
  options.rows = 30;
  const PtyRun run = RunOnPty(options);
  EXPECT_EQ(RowText(run, 1), "30 100");
  EXPECT_EQ(run.columns, 100);
  EXPECT_EQ(run.cells.size(), 3000u);
}

TEST(RunOnPty, ControllingTerminalIsThePty) {
  PtyOptions options = Shell("tty; test -t 0 && echo stdin-tty");
  options.captureStdout = true;
  const PtyRun run = RunOnPty(options);
  // rfind with position 0 can match only at the start, so this tests for a prefix. tty names the
  // terminal on standard input, which stays on the pty while standard output is captured.
  EXPECT_EQ(run.stdoutBytes.rfind("/dev/pts/", 0), 0u) << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("stdin-tty"), std::string::npos);
}

TEST(RunOnPty, NoTerminalMode) {
  // Opening /dev/tty fails without a controlling terminal; the subshell confines that failure.
  // read meets the end of /dev/null at once and returns non-zero, so "read-something" is not
  // printed.
  PtyOptions options = Shell(
      "if (: </dev/tty) 2>/dev/null; then echo has-tty; else echo no-tty; fi; "
      "test -t 0 || echo stdin-not-tty; read x && echo read-something; echo e >&2; exit 7");
  options.noTerminal = true;
  const PtyRun run = RunOnPty(options);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 7);
  EXPECT_EQ(run.stdoutBytes, "no-tty\nstdin-not-tty\n");
  EXPECT_EQ(run.stderrBytes, "e\n");
  EXPECT_EQ(run.terminalBytes, "");
  EXPECT_FALSE(run.termiosValid);
  // The screen exists even without a terminal: 25 rows by default, each empty and followed by its
  // line feed.
  EXPECT_EQ(ScreenText(run), std::string(25, '\n'));
}

TEST(RunOnPty, TypingAfterATextHasAppeared) {
  PtyOptions options = Shell("printf 'ready '; read x; echo \"got:$x\"");
  // The fields are afterBytes, afterText, delayMs, type and signal. The line feed in the typed
  // text completes the line; until then the shell's read would go on waiting.
  options.triggers.push_back({0, "ready", 50, "hello\n", 0});
  const PtyRun run = RunOnPty(options);
  EXPECT_EQ(run.exitCode, 0);
  // The terminal's own echo shows what was typed, then the shell's line.
  EXPECT_EQ(RowText(run, 1), "ready hello");
  EXPECT_EQ(RowText(run, 2), "got:hello");
}

TEST(RunOnPty, CtrlCTypedIsEchoedAndInterrupts) {
  // exec puts sleep in the shell's place, so the signal ends the child the harness waits for and
  // shows in termSignal, not as a shell's exit code.
  PtyOptions options = Shell("printf go; exec sleep 5");
  // Fires 50 ms after the two bytes of "go". The signal field is 0: the SIGINT must come from the
  // terminal's handling of the typed Ctrl-C.
  options.triggers.push_back({2, "", 50, "\x03", 0});
  const long long start = NowMs();
  const PtyRun run = RunOnPty(options);
  EXPECT_LT(NowMs() - start, 3000);
  EXPECT_FALSE(run.exited);
  EXPECT_EQ(run.termSignal, SIGINT);
  // With ECHO and ECHOCTL on, the line discipline echoes ^C itself.
  EXPECT_EQ(RowText(run, 1), "go^C");
}

TEST(RunOnPty, SignalAtATrigger) {
  PtyOptions options = Shell("printf go; exec sleep 5");
  // Nothing is typed here; the harness sends the signal to the child directly.
  options.triggers.push_back({0, "go", 20, "", SIGTERM});
  const PtyRun run = RunOnPty(options);
  EXPECT_EQ(run.termSignal, SIGTERM);
  EXPECT_FALSE(run.timedOut);
}

TEST(RunOnPty, HungProgramIsKilledAfterTheTimeout) {
  PtyOptions options = Shell("exec sleep 30");
  options.timeoutMs = 300;
  const long long start = NowMs();
  const PtyRun run = RunOnPty(options);
  // Well under the 30 s of the sleep, so only the 300 ms limit can have ended the run, with room
  // for a slow machine.
  EXPECT_LT(NowMs() - start, 3000);
  EXPECT_TRUE(run.timedOut);
  EXPECT_EQ(run.termSignal, SIGKILL);
  EXPECT_FALSE(run.exited);
}

TEST(RunOnPty, ModesAfterTheRun) {
  const PtyRun plain = RunOnPty(Shell("true"));
  ASSERT_TRUE(plain.termiosValid);
  EXPECT_NE(plain.termiosAfter.c_lflag & ECHO, 0u);
  // A program that leaves the modes alone must leave them as the pty was created; the second run
  // shows that changes made by the child are still visible after its end.
  EXPECT_EQ(plain.termiosAfter.c_lflag, plain.termiosBefore.c_lflag);
  const PtyRun quiet = RunOnPty(Shell("stty -echo -icanon"));
  ASSERT_TRUE(quiet.termiosValid);
  EXPECT_EQ(quiet.termiosAfter.c_lflag & ECHO, 0u);
  EXPECT_EQ(quiet.termiosAfter.c_lflag & ICANON, 0u);
}

TEST(RunOnPty, TheEmulatorAnswersCursorPositionReports) {
  // The answer to the report request, ESC [ 3 ; 5 R, is six bytes with no line end. Hence -icanon
  // and min 6, so that head gets it without a newline, and -echo, so that it is not echoed.
  PtyOptions options = Shell(
      "stty -echo -icanon min 6; printf '\\033[3;5H\\033[6n' >/dev/tty; "
      "head -c 6 </dev/tty | od -An -c >&3; stty echo icanon");
  // Makes descriptor 3 a copy of the captured standard output before the rest runs; od writes
  // there and its redirection would fail without it.
  options.argv[2] = "exec 3>&1; " + options.argv[2];
  options.captureStdout = true;
  const PtyRun run = RunOnPty(options);
  // od -c shows ESC as 033 and pads every character to a field of four, hence the three blanks
  // between them.
  EXPECT_NE(run.stdoutBytes.find("033   [   3   ;   5   R"), std::string::npos) << run.stdoutBytes;
}

// Erasing and scrolling fill with the current background (bce): libvterm does it.
TEST(RunOnPty, EraseAndScrollUseTheCurrentBackground) {
  // SGR 44 is ANSI blue, PC index 1. The erased cells take the current colours but hold no text.
  const PtyRun cleared = RunOnPty(Shell("printf '\\033[0;37;44m\\033[H\\033[2J'"));
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(CellAt(cleared, column, row).background, 1) << column << "," << row;
      ASSERT_EQ(CellAt(cleared, column, row).foreground, 7) << column << "," << row;
      ASSERT_EQ(CellAt(cleared, column, row).text, "");
    }
  // The erase starts at column 2 and runs to the end of the row, so "a" keeps the default
  // background while columns 2 to 80 turn red (SGR 41, PC index 4).
  const PtyRun lineErased = RunOnPty(Shell("printf 'abc\\033[41m\\033[1;2H\\033[K'"));
  EXPECT_EQ(CellAt(lineErased, 1, 1).background, kDefaultColour);
  EXPECT_EQ(CellAt(lineErased, 2, 1).background, 4);
  EXPECT_EQ(CellAt(lineErased, 80, 1).background, 4);
  EXPECT_EQ(RowText(lineErased, 1), "a");
  // The line feed on the bottom row scrolls by one: "top" leaves the screen, "last" moves from row
  // 25 to 24, and the new row 25 is filled with green (2), set just before.
  const PtyRun scrolled = RunOnPty(Shell("printf 'top\\033[25;1Hlast\\033[42m\\n'"));
  EXPECT_EQ(RowText(scrolled, 24), "last");
  EXPECT_EQ(RowText(scrolled, 1), "");
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(CellAt(scrolled, column, 25).background, 2) << column;
    ASSERT_EQ(CellAt(scrolled, column, 25).text, "");
  }
  EXPECT_EQ(CellAt(scrolled, 1, 24).background, kDefaultColour);
}

TEST(RunOnPty, Helpers) {
  const PtyRun run = RunOnPty(Shell("printf 'a  b\\033[2;3Hc'"));
  EXPECT_EQ(RowText(run, 1), "a  b");
  // CellsText returns exactly the count asked for, so the two unwritten cells after "b" become
  // blanks that RowText would remove.
  EXPECT_EQ(CellsText(run, 1, 1, 6), "a  b  ");
  // Columns 79 to 82: two unwritten cells on the screen and two past its edge.
  EXPECT_EQ(CellsText(run, 79, 1, 4), "    ");  // beyond the screen: blanks
  EXPECT_EQ(RowText(run, 2), "  c");
  EXPECT_EQ(CellAt(run, 0, 1).text, "");
  EXPECT_EQ(CellAt(run, 81, 1).text, "");
  EXPECT_EQ(ScreenText(run).substr(0, 9), "a  b\n  c\n");
  EXPECT_NE(DescribeRun(run).find("exit code 0"), std::string::npos);
}

int OpenDescriptors() {
  int count = 0;
  // F_GETFD fails on a closed descriptor and changes nothing on an open one. Descriptors from 1024
  // up are not counted.
  for (int fd = 0; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++count;
  return count;
}

TEST(RunOnPty, ManyRunsLeakNoDescriptors) {
  const int before = OpenDescriptors();
  // Repeated runs turn even one descriptor lost per run into a clear difference; the runs without
  // a terminal take the path with pipes and no pty.
  for (int i = 0; i < 30; ++i) RunOnPty(Shell("true"));
  PtyOptions noTerminal = Shell("true");
  noTerminal.noTerminal = true;
  for (int i = 0; i < 10; ++i) RunOnPty(noTerminal);
  EXPECT_EQ(OpenDescriptors(), before);
  // Nothing of the harness's own descriptors reaches the child: ls sees 0, 1, 2 and the
  // descriptor of the folder it reads.
  PtyOptions options = Shell("exec ls /proc/self/fd");
  options.captureStdout = true;
  EXPECT_EQ(RunOnPty(options).stdoutBytes, "0\n1\n2\n3\n");
}

// Whether the process runs (or is stopped): it exists and is no zombie.
bool Running(pid_t pid) {
  // Reads the state from /proc because a signal-0 probe would also succeed for a zombie. A process
  // that is gone has no such file, so reading the line fails.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold blanks or parentheses, so the last one is sought. In
  // "12 (a) b) S 1" it is the one before " S", and the state letter is two characters on.
  const std::size_t after = line.rfind(')');
  return after != std::string::npos && after + 2 < line.size() && line[after + 2] != 'Z';
}

// The pids a script wrote into a file, one a line.
std::vector<pid_t> PidsIn(const std::string& path) {
  std::vector<pid_t> pids;
  std::ifstream in(path);
  // Stops at the end or at anything that is no number; a missing file gives an empty list, which
  // the callers' size check catches.
  for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

// A job that ignores the hang-up the terminal's end brings, its pid and the shell's into the file.
std::string JobThatOutlivesItsShell(const std::string& pidFile) {
  // An ignored signal stays ignored across exec, so sleep survives the hang-up under the pid in
  // $!. The first redirection empties the file and the second appends: the job's pid, then the
  // shell's. The trailing "; " lets the caller add a command.
  return "(trap '' HUP; exec sleep 30) & echo $! >" + pidFile + "; echo $$ >>" + pidFile + "; ";
}

// What a run leaves in its session is killed with it: a job a shell put into a group of its own,
// a command in the background of a run with no terminal, and the same where the run times out.
TEST(RunOnPty, WhatTheRunLeftRunningEndsWithIt) {
  // The test process's pid keeps test processes running side by side from sharing the file.
  const std::string pidFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/swtools-ptyscreen-" + std::to_string(getpid());
  // Columns: title, the script, no terminal, the time limit, whether the run times out.
  const struct {
    const char* title;
    const char* script;
    bool noTerminal;
    int timeoutMs;
    bool timesOut;
  } cases[] = {
      {"a job of a job-control shell that ends", "set -m; %s exit 0", false, 10000, false},
      {"a job of a job-control shell that hangs", "set -m; %s exec sleep 30", false, 500, true},
      {"a background command of a run with no terminal", "%s exit 0", true, 10000, false},
      {"a background command of a hung run with no terminal", "%s exec sleep 30", true, 500, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Pids left from the case before would otherwise be read as this one's if the script failed to
    // write its own.
    std::remove(pidFile.c_str());
    std::string script = c.script;
    // "set -m" in the first two scripts gives the job a process group of its own, so killing the
    // shell's group alone would miss it.
    script.replace(script.find("%s"), 2, JobThatOutlivesItsShell(pidFile));
    PtyOptions options = Shell(script);
    options.noTerminal = c.noTerminal;
    options.timeoutMs = c.timeoutMs;
    const long long start = NowMs();
    const PtyRun run = RunOnPty(options);
    // The job keeps the terminal or the pipes open for up to 30 s. Ending within 5 s, under the 10
    // s limit of the "exit 0" cases, shows that the run did not wait for it.
    EXPECT_LT(NowMs() - start, 5000);
    EXPECT_EQ(run.timedOut, c.timesOut) << DescribeRun(run);
    const std::vector<pid_t> pids = PidsIn(pidFile);
    // Without two pids the loop below would have nothing to check and would pass although the
    // script never started its job.
    ASSERT_EQ(pids.size(), 2u) << DescribeRun(run);
    for (pid_t pid : pids) EXPECT_FALSE(Running(pid)) << "pid " << pid << " still runs";
    for (pid_t pid : pids)
      if (Running(pid)) kill(pid, SIGKILL);  // what the harness left is not the next case's concern
  }
  std::remove(pidFile.c_str());
}

// Run alone by the next row, with a short bound: a run that would go on for 30 s, and a job of
// its shell, both killed once the row's bound is up.
TEST(RowBound, DISABLED_RowThatHangs) {
  const char* pidFile = std::getenv("SW_PROBE_PID_FILE");
  ASSERT_NE(pidFile, nullptr);
  PtyOptions options = Shell("set -m; " + JobThatOutlivesItsShell(pidFile) + "exec sleep 30");
  // Far above the 700 ms row bound the next test sets, so the row's bound acts first and not the
  // run's own limit.
  options.timeoutMs = 30000;
  RunOnPty(options);
}

// A row that outlasts its bound fails there, long before CTest's timeout, and leaves nothing it
// started running.
TEST(RowBound, ARowPastItsBoundFailsAndItsRunsAreKilled) {
  char self[PATH_MAX] = {};
  // readlink writes no terminating zero; the zeroed buffer and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string pidFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/swtools-rowbound-" + std::to_string(getpid());
  std::remove(pidFile.c_str());
  // The test program starts itself again with just the hanging row selected, so that the row's
  // failure happens in a child and can be examined here.
  PtyOptions options = NoTerminalOptions(
      {self, "--gtest_filter=RowBound.DISABLED_RowThatHangs", "--gtest_also_run_disabled_tests"},
      EnvironmentWithPath({"SW_ROW_BOUND_MS=700", "SW_PROBE_PID_FILE=" + pidFile}));
  options.timeoutMs = 10000;
  const long long start = NowMs();
  const PtyRun run = RunOnPty(options);
  EXPECT_LT(NowMs() - start, 5000);
  // The inner process must end by itself at its row's bound; a timeout here would mean this run's
  // 10 s limit had to kill it.
  EXPECT_FALSE(run.timedOut);
  EXPECT_TRUE(run.exited);
  // A Google Test program returns 1 when a test failed, so the bound counts as an ordinary failure
  // and not as death by a signal.
  EXPECT_EQ(run.exitCode, 1) << DescribeRun(run);
  EXPECT_NE(run.stderrBytes.find("RowBound.DISABLED_RowThatHangs: still running after its bound of 700 ms"),
            std::string::npos)
      << run.stderrBytes;
  const std::vector<pid_t> pids = PidsIn(pidFile);
  ASSERT_EQ(pids.size(), 2u) << DescribeRun(run);
  // The inner shell runs on a pty, in a session apart from the inner test program's, so the
  // clean-up of this outer run's session does not account for its end: the row bound must have
  // killed it.
  for (pid_t pid : pids) EXPECT_FALSE(Running(pid)) << "pid " << pid << " still runs";
  for (pid_t pid : pids)
    if (Running(pid)) kill(pid, SIGKILL);
  std::remove(pidFile.c_str());
}

}  // namespace
}  // namespace ptyscreen
