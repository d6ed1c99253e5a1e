// In-process tests of the screen model: cells, cursor, colours, wrap and scroll, alarm, title box, break.
#include "lib/console/console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/console/console_testhooks.h"
#include "lib/console/cp437.h"
#include "lib/console/render_testhooks.h"
#include "platform/speaker.h"
#include "platform/speaker_testhooks.h"
#include "testing/inprocess.h"

namespace {

using inprocess::ExitCodeOf;
using inprocess::ScreenRowText;
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { inprocess::FreshRun(); }
};

TEST_F(ConsoleTest, StartsInLightGreyOnBlackAndClearsInTheCurrentColours) {
  EXPECT_EQ(CurrentAttribute(), 0x07);
  SetForeground(kWhite);
  SetBackground(1);
  WriteText("x");
  ClearScreen();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(ScreenCell(column, row).glyph, ' ');
      ASSERT_EQ(ScreenCell(column, row).attribute, 0x1F);
    }
}

// Light grey on black in the model; on the terminal the halves not set since the start are its
// own colours, also where light grey or black is then set explicitly.
TEST_F(ConsoleTest, StartColoursStayTheTerminalsOwnHalfByHalfUntilSet) {
  constexpr Colours kBoth = kOwnForeground | kOwnBackground;
  EXPECT_EQ(ScreenCell(1, 1).ownColours, kBoth);
  ClearScreen();
  WriteText("a");
  EXPECT_EQ(ScreenCell(1, 1).attribute, 0x07);
  EXPECT_EQ(ScreenCell(1, 1).ownColours, kBoth);
  SetForeground(kLightGrey);
  WriteText("b");
  EXPECT_EQ(ScreenCell(2, 1).attribute, 0x07);
  EXPECT_EQ(ScreenCell(2, 1).ownColours, kOwnBackground);
  ClearScreen();
  EXPECT_EQ(ScreenCell(80, 25).ownColours, kOwnBackground);
  SetBackground(kBlack);
  MoveCursor(80, 25);
  WriteText("c");  // scrolls: the new row in the current colours, nothing of the start left
  EXPECT_EQ(ScreenCell(1, 25).ownColours, 0);
  EXPECT_EQ(ScreenCell(1, 24).ownColours, kOwnBackground);
}

TEST_F(ConsoleTest, ColourChangesKeepTheOtherHalfOfTheAttribute) {
  SetForeground(kWhite);
  SetBackground(kRed);
  EXPECT_EQ(CurrentAttribute(), 0x4F);
  SetBackground(kBlack);
  EXPECT_EQ(CurrentAttribute(), 0x0F);
  SetForeground(kYellow);
  EXPECT_EQ(CurrentAttribute(), 0x0E);
  SetBackground(0xF9);  // only three bits make a background: nothing ever blinks
  EXPECT_EQ(CurrentAttribute(), 0x1E);
}

TEST_F(ConsoleTest, GlyphsTakeBothCurrentColoursWhateverTheCellHad) {
  SetBackground(1);
  ClearScreen();
  SetForeground(kLightGreen);
  SetBackground(kBlack);
  WriteText("ab");
  EXPECT_EQ(ScreenCell(1, 1).attribute, 0x0A);
  EXPECT_EQ(ScreenCell(2, 1).attribute, 0x0A);
  EXPECT_EQ(ScreenCell(3, 1).attribute, 0x17);  // behind the text: untouched
}

TEST_F(ConsoleTest, MoveCursorOutsideTheScreenLeavesTheCursor) {
  MoveCursor(5, 6);
  for (auto [column, row] : std::vector<std::pair<int, int>>{{0, 6}, {81, 6}, {2, 26}, {2, 0}, {255, 255}}) {
    MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    EXPECT_EQ(CursorColumn(), 5) << column << "," << row;
    EXPECT_EQ(CursorRow(), 6) << column << "," << row;
  }
  MoveCursor(80, 25);
  EXPECT_EQ(CursorColumn(), 80);
  EXPECT_EQ(CursorRow(), 25);
}

