// The terminal mirror: cursor moves only where the next glyph is not already, SGR only where the colours change.
#include "lib/console/render.h"
#include "lib/console/render_testhooks.h"

#include <cstring>

#include "base/ascii.h"
#include "lib/console/cp437.h"
#include "platform/consolecells.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr int kUnknown = 0;  // a cursor coordinate or attribute the terminal's state is not known for
constexpr int kNoAttribute = -1;

// The mirror's state for the run, in one place, so that a start is one assignment.
struct RenderState {
  bool enabled = false;
  bool toCells = false;      // the terminal is a cell console: changes go to it as cells, bells and line ends as bytes
  int cellCursorColumn = 1;  // where the cell console's cursor was placed last
  GlyphEncoding encoding = GlyphEncoding::kUtf8;
  ColourMode colourMode = ColourMode::kSixteen;
  bool drawsInPlace = false;  // false: plain rows at the end
  bool plainRowsWritten = false;
  // What the terminal shows now, as far as the mirror knows.
  int terminalColumn = kUnknown;
  int terminalRow = kUnknown;
  bool terminalWrapPending = false;  // a glyph went into the last column; the terminal's next move is its own
  int terminalColours = kNoAttribute;
  int terminalColumns = 80;
  std::size_t pendingLength = 0;  // the bytes of pending that are yet to go
};
constinit RenderState render;

// The output waiting for the terminal; only its first render.pendingLength bytes count.
char pending[8192];

// The output kept for an in-process test, made when a test first asks for it; it outlives runs.
struct KeptOutput {
  bool keep = false;
  std::string* text = nullptr;
};
constinit KeptOutput kept;

// The CGA palette by PC colour index, as 24-bit colour.
constexpr uint8_t kCgaPalette[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// Room for count more bytes in the pending output; what is pending goes to the terminal first
// where there is not (an operation's output then reaches the terminal in more than one write).
char* Reserve(std::size_t count) {
  if (render.pendingLength + count > sizeof pending) RenderFlush();
  return pending + render.pendingLength;
}

void Emit(const char* bytes, std::size_t count) {
  std::memcpy(Reserve(count), bytes, count);
  render.pendingLength += count;
}

void Emit(std::string_view text) { Emit(text.data(), text.size()); }

void EmitNumber(unsigned number) {
  char digits[10];
  std::size_t count = 0;
  do digits[sizeof digits - ++count] = static_cast<char>('0' + number % 10);
  while ((number /= 10) != 0);
  Emit(digits + sizeof digits - count, count);
}

void EmitCursorMove(int column, int row) {
  Emit("\x1b[");
  if (column != 1 || row != 1) {
    EmitNumber(static_cast<unsigned>(row));
    Emit(";");
    EmitNumber(static_cast<unsigned>(column));
  }
  Emit("H");
  render.terminalColumn = column;
  render.terminalRow = row;
  render.terminalWrapPending = false;
}

void EnsureCursorAt(int column, int row) {
  if (render.terminalWrapPending || render.terminalColumn != column || render.terminalRow != row)
    EmitCursorMove(column, row);
}

// The PC's colour bits are blue, green, red; ANSI's are red, green, blue.
unsigned AnsiIndex(unsigned pcIndex) { return (pcIndex & 2) | ((pcIndex & 1) << 2) | ((pcIndex & 4) >> 2); }

void EmitColour(bool foreground, unsigned pcIndex) {
  if (render.colourMode == ColourMode::kTrueColour) {
    Emit(foreground ? "38;2;" : "48;2;");
    for (int channel = 0; channel < 3; ++channel) {
      if (channel) Emit(";");
      EmitNumber(kCgaPalette[pcIndex][channel]);
    }
    return;
  }
  const unsigned base = foreground ? (pcIndex & 8 ? 90 : 30) : 40;
  EmitNumber(base + AnsiIndex(pcIndex & 7));
}

// One half of the colours in SGR: the terminal's own default where it is still the start colour.
void EmitHalf(bool foreground, bool own, unsigned pcIndex) {
  if (own)
    Emit(foreground ? "39" : "49");
  else
    EmitColour(foreground, pcIndex);
}

void EnsureColours(Colours colours) {
  if (render.terminalColours == colours) return;
  if (render.colourMode == ColourMode::kNone) {
    if (render.terminalColours == kNoAttribute) Emit("\x1b[0m");
    render.terminalColours = colours;
    return;
  }
  // A half is its own colour index, or the terminal's own default colour.
  const auto halfOf = [](int value, bool foreground) {
    return foreground ? (value & (kOwnForeground | 0x0F)) : (value & (kOwnBackground | 0x70));
  };
  const bool known = render.terminalColours != kNoAttribute;
  const bool ownForeground = colours & kOwnForeground;
  const bool ownBackground = colours & kOwnBackground;
  // SGR 0 alone already gives the terminal's own colours.
  const bool foregroundChanged = known ? halfOf(colours, true) != halfOf(render.terminalColours, true) : !ownForeground;
  const bool backgroundChanged =
      known ? halfOf(colours, false) != halfOf(render.terminalColours, false) : !ownBackground;
  Emit(known ? "\x1b[" : "\x1b[0");
  if (!known && (foregroundChanged || backgroundChanged)) Emit(";");
  if (foregroundChanged) EmitHalf(true, ownForeground, colours & 0x0F);
  if (foregroundChanged && backgroundChanged) Emit(";");
  if (backgroundChanged) EmitHalf(false, ownBackground, (colours >> 4) & 0x07);
  Emit("m");
  render.terminalColours = colours;
}

static_assert(sizeof(Utf8Glyph) == 4);
constexpr std::size_t kLongestGlyph = sizeof(Utf8Glyph);

// The glyphs of a run of bytes, each as a terminal of this encoding takes it: a table entry of
// UTF-8 copied whole, or the byte itself; into out (room for kLongestGlyph bytes a glyph).
// Returns the end of what was written.
char* PutGlyphs(const uint8_t* glyphs, std::size_t count, GlyphEncoding glyphEncoding, char* out) {
  if (glyphEncoding == GlyphEncoding::kRawCp437) {
    // ESC would start a control sequence on any terminal; it is the only byte that cannot be sent.
    for (std::size_t i = 0; i < count; ++i) *out++ = glyphs[i] == 0x1B ? '?' : static_cast<char>(glyphs[i]);
    return out;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const Utf8Glyph& utf8 = kCp437Utf8.glyphs[glyphs[i]];
    std::memcpy(out, &utf8, sizeof utf8);
    out += utf8.length;
  }
  return out;
}

void EmitGlyphs(const uint8_t* glyphs, std::size_t count) {
  constexpr std::size_t kChunk = 256;
  for (std::size_t done = 0; done < count; done += kChunk) {
    const std::size_t chunk = count - done < kChunk ? count - done : kChunk;
    char* const start = Reserve(chunk * kLongestGlyph);
    render.pendingLength += static_cast<std::size_t>(PutGlyphs(glyphs + done, chunk, render.encoding, start) - start);
  }
}

// The charset of the locale, the first set of LC_ALL, LC_CTYPE and LANG, as setlocale would
// find it; read from the environment, so that start-up loads no locale data.
std::string_view LocaleCharset() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = ProcessEnvironment(name);
    if (!value || !*value) continue;
    std::string_view locale(value);
    const auto dot = locale.find('.');
    if (dot == std::string_view::npos) return {};
    locale.remove_prefix(dot + 1);
    return locale.substr(0, locale.find('@'));
  }
  return {};
}

