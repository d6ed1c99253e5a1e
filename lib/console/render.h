// Mirror of the screen model onto the operator's terminal, emitting only what changed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/consolecells.h"

// How glyphs reach the terminal: as UTF-8, or as the raw bytes to a code page 437 terminal.
enum class GlyphEncoding { kUtf8, kRawCp437 };
// How colours reach it: 16-colour SGR, the exact CGA palette as 24-bit colour, or not at all.
enum class ColourMode { kSixteen, kTrueColour, kNone };
// How the screen reaches it: drawn in place with cursor moves and colours as the model changes,
// or, on a terminal that takes no control sequences, written once at the end as plain text rows.
enum class DrawingMode { kInPlace, kPlainRows };

// Picks them from the environment (LC_ALL, LC_CTYPE, LANG; COLORTERM; NO_COLOR; TERM: dumb,
// empty or unset gives plain rows).
GlyphEncoding GlyphEncodingFromEnvironment();

ColourMode ColourModeFromEnvironment();
DrawingMode DrawingModeFromEnvironment();

// A cell's colours as the mirror shows them: the PC attribute byte, and the halves that are still
// the start colours, which the terminal shows in its own default colours (SGR 39 and 49), so a
// light or dark theme stays as it is; a cell console, in the colours it had at start.
using Colours = CellColours;
inline constexpr Colours kOwnForeground = kCellOwnForeground;
inline constexpr Colours kOwnBackground = kCellOwnBackground;

// Starts the mirror; with no terminal every call below does nothing. Where the terminal is a cell
// console (ConsoleTakesCells), the model's changes go to it as cells, drawn in place whatever the
// drawing mode says, and the glyph encoding does not arise; NO_COLOR leaves every cell in the
// console's own colours.
void RenderStart(bool terminalPresent, GlyphEncoding encoding, ColourMode colours,
                 DrawingMode drawing = DrawingMode::kInPlace);

// The model's changes, in the order they happen; each is on the terminal before the console
// operation that made it returns (RenderFlush).
void RenderClear(int columns, Colours colours);
void RenderGlyph(int column, int row, uint8_t glyph, Colours colours);
// count glyphs in one colour pair, from column on along one row.
void RenderGlyphs(int column, int row, const uint8_t* glyphs, int count, Colours colours);
void RenderScroll(int rows, Colours colours);  // the whole screen one row up, a blank last row
void RenderBell();
void RenderCursor(int column, int row);  // brings the terminal's cursor to the model's
void RenderFlush();

// Where someone else drew on the terminal (the shell, while the tool was stopped): the mirror
// knows neither the terminal's cursor nor its attributes.
void RenderForgetState();

// Where standard output wrote a line behind the mirror's back: where the terminal's cursor
// stands now.
void RenderCursorMovedTo(int column, int row);

// The terminal's own attributes back, for what is not part of the drawing.
void RenderOwnAttributes();

// The end: the terminal's own attributes back, and the shell's prompt on a line of its own.
void RenderFinish();

// Plain rows: true once, when the screen is to be written now (at the end, or before a line on
// standard output); the caller then hands over each row, trailing blanks cut, up to the last row
// that holds anything.
bool RenderTakesPlainRows();
void RenderPlainRow(const uint8_t* glyphs, int count);