// text written at column 5 of row 3, the cursor after it, what row 3 then shows from column 1
struct ControlCase {
  const char* name;
  std::string text;
  int column;
  int row;
  std::string rowThree;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class ControlByteTest : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlByteTest, ActsAsTheConsoleDoes) {
  const ControlCase& c = GetParam();
  MoveCursor(5, 3);
  WriteText(c.text);
  EXPECT_EQ(CursorColumn(), c.column);
  EXPECT_EQ(CursorRow(), c.row);
  EXPECT_EQ(ScreenRowText(3, 1, 8), c.rowThree);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ControlByteTest,
    ::testing::Values(ControlCase{"Bell", "ab\a", 7, 3, "    ab  "},
                      ControlCase{"BackspaceErasesNothing", "ab\bc", 7, 3, "    ac  "},
                      ControlCase{"BackspaceStopsAtColumnOne", "\b\b\b\b\b\bz", 2, 3, "z       "},
                      ControlCase{"CarriageReturnKeepsTheRow", "ab\rc", 2, 3, "c   ab  "},
                      ControlCase{"LineFeedKeepsTheColumn", "ab\nc", 8, 4, "    ab  "},
                      ControlCase{"UpArrowIsAGlyph", "\x1E", 6, 3, "    \x1E   "}),
    [](const ::testing::TestParamInfo<ControlCase>& param) { return std::string(param.param.name); });

TEST_F(ConsoleTest, AGlyphInTheLastColumnWrapsAtOnce) {
  MoveCursor(80, 4);
  WriteText("x");
  EXPECT_EQ(ScreenCell(80, 4).glyph, 'x');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 5);
}

TEST_F(ConsoleTest, WrapOnTheLastRowScrollsWithABlankRowInTheCurrentColours) {
  WriteText("top");
  MoveCursor(1, 2);
  WriteText("second");
  SetBackground(1);
  MoveCursor(80, 25);
  WriteText("z");
  EXPECT_EQ(ScreenRowText(1, 1, 6), "second");
  EXPECT_EQ(ScreenCell(80, 24).glyph, 'z');
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25);
  for (int column = 1; column <= 80; ++column) {
    ASSERT_EQ(ScreenCell(column, 25).glyph, ' ');
    ASSERT_EQ(ScreenCell(column, 25).attribute, 0x17);
  }
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrollsAndKeepsTheColumn) {
  MoveCursor(7, 25);
  WriteText("q\n");
  EXPECT_EQ(ScreenCell(7, 24).glyph, 'q');
  EXPECT_EQ(CursorColumn(), 8);
  EXPECT_EQ(CursorRow(), 25);
}

// A clear blanks the whole model, also the rows it has not written since: a scroll afterwards
// brings up blank rows, not what stood there before the clear (a repaint after a stop draws the
// model whole). One row written, then a line feed past the bottom.
TEST_F(ConsoleTest, AScrollAfterAClearBringsUpNoRowFromBeforeIt) {
  for (int row = 1; row <= 25; ++row) {
    MoveCursor(1, static_cast<uint8_t>(row));
    WriteText(std::string(79, static_cast<char>('A' + row % 26)));
  }
  ClearScreen();
  WriteText("one");
  MoveCursor(1, 25);
  WriteLine("");
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(ScreenRowText(row), std::string(80, ' ')) << "row " << row;
}

TEST_F(ConsoleTest, WriteLineOfEightyGlyphsLeavesAnEmptyRowBehindIt) {
  MoveCursor(1, 3);
  WriteLine(std::string(80, '='));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_EQ(ScreenRowText(4), std::string(80, ' '));
}

TEST_F(ConsoleTest, WriteLineOfNothingOnlyMovesTheCursor) {
  MoveCursor(9, 3);
  WriteLine("");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 4);
  EXPECT_EQ(ScreenRowText(3), std::string(80, ' '));
}

TEST_F(ConsoleTest, TitleBoxFillsFortyColumnsWhiteOnRedAndLeavesYellowOnBlack) {
  ClearScreen();
  const std::string_view title = "║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437;
  DrawTitleBox(title);
  EXPECT_EQ(ScreenRowText(1, 1, 40), std::string("╔══════════════════════════════════════╗"_cp437));
  EXPECT_EQ(ScreenRowText(2, 1, 40), std::string(title));
  EXPECT_EQ(ScreenRowText(3, 1, 40), std::string("║                                      ║"_cp437));
  EXPECT_EQ(ScreenRowText(4, 34, 40), std::string("v1.0  ║"_cp437));
  EXPECT_EQ(ScreenCell(1, 4).glyph, 0xBA);
  EXPECT_EQ(ScreenRowText(5, 1, 40), std::string("╚══════════════════════════════════════╝"_cp437));
  for (int row = 1; row <= 5; ++row) {
    for (int column = 1; column <= 40; ++column) ASSERT_EQ(ScreenCell(column, row).attribute, 0x4F);
    for (int column = 41; column <= 80; ++column) {
      ASSERT_EQ(ScreenCell(column, row).attribute, 0x07);
      ASSERT_EQ(ScreenCell(column, row).ownColours, kOwnForeground | kOwnBackground);
    }
  }
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 6);
  EXPECT_EQ(CurrentAttribute(), 0x0E);
}

