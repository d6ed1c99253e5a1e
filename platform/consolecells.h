// A console that is a grid of character cells, written cell by cell rather than through a byte stream (the Windows console).
#pragma once

#include <cstdint>

// A cell's colours: the PC attribute byte (bits 0-3 foreground, 4-6 background), and the halves
// that are still the console's own colours, which the console shows as it had them at start.
using CellColours = uint16_t;
inline constexpr CellColours kCellOwnForeground = 0x100;
inline constexpr CellColours kCellOwnBackground = 0x200;

// True where the terminal opened is such a console: the drawing then reaches it through the calls
// below, each on the screen when it returns, and takes the same screen model as a byte-stream
// terminal does. Where this is false (every Linux terminal) none of the calls below is made.
bool ConsoleTakesCells();

// Every cell of the screen blank in these colours.
void ConsoleClearCells(CellColours colours);
// count glyphs in one colour pair, from column on along one row (both from 1); each glyph is the
// Unicode character of a code page 437 byte, all of which lie below U+10000.
void ConsolePutCells(int column, int row, const char16_t* glyphs, int count, CellColours colours);
// The whole screen one row up; the new last row blank in these colours.
void ConsoleScrollCells(CellColours colours);
// The console's cursor to this cell.
void ConsolePlaceCursor(int column, int row);

// The calls above as one set. Tests put a recording set in place of the system's, so that the
// drawing through cells is checked on any system.
struct CellConsoleOps {
  bool (*takesCells)();
  void (*clear)(CellColours colours);
  void (*put)(int column, int row, const char16_t* glyphs, int count, CellColours colours);
  void (*scroll)(CellColours colours);
  void (*placeCursor)(int column, int row);
};
// The system's own set, from the system's file.
const CellConsoleOps& SystemCellConsoleOps();
