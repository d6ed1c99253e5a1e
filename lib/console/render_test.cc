// In-process tests of the terminal mirror: the bytes it sends for what the model did.
#include "lib/console/render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "lib/console/console.h"
#include "lib/console/console_testhooks.h"
#include "lib/console/cp437.h"
#include "lib/console/render_testhooks.h"
#include "platform/consolecells_testhooks.h"
#include "testing/inprocess.h"
#include "testing/testkit.h"

namespace {

// What the mirror has sent, what is pending included (the console sends it at the end of the run
// or before a wait).
std::string Sent() {
  RenderFlush();
  return RenderKeptOutput();
}

std::size_t Count(const std::string& haystack, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++count;
  return count;
}

void Start(GlyphEncoding encoding = GlyphEncoding::kUtf8, ColourMode colours = ColourMode::kSixteen) {
  inprocess::FreshRun(encoding, colours);
}

// The start colours are the terminal's own (SGR 0 gives them); colours set since are sent as set.
TEST(RenderTest, ClearSetsTheColoursFirstSoTheTerminalErasesInThem) {
  Start();
  ClearScreen();
  SetBackground(1);
  ClearScreen();
  SetForeground(kWhite);
  ClearScreen();
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[44m\x1b[H\x1b[2J\x1b[97m\x1b[H\x1b[2J");
}

// A cell still in the start colours goes back to the terminal's own colours, half by half, also
// after colours of light grey on black were set explicitly.
TEST(RenderTest, TheStartColoursAreTheTerminalsOwnDefaultColours) {
  Start();
  ClearScreen();
  SetForeground(kLightGrey);
  WriteText("a");
  SetBackground(kBlack);
  WriteText("b");
  const Colours start = kOwnForeground | kOwnBackground | kLightGrey;
  RenderGlyph(3, 1, 'c', start);
  RenderGlyph(4, 1, 'd', kOwnBackground | kWhite);
  RenderForgetState();
  RenderGlyph(5, 1, 'e', kOwnForeground | 0x40);
  RenderFlush();
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[37ma\x1b[40mb\x1b[39;49mc\x1b[97md\x1b[1;5H\x1b[0;41me");
}

TEST(RenderTest, SendsAnAttributeOnlyWhereItChangesAndOnlyTheHalfThatChanged) {
  Start();
  ClearScreen();
  SetForeground(kWhite);
  WriteText("ab");
  SetForeground(kWhite);  // the same again: nothing to send
  WriteText("c");
  SetBackground(kRed);
  WriteText("d");
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[97mabc\x1b[41md");
}

TEST(RenderTest, MovesTheCursorOnlyWhereTheNextGlyphIsNotAlready) {
  Start();
  ClearScreen();
  WriteText("ab");
  MoveCursor(3, 1);  // where the terminal's cursor already stands
  WriteText("c");
  MoveCursor(10, 4);
  MoveCursor(2, 6);  // only the last move matters for the next glyph
  WriteText("d");
  WriteLine("");
  WriteLine("");
  WriteText("e");
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2Jabc\x1b[6;2Hd\x1b[8;1He");
}

// A text goes out a run of glyphs at a time; a run ends at a control byte and where the
// terminal's cursor does not simply move on behind the glyph (its last column).
// case, the column and row the text starts at, the text, what it sends after the clear
struct RunCase {
  const char* name;
  uint8_t column;
  uint8_t row;
  std::string_view text;
  std::string_view sent;
};

TEST(RenderTest, RunsOfGlyphsEndWhereTheTerminalsCursorMustBePlaced) {
  const RunCase cases[] = {
      {"wrap inside the text", 78, 1, "abcde", "\x1b[1;78Habc\x1b[2;1Hde"},
      {"a glyph in the last column, then a line feed", 80, 3, "z\nw", "\x1b[3;80Hz\x1b[5;1Hw"},
      {"backspace", 1, 1, "ab\bc", "ab\x1b[1;2Hc"},
      {"carriage return", 1, 2, "ab\rc", "\x1b[2;1Hab\x1b[2;1Hc"},
      {"line feed keeps the column", 1, 1, "ab\nc", "ab\x1b[2;3Hc"},
      {"bell", 1, 1, "a\ab", "a\ab"},
      {"glyphs of the C0 range and DEL", 1, 1, "\x1e\x1b\x7f", "\xE2\x96\xB2\xE2\x86\x90\xE2\x8C\x82"},
  };
  for (const RunCase& c : cases) {
    Start();
    ClearScreen();
    const std::size_t before = Sent().size();
    MoveCursor(c.column, c.row);
    WriteText(c.text);
    EXPECT_EQ(Sent().substr(before), c.sent) << c.name;
  }
}

// Behind a glyph in the terminal's last column the terminal's next move is its own: a run handed
// over past that column places each glyph after it, as single glyphs would be placed.
TEST(RenderTest, ARunPastTheTerminalsLastColumnPlacesEachGlyphBehindIt) {
  Start();
  ClearScreen();
  const std::size_t before = Sent().size();
  const uint8_t glyphs[] = {'a', 'b', 'c', 'd'};
  RenderGlyphs(79, 1, glyphs, 4, kOwnForeground | kOwnBackground | kLightGrey);
  RenderFlush();
  EXPECT_EQ(Sent().substr(before), "\x1b[1;79Hab\x1b[1;81Hc\x1b[1;82Hd");
}

// PC colour index, the SGR parameter of it as a foreground, and as a background (0-7 only)
struct ColourCase {
  uint8_t index;
  const char* foreground;
  const char* background;
};

// What one glyph in that colour sends after the screen was cleared in the start colours.
std::string SentForOneGlyph(bool foreground, uint8_t index) {
  Start();
  ClearScreen();
  const std::size_t before = Sent().size();
  if (foreground)
    SetForeground(index);
  else
    SetBackground(index);
  WriteText("x");
  return Sent().substr(before);
}

TEST(RenderTest, MapsThePcColourOrderOntoAnsi) {
  const ColourCase cases[] = {{0, "30", "40"}, {1, "34", "44"}, {2, "32", "42"}, {3, "36", "46"},
                              {4, "31", "41"}, {5, "35", "45"}, {6, "33", "43"}, {7, "37", "47"},
                              {8, "90", nullptr}, {9, "94", nullptr}, {10, "92", nullptr}, {11, "96", nullptr},
                              {12, "91", nullptr}, {13, "95", nullptr}, {14, "93", nullptr}, {15, "97", nullptr}};
  for (const ColourCase& c : cases) {
    if (c.foreground) {
      EXPECT_EQ(SentForOneGlyph(true, c.index), std::string("\x1b[") + c.foreground + "mx") << int(c.index);
    }
    if (c.background) {
      EXPECT_EQ(SentForOneGlyph(false, c.index), std::string("\x1b[") + c.background + "mx") << int(c.index);
    }
  }
}

TEST(RenderTest, TrueColourSendsTheExactCgaPalette) {
  Start(GlyphEncoding::kUtf8, ColourMode::kTrueColour);
  ClearScreen();
  SetForeground(kYellow);
  SetBackground(6);
  WriteText("x");
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[38;2;255;255;85;48;2;170;85;0mx");
}

TEST(RenderTest, NoColourKeepsGlyphsAndLayoutAndSendsNoColour) {
  Start(GlyphEncoding::kUtf8, ColourMode::kNone);
  ClearScreen();
  SetForeground(kYellow);
  MoveCursor(2, 6);
  WriteText("■"_cp437);
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[6;2H\xE2\x96\xA0");
}

TEST(RenderTest, RawCodePageSendsTheBytesThemselves) {
  Start(GlyphEncoding::kRawCp437);
  ClearScreen();
  WriteText("\xFE\x1E\xBA");
  EXPECT_EQ(Sent().substr(Sent().size() - 3), "\xFE\x1E\xBA");
}

TEST(RenderTest, ScrollIndexesFromTheLastRowInTheCurrentBackground) {
  Start();
  ClearScreen();
  SetBackground(1);
  MoveCursor(80, 25);
  WriteText("z");
  EXPECT_EQ(Sent(), "\x1b[0m\x1b[H\x1b[2J\x1b[25;80H\x1b[44mz\x1b[25;1H\x1b" "D");
}

TEST(RenderTest, TheEndGivesTheAttributesBackAndStartsALineOfItsOwn) {
  Start();
  ClearScreen();
  MoveCursor(2, 8);
  WriteText("ON!");
  RenderCursor(CursorColumn(), CursorRow());
  RenderFinish();
  EXPECT_EQ(Sent().substr(Sent().size() - 6), "\x1b[0m\r\n");

  Start();
  ClearScreen();
  WriteLine("x");
  RenderCursor(CursorColumn(), CursorRow());
  RenderFinish();
  EXPECT_EQ(Sent().substr(Sent().size() - 11), "x\x1b[2;1H\x1b[0m");
}

TEST(RenderTest, AfterAStandardOutputLineTheNextGlyphMovesTheCursorItself) {
  Start();
  ClearScreen();
  WriteText("a");
  RenderCursorMovedTo(1, 2);
  WriteText("b");
  EXPECT_EQ(Count(Sent(), "\x1b[1;2H"), 1u);
}

// A terminal that takes no control sequences gets nothing while the tool runs and, at the end,
// the screen as plain rows: trailing blanks cut, empty rows inside kept, empty rows at the
// bottom left out, glyphs in the locale's encoding; the bell still rings.
TEST(RenderTest, PlainRowsAtTheEndAndNoEscape) {
  struct Case {
    GlyphEncoding encoding;
    const char* rows;
  };
  for (const Case& c : {Case{GlyphEncoding::kUtf8, "\xE2\x95\x94\xE2\x95\x90 x\r\n\r\n  \xE2\x96\xB2\r\n"},
                        Case{GlyphEncoding::kRawCp437, "\xC9\xCD x\r\n\r\n  \x1E\r\n"}}) {
    StartConsoleForTest(80, 25, c.encoding, ColourMode::kSixteen, DrawingMode::kPlainRows);
    ClearScreen();
    SetForeground(kWhite);
    SetBackground(kRed);
    WriteText("╔═ x   "_cp437);
    MoveCursor(3, 3);
    WriteText("▲\a"_cp437);
    MoveCursor(1, 9);
    EXPECT_EQ(Sent(), "\a") << "drawn before the end";
    EXPECT_EQ(inprocess::ExitCodeOf([] { EndProgram(0); }), 0);
    EXPECT_EQ(Sent(), std::string("\a") + c.rows);
  }
}

// Before the runtime error report the rows go out, so that it stands below them; the end then
// adds nothing. An empty screen is no rows at all.
TEST(RenderTest, PlainRowsGoOutOnceBeforeAStandardOutputLine) {
  StartConsoleForTest(80, 25, GlyphEncoding::kUtf8, ColourMode::kSixteen, DrawingMode::kPlainRows);
  ClearScreen();
  PrepareStandardOutputLine();
  EXPECT_EQ(Sent(), "");
  WriteText("ab");
  EXPECT_EQ(inprocess::ExitCodeOf([] { EndProgram(3); }), 3);
  EXPECT_EQ(Sent(), "");

  StartConsoleForTest(80, 25, GlyphEncoding::kUtf8, ColourMode::kSixteen, DrawingMode::kPlainRows);
  ClearScreen();
  WriteText("ab");
  PrepareStandardOutputLine();
  EXPECT_EQ(Sent(), "ab\r\n");
  EXPECT_EQ(inprocess::ExitCodeOf([] { EndProgram(3); }), 3);
  EXPECT_EQ(Sent(), "ab\r\n");
}

// locale variables, COLORTERM, NO_COLOR, and what the mirror makes of them
struct EnvironmentCase {
  const char* lcAll;
  const char* lcCtype;
  const char* lang;
  const char* colorTerm;
  const char* noColor;
  GlyphEncoding encoding;
  ColourMode colours;
};

void SetOrUnset(const char* name, const char* value) { testkit::SetEnvironment(name, value); }

TEST(RenderTest, PicksGlyphsAndColoursFromTheEnvironment) {
  using G = GlyphEncoding;
  using C = ColourMode;
  const EnvironmentCase cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", nullptr, nullptr, G::kUtf8, C::kSixteen},
      {nullptr, nullptr, "de_DE.cp437", nullptr, nullptr, G::kRawCp437, C::kSixteen},
      {nullptr, nullptr, "en_US.IBM437@euro", nullptr, nullptr, G::kRawCp437, C::kSixteen},
      {nullptr, "en_US.IBM-437", "en_US.UTF-8", nullptr, nullptr, G::kRawCp437, C::kSixteen},
      {"C.UTF-8", "en_US.CP437", nullptr, nullptr, nullptr, G::kUtf8, C::kSixteen},
      {"", "en_US.CP437", nullptr, nullptr, nullptr, G::kRawCp437, C::kSixteen},
      {nullptr, nullptr, "C", nullptr, nullptr, G::kUtf8, C::kSixteen},
      {nullptr, nullptr, "en_US.cp4370", nullptr, nullptr, G::kUtf8, C::kSixteen},
      {nullptr, nullptr, nullptr, "truecolor", nullptr, G::kUtf8, C::kTrueColour},
      {nullptr, nullptr, nullptr, "24bit", nullptr, G::kUtf8, C::kTrueColour},
      {nullptr, nullptr, nullptr, "yes", nullptr, G::kUtf8, C::kSixteen},
      {nullptr, nullptr, nullptr, "truecolor", "1", G::kUtf8, C::kNone},
      {nullptr, nullptr, nullptr, nullptr, "", G::kUtf8, C::kSixteen},
  };
  for (const EnvironmentCase& c : cases) {
    SetOrUnset("LC_ALL", c.lcAll);
    SetOrUnset("LC_CTYPE", c.lcCtype);
    SetOrUnset("LANG", c.lang);
    SetOrUnset("COLORTERM", c.colorTerm);
    SetOrUnset("NO_COLOR", c.noColor);
    EXPECT_EQ(GlyphEncodingFromEnvironment(), c.encoding) << (c.lang ? c.lang : "") << (c.lcCtype ? c.lcCtype : "");
    EXPECT_EQ(ColourModeFromEnvironment(), c.colours) << (c.colorTerm ? c.colorTerm : "");
  }
}

// TERM and what the mirror makes of it: no TERM, an empty one or dumb take no control sequences.
TEST(RenderTest, PlainRowsForADumbTerminalOrNone) {
  const std::pair<const char*, DrawingMode> cases[] = {
      {"dumb", DrawingMode::kPlainRows},   {"", DrawingMode::kPlainRows},
      {nullptr, DrawingMode::kPlainRows},  {"xterm-256color", DrawingMode::kInPlace},
      {"linux", DrawingMode::kInPlace},    {"dumb2", DrawingMode::kInPlace},
  };
  for (const auto& [term, drawing] : cases) {
    SetOrUnset("TERM", term);
    EXPECT_EQ(DrawingModeFromEnvironment(), drawing) << (term ? term : "(unset)");
  }
  SetOrUnset("TERM", nullptr);
}

}  // namespace

namespace {

TEST(RenderTest, AStandardOutputLineGoesAtTheCursorInTheTerminalsOwnColours) {
  Start();
  ClearScreen();
  SetForeground(kWhite);
  WriteLine("x");
  PrepareStandardOutputLine();
  EXPECT_EQ(Sent().substr(Sent().size() - 16), "\x1b[97mx\x1b[2;1H\x1b[0m");
  RenderFinish();
  EXPECT_EQ(Sent().substr(Sent().size() - 4), "\x1b[0m") << "nothing more at the end";
}

}  // namespace

// ---- A cell console (the Windows console) ----------------------------------------------

namespace {

// What a cell console was given: an 80x25 grid of characters and colours, and its cursor.
struct RecordedCell {
  char16_t glyph = u'?';
  CellColours colours = 0xFFFF;
};
RecordedCell recordedCells[25][80];
int recordedColumn;
int recordedRow;

constexpr CellConsoleOps kRecordingCellConsole{
    [] { return true; },
    [](CellColours colours) {
      for (auto& row : recordedCells)
        for (RecordedCell& cell : row) cell = {u' ', colours};
    },
    [](int column, int row, const char16_t* glyphs, int count, CellColours colours) {
      for (int i = 0; i < count; ++i) recordedCells[row - 1][column - 1 + i] = {glyphs[i], colours};
    },
    [](CellColours colours) {
      for (int row = 0; row < 24; ++row)
        for (int column = 0; column < 80; ++column) recordedCells[row][column] = recordedCells[row + 1][column];
      for (RecordedCell& cell : recordedCells[24]) cell = {u' ', colours};
    },
    [](int column, int row) {
      recordedColumn = column;
      recordedRow = row;
    }};

class CellConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCellConsoleOps(&kRecordingCellConsole);
    for (auto& row : recordedCells)
      for (RecordedCell& cell : row) cell = {};
    recordedColumn = recordedRow = 0;
  }
  void TearDown() override { SetCellConsoleOps(nullptr); }

  // The characters of a row of the recorded grid, columns from to to.
  static std::u16string Row(int row, int from = 1, int to = 80) {
    std::u16string text;
    for (int column = from; column <= to; ++column) text += recordedCells[row - 1][column - 1].glyph;
    return text;
  }
  static CellColours ColoursAt(int column, int row) { return recordedCells[row - 1][column - 1].colours; }
};

constexpr CellColours kStart = kCellOwnForeground | kCellOwnBackground | kLightGrey;

// Every change reaches the console as cells in their colours, the glyphs as their Unicode
// characters; nothing goes as control sequences, and the cursor is placed at the end.
TEST_F(CellConsoleTest, TheModelsChangesReachTheConsoleAsCellsInTheirColours) {
  Start();
  ClearScreen();
  DrawTitleBox("║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437);
  MoveCursor(2, 6);
  WriteText("■ \x1e"_cp437);
  EXPECT_EQ(Row(1, 1, 3), u"╔══");
  EXPECT_EQ(Row(2, 1, 6), u"║ -■ S");
  EXPECT_EQ(ColoursAt(1, 1), 0x4F) << "white on red";
  EXPECT_EQ(ColoursAt(41, 1), kStart) << "the right half keeps the console's own colours";
  EXPECT_EQ(Row(6, 1, 5), u" ■ ▲ ");
  EXPECT_EQ(ColoursAt(2, 6), kYellow) << "yellow on black";
  EXPECT_EQ(ColoursAt(1, 6), kStart);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(recordedRow, 0) << "the cursor is placed where the drawing ends, not on the way";
  EXPECT_EQ(inprocess::ExitCodeOf([] { EndProgram(0); }), 0);
  EXPECT_EQ(recordedColumn, 5);
  EXPECT_EQ(recordedRow, 6);
  EXPECT_EQ(Sent(), "\r\n") << "the prompt gets a line of its own, from the console itself";
}

TEST_F(CellConsoleTest, AScrollMovesTheCellsUpAndTheBellGoesAsAByte) {
  Start();
  ClearScreen();
  SetBackground(1);
  MoveCursor(1, 25);
  WriteLine("last");
  WriteText("\a");
  EXPECT_EQ(Row(24, 1, 5), u"last ");
  EXPECT_EQ(Row(25), std::u16string(80, u' '));
  EXPECT_EQ(ColoursAt(1, 25), kCellOwnForeground | 0x17) << "the new row blank in the current colours";
  EXPECT_EQ(Sent(), "\a");
  PrepareStandardOutputLine();
  EXPECT_EQ(recordedColumn, 1);
  EXPECT_EQ(recordedRow, 25);
  EXPECT_EQ(Sent(), "\a") << "a line on standard output needs no attributes back";
}

TEST_F(CellConsoleTest, WithoutColoursEveryCellKeepsTheConsolesOwn) {
  Start(GlyphEncoding::kUtf8, ColourMode::kNone);
  ClearScreen();
  DrawTitleBox("║ -■ SWCOLR  Toggle Ansi Available  ■- ║"_cp437);
  WriteText("x");
  for (int row = 1; row <= 6; ++row)
    for (int column = 1; column <= 80; ++column)
      EXPECT_EQ(ColoursAt(column, row) & (kCellOwnForeground | kCellOwnBackground), kCellOwnForeground | kCellOwnBackground)
          << column << "," << row;
  EXPECT_EQ(Row(6, 1, 1), u"x");
}

}  // namespace
