// Mirror of the screen model onto the operator's terminal, emitting only what changed.
#pragma once

#include <cstdint>
#include <string>

// How glyphs reach the terminal: as UTF-8, or as the raw bytes to a code page 437 terminal.
enum class GlyphEncoding { kUtf8, kRawCp437 };
// How colours reach it: 16-colour SGR, the exact CGA palette as 24-bit colour, or not at all.
enum class ColourMode { kSixteen, kTrueColour, kNone };

// Picks both from the environment (LC_ALL, LC_CTYPE, LANG; COLORTERM; NO_COLOR).
GlyphEncoding GlyphEncodingFromEnvironment();
ColourMode ColourModeFromEnvironment();

// Starts the mirror; with no terminal every call below does nothing.
void RenderStart(bool terminalPresent, GlyphEncoding encoding, ColourMode colours);

// The model's changes, in the order they happen; each is on the terminal before the console
// operation that made it returns (RenderFlush).
void RenderClear(int columns, uint8_t attribute);
void RenderGlyph(int column, int row, uint8_t glyph, uint8_t attribute);
void RenderScroll(int rows, uint8_t attribute);  // the whole screen one row up, a blank last row
void RenderBell();
void RenderCursor(int column, int row);  // brings the terminal's cursor to the model's
void RenderFlush();

// Where someone else drew on the terminal (the shell, while the tool was stopped): the mirror
// knows neither the terminal's cursor nor its attributes.
void RenderForgetState();

// Where standard output wrote a line behind the mirror's back: the terminal's cursor is at the
// start of some line, the mirror no longer knows which.
void RenderForgetCursor();

// The terminal's own attributes back, for what is not part of the drawing.
void RenderOwnAttributes();

// The end: the terminal's own attributes back, and the shell's prompt on a line of its own.
void RenderFinish();

// What the mirror has sent, for in-process tests (kept only when asked for).
void RenderKeepOutput(bool keep);
const std::string& RenderKeptOutput();
