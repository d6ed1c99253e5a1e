// The console's screen model: cells, cursor, colours, wrap and scroll, break requests, the title box.
#include "lib/console/console.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "lib/console/console_testhooks.h"
#include "lib/console/cp437.h"
#include "lib/console/render_testhooks.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/speaker.h"
#include "platform/terminal.h"

namespace {

// Positions are 8-bit on the console's interface; a larger terminal is used up to this size.
constexpr int kMaxColumns = 255;
constexpr int kMaxRows = 255;
constexpr uint8_t kStartAttribute = 0x07;  // light grey on black: the terminal's own colours
constexpr Colours kStartColours = kOwnForeground | kOwnBackground;

// The usual 80x25 screen's cells, row after row; a larger terminal's are allocated at the start, once.
constexpr int kUsualCells = 80 * 25;
Cell usualCells[kUsualCells];

// The model's state for the run, in one place, so that a start is one assignment.
struct ConsoleState {
  Cell* cells = usualCells;  // row after row, columns wide
  // Rows 1 to filledRows hold what was put in them; those below stand for blankCell alone until
  // written, so that a run drawing a few rows touches the memory of those rows only.
  int filledRows = 0;
  Cell blankCell = {' ', kStartAttribute, kStartColours};
  int columns = 80;
  int rows = 25;
  int cursorColumn = 1;
  int cursorRow = 1;
  uint8_t attribute = kStartAttribute;
  Colours ownColours = kStartColours;  // the halves of the attribute still as at start
  bool started = false;
  // Whether anything will show the model: without a terminal nothing is drawn, repainted or
  // written as rows, so the glyphs are not even put in the cells.
  bool modelShown = false;
  bool handlesSignals = false;  // started for real, not for an in-process test: the handlers are the console's
};
constinit ConsoleState console;

// Set by the break handler, so outside the run's state.
volatile sig_atomic_t breakRequested;

// Made only where a terminal is larger than 80x25, so that the usual run builds no vector.
std::vector<Cell>& LargerCells() {
  static std::vector<Cell> larger;
  return larger;
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

// Blanks count cells from first on, copying what is done already: a few block copies for a screen.
void FillCells(Cell* first, int count, Cell blank) {
  if (count <= 0) return;
  first[0] = blank;
  for (int done = 1; done < count; done *= 2)
    std::memcpy(first + done, first, sizeof blank * static_cast<std::size_t>(std::min(done, count - done)));
}

// A fresh model of the given size: every cell blank, the cursor home, the start colours.
void ResetModel(int columnCount, int rowCount, bool shown, bool handlesSignals) {
  const int columns = Clamp(columnCount, 1, kMaxColumns);
  const int rows = Clamp(rowCount, 1, kMaxRows);
  Cell* cells = usualCells;
  if (columns * rows > kUsualCells) {
    LargerCells().resize(static_cast<std::size_t>(columns * rows));
    cells = LargerCells().data();
  }
  console = {.cells = cells,
             .columns = columns,
             .rows = rows,
             .started = true,
             .modelShown = shown,
             .handlesSignals = handlesSignals};
}

Colours CurrentColours() { return static_cast<Colours>(console.attribute | console.ownColours); }
Colours ColoursOf(const Cell& cell) { return static_cast<Colours>(cell.attribute | cell.ownColours); }

Cell CellAt(int column, int row) {
  return row > console.filledRows ? console.blankCell : console.cells[(row - 1) * console.columns + (column - 1)];
}

// The cells of a row to write, the blank rows above it and itself filled first.
Cell* RowToWrite(int row) {
  if (row > console.filledRows) {
    FillCells(&console.cells[console.filledRows * console.columns], (row - console.filledRows) * console.columns,
              console.blankCell);
    console.filledRows = row;
  }
  return &console.cells[(row - 1) * console.columns];
}

// The model's rows one up; the terminal is told by the caller, where it has not scrolled itself.
void ScrollCells() {
  RowToWrite(console.rows);
  std::memmove(&console.cells[0], &console.cells[console.columns],
               sizeof console.cells[0] * static_cast<std::size_t>(console.columns * (console.rows - 1)));
  FillCells(RowToWrite(console.rows), console.columns, {' ', console.attribute, console.ownColours});
}

void LineFeed() {
  if (console.cursorRow < console.rows) {
    ++console.cursorRow;
    return;
  }
  ScrollCells();
  RenderScroll(console.rows, CurrentColours());
}

// A control byte's action.
void PutControl(uint8_t byte) {
  switch (byte) {
    case kBell:
      RenderBell();
      return;
    case kBackspace:
      if (console.cursorColumn > 1) --console.cursorColumn;
      return;
    case kCarriageReturn:
      console.cursorColumn = 1;
      return;
    case kLineFeed:
      LineFeed();
      return;
  }
}

// BEL, BS, LF and CR act; every other byte is a glyph.
constexpr bool IsControl(uint8_t byte) {
  constexpr uint32_t kControls = 1u << kBell | 1u << kBackspace | 1u << kLineFeed | 1u << kCarriageReturn;
  return byte < 32 && (kControls >> byte & 1);
}

// Glyphs go into the cells and to the mirror a run at a time: as many as stand in a row up to
// the next control byte, all in the current colours.
void PutText(std::string_view text) {
  if (!console.modelShown) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t count = text.size();
  std::size_t at = 0;
  while (at < count) {
    if (IsControl(bytes[at])) {
      PutControl(bytes[at++]);
      continue;
    }
    const std::size_t room = std::min(static_cast<std::size_t>(console.columns - console.cursorColumn + 1), count - at);
    Cell* cell = RowToWrite(console.cursorRow) + (console.cursorColumn - 1);
    std::size_t run = 0;
    do cell[run] = {bytes[at + run], console.attribute, console.ownColours};
    while (++run < room && !IsControl(bytes[at + run]));
    RenderGlyphs(console.cursorColumn, console.cursorRow, bytes + at, static_cast<int>(run), CurrentColours());
    at += run;
    console.cursorColumn += static_cast<int>(run);
    if (console.cursorColumn > console.columns) {
      console.cursorColumn = 1;
      LineFeed();
    }
  }
}

void PutLine(std::string_view text) {
  PutText(text);
  PutControl(kCarriageReturn);
  PutControl(kLineFeed);
}

// Every operation ends here. Its effect goes to the terminal with the rest of the screen, in one
// write at the end of the run, or earlier where the run is about to wait (the alarm, a busy lock)
// or a line goes to standard output: where nothing waits nobody can tell the difference, and
// where something does the screen so far shows. The terminal's cursor follows the model's only
// where a glyph needs it, at the end, and before a line on standard output, which appears at the
// console's cursor.
void ShowOperation();

// After a stop (Ctrl-Z), or back in the foreground after bg, the shell has drawn over the
// screen: the whole model goes back onto it, as a full-screen program repaints on resume.
void RepaintIfResumed() {
  if (!TerminalTakeRepaintDue()) return;
  RenderForgetState();
  for (int row = 1; row <= console.rows; ++row)
    for (int column = 1; column <= console.columns; ++column)
      RenderGlyph(column, row, CellAt(column, row).glyph, ColoursOf(CellAt(column, row)));
}

int RowLength(int row) {
  int length = console.columns;
  while (length > 0 && CellAt(length, row).glyph == ' ') --length;
  return length;
}

// On a terminal that takes no control sequences the screen goes out once, as text rows.
void WritePlainRows() {
  if (!RenderTakesPlainRows()) return;
  int lastRow = console.rows;
  while (lastRow > 0 && RowLength(lastRow) == 0) --lastRow;
  for (int row = 1; row <= lastRow; ++row) {
    uint8_t glyphs[kMaxColumns];
    const int length = RowLength(row);
    for (int column = 1; column <= length; ++column) glyphs[column - 1] = CellAt(column, row).glyph;
    RenderPlainRow(glyphs, length);
  }
  RenderFlush();
}

void ShowOperation() { RepaintIfResumed(); }

// The terminal's cursor ends where the model's stands, which is where the last output left it.
[[noreturn]] void Finish(int exitCode) {
  RepaintIfResumed();
  RenderCursor(console.cursorColumn, console.cursorRow);
  WritePlainRows();
  RenderFinish();
  // The screen went out in that write: a break that came while it waited for the terminal (output
  // stopped with Ctrl-S) came behind the output it waited on, and is acted on.
  ActOnBreakRequest();
  TerminalRelease();
  EndSignalHold();
  ProcessExit(exitCode);
}

// The alarm: pitch in hertz and length in milliseconds of each tone, played without pauses.
struct AlarmTone {
  unsigned hertz;
  unsigned milliseconds;
};
constexpr AlarmTone kAlarm[] = {{1000, 150}, {400, 50}, {900, 150}, {300, 50}};

// Row 4 of the title box: a credit of 32 columns, the version, two blanks.
constexpr std::string_view kTitleTop = "╔══════════════════════════════════════╗"_cp437;
constexpr std::string_view kTitleEmpty = "║                                      ║"_cp437;
constexpr std::string_view kTitleCredit = "║  Spitfire Board Setting Tools  v1.0  ║"_cp437;
constexpr std::string_view kTitleBottom = "╚══════════════════════════════════════╝"_cp437;
static_assert(kTitleTop.size() == 40 && kTitleEmpty.size() == 40 && kTitleCredit.size() == 40 &&
              kTitleBottom.size() == 40);

}  // namespace

void StartConsole() {
  if (console.started) return;
  // First of all: from here on a break request is noted, and every other signal that would end
  // or stop the tool is held until the terminal is given back or the run begins to wait.
  StartSignals(NoteBreakRequest);
  const bool terminal = TerminalOpen();
  ResetModel(terminal ? TerminalColumns() : 80, terminal ? TerminalRows() : 25, terminal, true);
  // Without a terminal nothing is drawn, so the locale, NO_COLOR and TERM are not looked at.
  if (terminal)
    RenderStart(true, GlyphEncodingFromEnvironment(), ColourModeFromEnvironment(), DrawingModeFromEnvironment());
  else
    RenderStart(false, GlyphEncoding::kUtf8, ColourMode::kNone);
  TerminalTake(ActOnBreakWhileWaiting);
}

void StartConsoleWithoutTerminal() {
  if (console.started) return;
  StartSignals(NoteBreakRequest);
  ResetModel(80, 25, false, true);
  RenderStart(false, GlyphEncoding::kUtf8, ColourMode::kNone);
}

void StartConsoleForTest(int columnCount, int rowCount, GlyphEncoding encoding, ColourMode colours,
                         DrawingMode drawing) {
  ResetModel(columnCount, rowCount, true, false);
  breakRequested = 0;
  RenderKeepOutput(true);
  RenderStart(true, encoding, colours, drawing);
}

bool ConsoleReachesTerminal() { return TerminalInForeground(); }

bool StandardErrorReachesTerminal() { return StandardErrorIsTerminal(); }

void WriteNoteLine(std::string_view text) { WriteLine(Cp437FromUtf8(text)); }

void ClearScreen() {
  console.filledRows = 0;
  console.blankCell = {' ', console.attribute, console.ownColours};
  console.cursorColumn = 1;
  console.cursorRow = 1;
  RenderClear(console.columns, CurrentColours());
  ShowOperation();
}

void SetForeground(uint8_t colour) {
  console.attribute = static_cast<uint8_t>((console.attribute & 0x70) | (colour & 0x0F));
  console.ownColours &= static_cast<Colours>(~kOwnForeground);
}

void SetBackground(uint8_t colour) {
  console.attribute = static_cast<uint8_t>((console.attribute & 0x0F) | ((colour & 0x07) << 4));
  console.ownColours &= static_cast<Colours>(~kOwnBackground);
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > console.columns || row < 1 || row > console.rows) return;
  console.cursorColumn = column;
  console.cursorRow = row;
  ShowOperation();
}

