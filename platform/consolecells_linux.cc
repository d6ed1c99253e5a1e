// Linux terminals take byte streams only: no cell console.
#include "platform/consolecells.h"

bool ConsoleTakesCells() { return false; }
void ConsoleClearCells(CellColours) {}
void ConsolePutCells(int, int, const char16_t*, int, CellColours) {}
void ConsoleScrollCells(CellColours) {}
void ConsolePlaceCursor(int, int) {}
