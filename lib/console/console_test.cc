// In-process tests of the screen model: cells, cursor, colours, wrap and scroll, alarm, title box, break.
#include "lib/console/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/console/cp437.h"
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

}  // namespace
