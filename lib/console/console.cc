// The console's screen model: cells, cursor, colours, wrap and scroll, break requests, the title box.
#include "lib/console/console.h"

#include <csignal>
#include <cstring>

#include "lib/console/cp437.h"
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

// Row after row, columns wide: a run touches only the cells of its own screen size.
Cell cells[kMaxRows * kMaxColumns];
int columns = 80;
int rows = 25;
int cursorColumn = 1;
int cursorRow = 1;
uint8_t attribute = kStartAttribute;
Colours ownColours = kStartColours;  // the halves of the attribute still as at start
bool started;
volatile sig_atomic_t breakRequested;

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void ResetModel(int columnCount, int rowCount) {
  columns = Clamp(columnCount, 1, kMaxColumns);
  rows = Clamp(rowCount, 1, kMaxRows);
  attribute = kStartAttribute;
  ownColours = kStartColours;
  for (int cell = 0; cell < columns * rows; ++cell) cells[cell] = {' ', kStartAttribute, kStartColours};
  cursorColumn = 1;
  cursorRow = 1;
  started = true;
}

Colours CurrentColours() { return static_cast<Colours>(attribute | ownColours); }
Colours ColoursOf(const Cell& cell) { return static_cast<Colours>(cell.attribute | cell.ownColours); }

Cell& CellAt(int column, int row) { return cells[(row - 1) * columns + (column - 1)]; }

void ScrollUp() {
  std::memmove(&cells[0], &cells[columns], sizeof cells[0] * static_cast<std::size_t>(columns * (rows - 1)));
  for (int column = 1; column <= columns; ++column) CellAt(column, rows) = {' ', attribute, ownColours};
  RenderScroll(rows, CurrentColours());
}

void LineFeed() {
  if (cursorRow < rows)
    ++cursorRow;
  else
    ScrollUp();
}

void PutByte(uint8_t byte) {
  switch (byte) {
    case kBell:
      RenderBell();
      return;
    case kBackspace:
      if (cursorColumn > 1) --cursorColumn;
      return;
    case kCarriageReturn:
      cursorColumn = 1;
      return;
    case kLineFeed:
      LineFeed();
      return;
    default:
      CellAt(cursorColumn, cursorRow) = {byte, attribute, ownColours};
      RenderGlyph(cursorColumn, cursorRow, byte, CurrentColours());
      if (++cursorColumn > columns) {
        cursorColumn = 1;
        LineFeed();
      }
  }
}

void PutText(std::string_view text) {
  for (char byte : text) PutByte(static_cast<uint8_t>(byte));
}

// Every operation ends here: its whole effect is on the terminal before it returns. The
// terminal's cursor follows the model's only where a glyph needs it, at the end, and before a
// line on standard output, which appears at the console's cursor.
void ShowOperation();

// After a stop (Ctrl-Z), or back in the foreground after bg, the shell has drawn over the
// screen: the whole model goes back onto it, as a full-screen program repaints on resume.
void RepaintIfResumed() {
  if (!TerminalTakeRepaintDue()) return;
  RenderForgetState();
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column)
      RenderGlyph(column, row, CellAt(column, row).glyph, ColoursOf(CellAt(column, row)));
}

int RowLength(int row) {
  int length = columns;
  while (length > 0 && CellAt(length, row).glyph == ' ') --length;
  return length;
}

// On a terminal that takes no control sequences the screen goes out once, as text rows.
void WritePlainRows() {
  if (!RenderTakesPlainRows()) return;
  int lastRow = rows;
  while (lastRow > 0 && RowLength(lastRow) == 0) --lastRow;
  for (int row = 1; row <= lastRow; ++row) {
    uint8_t glyphs[kMaxColumns];
    const int length = RowLength(row);
    for (int column = 1; column <= length; ++column) glyphs[column - 1] = CellAt(column, row).glyph;
    RenderPlainRow(glyphs, length);
  }
  RenderFlush();
}

void ShowOperation() {
  RepaintIfResumed();
  RenderFlush();
}

[[noreturn]] void Finish(int exitCode) {
  RepaintIfResumed();
  RenderCursor(cursorColumn, cursorRow);
  WritePlainRows();
  RenderFinish();
  TerminalRelease();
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
  if (started) return;
  // First of all: from here on every signal that ends or stops the tool gives back what it took.
  InstallSignalHandlers(NoteBreakRequest);
  const bool terminal = TerminalOpen();
  ResetModel(terminal ? TerminalColumns() : 80, terminal ? TerminalRows() : 25);
  RenderStart(terminal, GlyphEncodingFromEnvironment(), ColourModeFromEnvironment(), DrawingModeFromEnvironment());
  TerminalTake();
}

void StartConsoleForTest(int columnCount, int rowCount, GlyphEncoding encoding, ColourMode colours,
                         DrawingMode drawing) {
  ResetModel(columnCount, rowCount);
  breakRequested = 0;
  RenderKeepOutput(true);
  RenderStart(true, encoding, colours, drawing);
}

bool ConsoleReachesTerminal() { return TerminalInForeground(); }

void ClearScreen() {
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) CellAt(column, row) = {' ', attribute, ownColours};
  cursorColumn = 1;
  cursorRow = 1;
  RenderClear(columns, CurrentColours());
  ShowOperation();
}

void SetForeground(uint8_t colour) {
  attribute = static_cast<uint8_t>((attribute & 0x70) | (colour & 0x0F));
  ownColours &= static_cast<Colours>(~kOwnForeground);
}

void SetBackground(uint8_t colour) {
  attribute = static_cast<uint8_t>((attribute & 0x0F) | ((colour & 0x07) << 4));
  ownColours &= static_cast<Colours>(~kOwnBackground);
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > columns || row < 1 || row > rows) return;
  cursorColumn = column;
  cursorRow = row;
  ShowOperation();
}

void WriteText(std::string_view text) {
  PutText(text);
  ShowOperation();
  ActOnBreakRequest();
}

void WriteLine(std::string_view text) {
  PutText(text);
  PutByte(kCarriageReturn);
  PutByte(kLineFeed);
  ShowOperation();
  ActOnBreakRequest();
}

void PlayAlarm() {
  for (const AlarmTone& tone : kAlarm) {
    ToneStart(tone.hertz);
    ToneWait(tone.milliseconds);
  }
  ToneStop();
}

void DrawTitleBox(std::string_view titleRow) {
  SetForeground(kWhite);
  SetBackground(kRed);
  WriteLine(kTitleTop);
  WriteLine(titleRow);
  WriteLine(kTitleEmpty);
  WriteLine(kTitleCredit);
  WriteLine(kTitleBottom);
  SetBackground(kBlack);
  SetForeground(kYellow);
}

void NoteBreakRequest() { breakRequested = 1; }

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
  RenderCursor(cursorColumn, cursorRow);
  RenderOwnAttributes();
  RenderFlush();
}

void NoteStandardOutputLine() {
  if (StandardOutputIsTerminal()) RenderForgetCursor();
}

int ScreenColumns() { return columns; }
int ScreenRows() { return rows; }
Cell ScreenCell(int column, int row) { return CellAt(column, row); }
int CursorColumn() { return cursorColumn; }
int CursorRow() { return cursorRow; }
uint8_t CurrentAttribute() { return attribute; }