bool SameCharsetName(std::string_view name, std::string_view wanted) {
  std::size_t i = 0;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    c = LowerAscii(c);
    if (i >= wanted.size() || wanted[i++] != c) return false;
  }
  return i == wanted.size();
}

}  // namespace

GlyphEncoding GlyphEncodingFromEnvironment() {
  const std::string_view charset = LocaleCharset();
  for (std::string_view name : {"cp437", "ibm437", "437"})
    if (SameCharsetName(charset, name)) return GlyphEncoding::kRawCp437;
  return GlyphEncoding::kUtf8;
}

ColourMode ColourModeFromEnvironment() {
  const char* noColour = ProcessEnvironment("NO_COLOR");
  if (noColour && *noColour) return ColourMode::kNone;
  const char* colourTerm = ProcessEnvironment("COLORTERM");
  if (colourTerm && (std::strcmp(colourTerm, "truecolor") == 0 || std::strcmp(colourTerm, "24bit") == 0))
    return ColourMode::kTrueColour;
  return ColourMode::kSixteen;
}

DrawingMode DrawingModeFromEnvironment() {
  const char* term = ProcessEnvironment("TERM");
  return !term || !*term || std::strcmp(term, "dumb") == 0 ? DrawingMode::kPlainRows : DrawingMode::kInPlace;
}

void RenderStart(bool terminalPresent, GlyphEncoding glyphEncoding, ColourMode colours, DrawingMode drawing) {
  const bool toCells = terminalPresent && ConsoleTakesCells();
  render = {.enabled = terminalPresent,
            .toCells = toCells,
            .encoding = glyphEncoding,
            .colourMode = colours,
            .drawsInPlace = toCells || drawing == DrawingMode::kInPlace};
  if (kept.text) kept.text->clear();
  // What a signal that ends or stops the tool leaves behind: the attributes back and the
  // shell's prompt on a line of its own; plain rows have put nothing on the terminal yet.
  TerminalSetGiveBack(render.toCells ? "" : render.drawsInPlace ? "\x1b[0m\r\n" : "");
}

