// The console's test hook: a console of a given size with no terminal behind it.
#pragma once

#include "lib/console/console.h"

// Its mirror output is kept in memory; for in-process tests and the fuzzer. Replaces whatever
// the console held.
void StartConsoleForTest(int columns, int rows, GlyphEncoding encoding, ColourMode colours,
                         DrawingMode drawing = DrawingMode::kInPlace);