void WriteText(std::string_view text) {
  PutText(text);
  ShowOperation();
  ActOnBreakRequest();
}

void WriteLine(std::string_view text) {
  PutLine(text);
  ShowOperation();
  ActOnBreakRequest();
}

void PlayAlarm() {
  RenderFlush();  // the screen so far shows during the alarm
  if (console.handlesSignals) OpenSignalsBeforeWait(true);  // a signal must not leave the speaker sounding
  for (const AlarmTone& tone : kAlarm) {
    ToneStart(tone.hertz);
    ToneWait(tone.milliseconds);
  }
  ToneStop();
}

// The box is one operation: its five rows reach the terminal together, when it returns. A break
// request is still acted on behind the row during which it came, as behind any WriteLine.
void DrawTitleBox(std::string_view titleRow) {
  SetForeground(kWhite);
  SetBackground(kRed);
  for (std::string_view row : {kTitleTop, titleRow, kTitleEmpty, kTitleCredit, kTitleBottom}) {
    PutLine(row);
    ActOnBreakRequest();
  }
  SetBackground(kBlack);
  SetForeground(kYellow);
  ShowOperation();
}

void WriteRows(uint8_t column, std::span<const std::span<const TextSpan>> textRows) {
  for (std::size_t row = 0; row < textRows.size(); ++row) {
    if (row > 0) {
      PutLine("");
      if (column <= console.columns) console.cursorColumn = column;
    }
    for (const TextSpan& span : textRows[row]) {
      SetForeground(span.foreground);
      PutText(span.text);
    }
  }
  ShowOperation();
  ActOnBreakRequest();
}