namespace {

// A cell console keeps its own colours for the cells where colours are off.
Colours CellColoursOf(Colours colours) {
  return render.colourMode == ColourMode::kNone ? static_cast<Colours>(colours | kOwnForeground | kOwnBackground)
                                                : colours;
}

// A cell console takes each glyph as its Unicode character.
void PutCells(int column, int row, const uint8_t* glyphs, int count, Colours colours) {
  constexpr int kChunk = 256;
  char16_t characters[kChunk];
  for (int done = 0; done < count; done += kChunk) {
    const int chunk = count - done < kChunk ? count - done : kChunk;
    for (int i = 0; i < chunk; ++i) characters[i] = static_cast<char16_t>(kCp437Glyphs[glyphs[done + i]]);
    ConsolePutCells(column + done, row, characters, chunk, colours);
  }
}

}  // namespace

void RenderClear(int columns, Colours colours) {
  if (!render.enabled || !render.drawsInPlace) return;
  if (render.toCells) return ConsoleClearCells(CellColoursOf(colours));
  render.terminalColumns = columns;
  // Erasing fills with the current background on every terminal in use today (bce).
  EnsureColours(colours);
  Emit("\x1b[H\x1b[2J");
  render.terminalColumn = render.terminalRow = 1;
  render.terminalWrapPending = false;
}

void RenderGlyph(int column, int row, uint8_t glyph, Colours colours) { RenderGlyphs(column, row, &glyph, 1, colours); }

// The glyphs go out together as far as the terminal's cursor simply moves on behind each; a glyph
// in the terminal's last column leaves its next move to the terminal, so the next one is placed.
void RenderGlyphs(int column, int row, const uint8_t* glyphs, int count, Colours colours) {
  if (!render.enabled || !render.drawsInPlace) return;
  if (render.toCells) return PutCells(column, row, glyphs, count, CellColoursOf(colours));
  while (count > 0) {
    EnsureCursorAt(column, row);
    EnsureColours(colours);
    const int room = render.terminalColumns - render.terminalColumn + 1;
    const int run = room < 1 ? 1 : room < count ? room : count;
    EmitGlyphs(glyphs, static_cast<std::size_t>(run));
    render.terminalColumn += run;
    if (render.terminalColumn > render.terminalColumns) {
      render.terminalColumn = render.terminalColumns;
      render.terminalWrapPending = true;
    }
    glyphs += run;
    column += run;
    count -= run;
  }
}

void RenderScroll(int rows, Colours colours) {
  if (!render.enabled || !render.drawsInPlace) return;
  if (render.toCells) return ConsoleScrollCells(CellColoursOf(colours));
  if (render.terminalWrapPending || render.terminalRow != rows || render.terminalColumn == kUnknown)
    EmitCursorMove(1, rows);
  EnsureColours(colours);  // the new row takes the current background
  Emit("\x1b" "D");         // index: down one row, scrolling at the bottom, column kept
}

// A cell console draws the cells as they change, so its bell goes at once, in its place.
void RenderBell() {
  if (!render.enabled) return;
  Emit("\a");
  if (render.toCells) RenderFlush();
}

void RenderCursor(int column, int row) {
  if (!render.enabled || !render.drawsInPlace) return;
  if (render.toCells) {
    render.cellCursorColumn = column;
    return ConsolePlaceCursor(column, row);
  }
  EnsureCursorAt(column, row);
}

void RenderFlush() {
  if (render.pendingLength == 0) return;
  if (kept.keep)
    kept.text->append(pending, render.pendingLength);
  else
    TerminalWrite(pending, render.pendingLength);
  render.pendingLength = 0;
}

void RenderForgetState() {
  if (render.toCells) return;
  render.terminalColumn = render.terminalRow = kUnknown;
  render.terminalWrapPending = false;
  render.terminalColours = kNoAttribute;
}

void RenderCursorMovedTo(int column, int row) {
  if (render.toCells) {
    render.cellCursorColumn = column;  // the console moved its own cursor
    return;
  }
  render.terminalColumn = column;
  render.terminalRow = row;
  render.terminalWrapPending = false;
}

void RenderOwnAttributes() {
  if (!render.enabled || render.toCells || !render.drawsInPlace || render.terminalColours == kNoAttribute) return;
  Emit("\x1b[0m");
  render.terminalColours = kNoAttribute;
}

void RenderFinish() {
  if (!render.enabled) return;
  if (render.toCells) {
    // The console's own line end, at the cursor the drawing placed last.
    if (render.cellCursorColumn != 1) Emit("\r\n");
  } else if (render.drawsInPlace) {
    RenderOwnAttributes();
    if (render.terminalColumn != 1 || render.terminalWrapPending) Emit("\r\n");
  }
  RenderFlush();
}

bool RenderTakesPlainRows() {
  if (!render.enabled || render.drawsInPlace || render.plainRowsWritten) return false;
  render.plainRowsWritten = true;
  return true;
}

void RenderPlainRow(const uint8_t* glyphs, int count) {
  EmitGlyphs(glyphs, static_cast<std::size_t>(count));
  Emit("\r\n");
}

void RenderKeepOutput(bool keep) {
  if (keep && !kept.text) kept.text = new std::string;
  kept.keep = keep;
}

const std::string& RenderKeptOutput() {
  static const std::string kNothingKept;
  return kept.text ? *kept.text : kNothingKept;
}
