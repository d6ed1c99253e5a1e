// The cell console's test hook: a recording console in place of the system's.
#pragma once

#include "platform/consolecells.h"

void SetCellConsoleOps(const CellConsoleOps* ops);  // nullptr puts the system's back