// The tones the alarm asked for, in order: hertz, or 0 for the stop; and the waits.
TEST_F(ConsoleTest, AlarmPlaysFourTonesInOrderForFourHundredMilliseconds) {
  PlayAlarm();
  EXPECT_EQ(inprocess::TonesPlayed(), (std::vector<unsigned>{1000, 400, 900, 300, 0}));
  EXPECT_EQ(inprocess::ToneWaits(), (std::vector<unsigned>{150, 50, 150, 50}));
}

TEST_F(ConsoleTest, BreakIsActedOnAfterTheNextWriteWithCaretCAndALineEnd) {
  SetForeground(kYellow);
  MoveCursor(1, 6);
  NoteBreakRequest();
  SetForeground(kWhite);  // a colour change is no output: the break waits
  MoveCursor(3, 6);
  EXPECT_EQ(ExitCodeOf([] { WriteText("ab"); }), 255);
  EXPECT_EQ(ScreenRowText(6, 1, 6), "  ab^C");
  EXPECT_EQ(ScreenCell(5, 6).attribute, 0x0F);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 7);
}

// The box reaches the terminal in one piece, but a break request noted before it is acted on
// behind its first row, as behind a WriteLine of that row: the rows after it are never drawn.
TEST_F(ConsoleTest, BreakDuringTheTitleBoxIsActedOnBehindTheRowItCameDuring) {
  ClearScreen();
  NoteBreakRequest();
  EXPECT_EQ(ExitCodeOf([] { DrawTitleBox("║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437); }), 255);
  EXPECT_EQ(ScreenRowText(1, 1, 40), std::string("╔══════════════════════════════════════╗"_cp437));
  EXPECT_EQ(ScreenRowText(2, 1, 40), "^C" + std::string(38, ' '));
  EXPECT_EQ(ScreenRowText(3, 1, 40), std::string(40, ' '));
  EXPECT_NE(RenderKeptOutput().find("\xE2\x95\x97\x1b[2;1H^C"), std::string::npos) << "the top row, then ^C";
}

// The screen goes to the terminal in one write at the end of the run; where the run is about to
// wait (the alarm, a busy lock) what was drawn so far goes first, so that it shows meanwhile.
TEST_F(ConsoleTest, TheScreenGoesOutAtTheEndOrBeforeAWait) {
  ClearScreen();
  DrawTitleBox("║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437);
  MoveCursor(2, 6);
  WriteText("■ Status Report ■"_cp437);
  EXPECT_EQ(RenderKeptOutput(), "") << "sent before a wait or the end";
  PlayAlarm();
  const std::string beforeTheAlarm = RenderKeptOutput();
  EXPECT_NE(beforeTheAlarm.find("\xE2\x95\x97"), std::string::npos) << "the title box does not show during the alarm";
  EXPECT_NE(beforeTheAlarm.find("Status Report"), std::string::npos);
  WriteLine("a");
  EXPECT_EQ(RenderKeptOutput(), beforeTheAlarm);
  ActOnBreakBeforeWait();
  EXPECT_NE(RenderKeptOutput().find("a", beforeTheAlarm.size()), std::string::npos) << "not sent before a lock's wait";
  WriteLine("b");
  EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 0);
  EXPECT_NE(RenderKeptOutput().find("b", beforeTheAlarm.size()), std::string::npos) << "not sent at the end";
}

// Rows of coloured pieces are one operation: each further row from the given column after a line
// end, each piece in its own colour.
TEST_F(ConsoleTest, RowsOfPiecesAreOneOperation) {
  ClearScreen();
  MoveCursor(2, 6);
  const std::size_t before = RenderKeptOutput().size();
  const TextSpan first[] = {{"ab", kYellow}, {"cd", kLightGreen}};
  const TextSpan third[] = {{"e", kWhite}};
  const std::span<const TextSpan> rows[] = {first, {}, third};
  WriteRows(3, rows);
  RenderFlush();
  EXPECT_GT(RenderKeptOutput().size(), before);
  EXPECT_EQ(ScreenRowText(6, 1, 6), " abcd ");
  EXPECT_EQ(ScreenCell(2, 6).attribute, kYellow);
  EXPECT_EQ(ScreenCell(4, 6).attribute, kLightGreen);
  EXPECT_EQ(ScreenRowText(7, 1, 80), std::string(80, ' '));
  EXPECT_EQ(ScreenRowText(8, 1, 4), "  e ");
  EXPECT_EQ(ScreenCell(3, 8).attribute, kWhite);
  EXPECT_EQ(CursorColumn(), 4);
  EXPECT_EQ(CursorRow(), 8);
}

// On the last row the line end between rows scrolls, so that no row is lost.
TEST_F(ConsoleTest, RowsPastTheLastRowScroll) {
  StartConsoleForTest(80, 3, GlyphEncoding::kUtf8, ColourMode::kSixteen);
  MoveCursor(1, 2);
  const TextSpan one[] = {{"one", kWhite}}, two[] = {{"two", kWhite}}, three[] = {{"three", kWhite}};
  const std::span<const TextSpan> rows[] = {one, two, three};
  WriteRows(1, rows);
  EXPECT_EQ(ScreenRowText(1, 1, 3), "one");
  EXPECT_EQ(ScreenRowText(2, 1, 3), "two");
  EXPECT_EQ(ScreenRowText(3, 1, 5), "three");
}

// A terminal larger than 80x25, up to the largest the console's 8-bit positions reach, has every
// cell of its own, the last one included.
TEST_F(ConsoleTest, ALargeScreenHasEveryCell) {
  for (const auto& [columns, rows] : {std::pair{255, 255}, {80, 25}, {200, 60}, {40, 10}}) {
    StartConsoleForTest(columns, rows, GlyphEncoding::kUtf8, ColourMode::kSixteen);
    EXPECT_EQ(ScreenColumns(), columns);
    EXPECT_EQ(ScreenRows(), rows);
    MoveCursor(static_cast<uint8_t>(columns), static_cast<uint8_t>(rows));
    WriteText("z");
    EXPECT_EQ(ScreenCell(columns, rows - 1).glyph, 'z') << columns << "x" << rows << ": scrolled up one row";
    EXPECT_EQ(ScreenCell(1, 1).glyph, ' ');
    EXPECT_EQ(CursorRow(), rows);
  }
}

TEST_F(ConsoleTest, BreakAtTheEndTakesThePlaceOfTheExitCode) {
  NoteBreakRequest();
  EXPECT_EQ(ExitCodeOf([] { EndProgram(0); }), 255);
  EXPECT_EQ(ScreenRowText(1, 1, 2), "^C");
}

TEST_F(ConsoleTest, NoBreakEndsWithTheGivenCode) {
  EXPECT_EQ(ExitCodeOf([] { EndProgram(3); }), 3);
}

TEST_F(ConsoleTest, ScreenOfAnotherSizeWrapsAtItsOwnLastColumn) {
  StartConsoleForTest(40, 10, GlyphEncoding::kUtf8, ColourMode::kSixteen);
  MoveCursor(39, 10);
  WriteText("abc");
  EXPECT_EQ(ScreenRowText(9, 39, 40), "ab");
  EXPECT_EQ(ScreenCell(1, 10).glyph, 'c');
  MoveCursor(41, 1);  // outside this screen
  EXPECT_EQ(CursorColumn(), 2);
}

// The console starts once a process, so this runs in a fresh process of this test program,
// with no controlling terminal: the break request is handled from the start, the signals that
// would only give something back keep their default action until the first tone sounds.
constexpr char kFreshProcess[] = "SW_CONSOLE_TEST_FRESH_PROCESS";

bool Handled(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

volatile sig_atomic_t handledAtFirstTone = -1;

[[noreturn]] void StartWithoutTerminalAndPlayTheAlarm() {
  StartConsole();
  if (!Handled(SIGINT) || Handled(SIGTERM) || Handled(SIGTSTP)) _exit(1);
  static constexpr ToneOps kCheckingTones{[](unsigned) {
                                            if (handledAtFirstTone < 0)
                                              handledAtFirstTone = Handled(SIGTERM) && Handled(SIGTSTP);
                                          },
                                          [] {}, [](unsigned) {}};
  SetToneOps(&kCheckingTones);
  PlayAlarm();
  _exit(handledAtFirstTone == 1 ? 0 : 2);
}

TEST(ConsoleStartTest, WithoutATerminalTheGiveBackHandlersComeBeforeTheFirstTone) {
  if (getenv(kFreshProcess)) StartWithoutTerminalAndPlayTheAlarm();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1);
    setenv(kFreshProcess, "1", 1);
    execl("/proc/self/exe", "console_test", "--gtest_filter=ConsoleStartTest.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a handler too early or the break missing; 2: none at the tone";
}

}  // namespace
