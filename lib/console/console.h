// The console: an 80x25 (or the terminal's size) screen of code page 437 cells, its cursor and colours.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lib/console/render.h"

// Colour indices of the sixteen-colour PC text palette that the tools use.
inline constexpr uint8_t kBlack = 0;
inline constexpr uint8_t kRed = 4;
inline constexpr uint8_t kLightGrey = 7;
inline constexpr uint8_t kLightGreen = 10;
inline constexpr uint8_t kYellow = 14;
inline constexpr uint8_t kWhite = 15;

// Texts are code page 437 byte strings; these bytes act, all others are glyphs.
inline constexpr char kBell = '\x07';
inline constexpr char kBackspace = '\x08';
inline constexpr char kLineFeed = '\x0A';
inline constexpr char kCarriageReturn = '\x0D';

// One screen cell: a code page 437 byte, a PC attribute (bits 0-3 foreground, 4-6 background),
// and which halves of that attribute are still the start colours (kOwnForeground,
// kOwnBackground), which the terminal shows in its own colours.
struct Cell {
  uint8_t glyph;
  uint8_t attribute;
  Colours ownColours;
};

// The console's start-up: notes break requests and holds the other signals (signals.h), adopts
// the terminal (if any) and takes the start colours: light grey on black in the model, the
// terminal's own colours on it. Runs once; later calls do nothing. What the operations draw goes
// to the terminal in one write at the end, or before a wait (the alarm, a busy lock).
void StartConsole();
// The console's start-up where the tool is not to draw at all (its output goes elsewhere): break
// requests are noted, the terminal is not opened, and the screen goes nowhere.
void StartConsoleWithoutTerminal();

// True where the drawing reaches a terminal; without one (cron, no controlling terminal, a job
// in the background) the screen goes nowhere, and what the operator must learn needs another way.
bool ConsoleReachesTerminal();

// True where standard error goes to the terminal the drawing reaches, so that a line written
// there would show on the screen.
bool StandardErrorReachesTerminal();
// A line of the tool's own (UTF-8, shown as Cp437FromUtf8 gives it) at the cursor in the colours
// in force, then a line end: what went wrong, below the drawing.
void WriteNoteLine(std::string_view text);
void ClearScreen();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);
void MoveCursor(uint8_t column, uint8_t row);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
void PlayAlarm();
void DrawTitleBox(std::string_view titleRow);

// A piece of a row: text in its own foreground colour, on the current background.
struct TextSpan {
  std::string_view text;
  uint8_t foreground;
};
// Rows of pieces as one operation, so that they reach the terminal together: the first row at
// the cursor, each further one after a line end (so that a short window scrolls) from the given
// column. The last piece's colour stays selected.
void WriteRows(uint8_t column, std::span<const std::span<const TextSpan>> rows);

// Ends the program: a pending break request takes the place of the exit code; the screen goes
// out, the terminal gets its own attributes and modes back, and the signals held since the start
// act. Every way out of a tool goes through here.
[[noreturn]] void EndProgram(int exitCode);
// Acts on a pending break request now ("^C", exit code 255); returns where there is none.
void ActOnBreakRequest();
// As a wait begins (a busy lock): the screen so far goes to the terminal, so that it shows while
// the tool waits; then a pending break request is acted on.
void ActOnBreakBeforeWait();
// Called (from the signal handler) when the operator asks for a break.
void NoteBreakRequest();
// A pending break request while the console waits for the terminal, before anything is drawn:
// "^C" and a line end at the terminal's cursor, exit code 255; returns where there is none.
void ActOnBreakWhileWaiting();
// Puts the terminal's cursor where the console's stands, for a line on standard output.
void PrepareStandardOutputLine();
// Tells the console that a line went to standard output behind its back (the runtime error
// report): where standard output is the terminal, the cursor follows it to the next row.
void NoteStandardOutputLine();

// The screen model, for the renderer's users and the tests.
int ScreenColumns();
int ScreenRows();
Cell ScreenCell(int column, int row);
int CursorColumn();
int CursorRow();
uint8_t CurrentAttribute();
