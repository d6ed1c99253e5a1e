// The cell console's calls, through the set in force: the system's, or a test's.
#include "platform/consolecells.h"
#include "platform/consolecells_testhooks.h"

namespace {

const CellConsoleOps* currentOps;

const CellConsoleOps& Ops() { return currentOps ? *currentOps : SystemCellConsoleOps(); }

}  // namespace

void SetCellConsoleOps(const CellConsoleOps* ops) { currentOps = ops; }

bool ConsoleTakesCells() { return Ops().takesCells(); }
void ConsoleClearCells(CellColours colours) { Ops().clear(colours); }
void ConsolePutCells(int column, int row, const char16_t* glyphs, int count, CellColours colours) {
  Ops().put(column, row, glyphs, count, colours);
}
void ConsoleScrollCells(CellColours colours) { Ops().scroll(colours); }
void ConsolePlaceCursor(int column, int row) { Ops().placeCursor(column, row); }
