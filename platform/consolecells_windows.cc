// The Windows console as a grid of cells: WriteConsoleOutputW with PC attributes, the cursor placed by SetConsoleCursorPosition.
#include "platform/consolecells.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/winsupport.h"

namespace {

// The console takes the PC attribute as it is: bits 0-3 foreground, 4-7 background.
WORD AttributeOf(CellColours colours) {
  const WORD own = ConsoleOwnAttribute();
  const WORD foreground = colours & kCellOwnForeground ? own & 0x0F : colours & 0x0F;
  const WORD background = colours & kCellOwnBackground ? own & 0xF0 : colours & 0x70;
  return static_cast<WORD>(foreground | background);
}

CHAR_INFO CellOf(char16_t glyph, WORD attribute) {
  CHAR_INFO cell;
  cell.Char.UnicodeChar = static_cast<WCHAR>(glyph);
  cell.Attributes = attribute;
  return cell;
}

int WindowColumns() { return ConsoleWindow().Right - ConsoleWindow().Left + 1; }
int WindowRows() { return ConsoleWindow().Bottom - ConsoleWindow().Top + 1; }

// Writes width by height cells, row after row, with their top left at column, row of the window.
void WriteCells(const CHAR_INFO* cells, int column, int row, int width, int height) {
  const HANDLE output = ConsoleOutput();
  if (output == INVALID_HANDLE_VALUE) return;
  const SMALL_RECT window = ConsoleWindow();
  SMALL_RECT region{static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1),
                    static_cast<SHORT>(window.Left + column - 2 + width),
                    static_cast<SHORT>(window.Top + row - 2 + height)};
  WriteConsoleOutputW(output, cells, {static_cast<SHORT>(width), static_cast<SHORT>(height)}, {0, 0}, &region);
}

// The largest screen the console model draws is 255 by 255 cells.
CHAR_INFO screenCells[255 * 255];

bool TakesCells() { return ConsoleOutput() != INVALID_HANDLE_VALUE; }

// The console copies what it is given through a shared heap of 64 KB: the blank screen goes in
// bands of rows well below that.
constexpr int kCellsPerWrite = 8000;

void ClearCells(CellColours colours) {
  const int columns = WindowColumns();
  const int bandRows = std::max(1, kCellsPerWrite / columns);
  const CHAR_INFO blank = CellOf(u' ', AttributeOf(colours));
  for (int i = 0; i < columns * bandRows; ++i) screenCells[i] = blank;
  for (int row = 1; row <= WindowRows(); row += bandRows)
    WriteCells(screenCells, 1, row, columns, std::min(bandRows, WindowRows() - row + 1));
}

void PutCells(int column, int row, const char16_t* glyphs, int count, CellColours colours) {
  const WORD attribute = AttributeOf(colours);
  for (int i = 0; i < count && i < static_cast<int>(std::size(screenCells)); ++i) screenCells[i] = CellOf(glyphs[i], attribute);
  WriteCells(screenCells, column, row, count, 1);
}

void ScrollCells(CellColours colours) {
  const HANDLE output = ConsoleOutput();
  if (output == INVALID_HANDLE_VALUE) return;
  const SMALL_RECT window = ConsoleWindow();
  const SMALL_RECT below{window.Left, static_cast<SHORT>(window.Top + 1), window.Right, window.Bottom};
  const CHAR_INFO blank = CellOf(u' ', AttributeOf(colours));
  ScrollConsoleScreenBufferW(output, &below, &window, {window.Left, window.Top}, &blank);
}

void PlaceCursor(int column, int row) {
  const HANDLE output = ConsoleOutput();
  if (output == INVALID_HANDLE_VALUE) return;
  const SMALL_RECT window = ConsoleWindow();
  SetConsoleCursorPosition(output, {static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1)});
}

constexpr CellConsoleOps kWindowsConsole{TakesCells, ClearCells, PutCells, ScrollCells, PlaceCursor};

}  // namespace

const CellConsoleOps& SystemCellConsoleOps() { return kWindowsConsole; }