void NoteBreakRequest() { breakRequested = 1; }

// Nothing is drawn yet while the tool waits for another to give the terminal back: "^C" and the
// line end go where the terminal's cursor stands, and the modes were never touched.
void ActOnBreakWhileWaiting() {
  if (!breakRequested) return;
  breakRequested = 0;
  TerminalDiscardTypedKeys();
  TerminalWrite("^C\r\n", 4);
  TerminalRelease();
  EndSignalHold();
  ProcessExit(255);
}

void ActOnBreakBeforeWait() {
  RenderFlush();
  ActOnBreakRequest();
}

void ActOnBreakRequest() {
  if (!breakRequested) return;
  breakRequested = 0;
  TerminalDiscardTypedKeys();
  PutText("^C\r\n");
  ShowOperation();
  Finish(255);
}

// A break that comes after this last look is too late: the run ends as it was ending. Nothing
// is held meanwhile, so a SIGTERM still ends a run whose last output waits on flow control.
void EndProgram(int exitCode) {
  ActOnBreakRequest();
  Finish(exitCode);
}

// The report is no part of the drawing: it shows at the cursor in the terminal's own colours;
// plain rows go out before it, so it stands below them.
void PrepareStandardOutputLine() {
  WritePlainRows();
  RenderCursor(console.cursorColumn, console.cursorRow);
  RenderOwnAttributes();
  RenderFlush();
}

// The line began at the console's cursor and ended with CR LF (it is shorter than any row the
// screen has): the cursor now stands at column 1 of the next row, on the terminal and in the
// model, so that the end of the run leaves it there, below the line. On the last row the
// terminal has scrolled by itself.
void NoteStandardOutputLine() {
  if (!StandardOutputIsTerminal()) return;
  console.cursorColumn = 1;
  if (console.cursorRow < console.rows)
    ++console.cursorRow;
  else
    ScrollCells();
  RenderCursorMovedTo(console.cursorColumn, console.cursorRow);
}

int ScreenColumns() { return console.columns; }
int ScreenRows() { return console.rows; }
Cell ScreenCell(int column, int row) { return CellAt(column, row); }
int CursorColumn() { return console.cursorColumn; }
int CursorRow() { return console.cursorRow; }
uint8_t CurrentAttribute() { return console.attribute; }
