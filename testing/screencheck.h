// End-to-end checks: the tools' binaries run on a pseudo-terminal, their screens checked cell by cell.
//
// The colours and texts expected here are written out independently of the tools' own code.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "testing/ptyscreen.h"

namespace screencheck {

using ptyscreen::ColourKind;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;

// The PC colours the screens use.
inline constexpr int kBlack = 0, kRed = 4, kLightGrey = 7, kLightGreen = 10, kYellow = 14, kWhite = 15;

// The colours in which a cell reads back that the screen was cleared with in the start colours
// and that nothing was written to since (the right half of the title rows, the rest of a row
// behind its text, the empty rows). Named here alone, so that every check follows when the way
// the start colours reach the terminal changes.
inline constexpr int kStartForeground = ptyscreen::kDefaultColour;
inline constexpr int kStartBackground = ptyscreen::kDefaultColour;
// Where the start colours are the terminal's own, such cells hold no colour of the palette.
inline constexpr bool kStartColoursAreTerminalDefaults = kStartForeground == ptyscreen::kDefaultColour;

// A tool's binary, run with these words (argv[1] on), environment and working directory.
PtyOptions ToolOptions(std::string_view tool, const std::vector<std::string>& words,
                       std::vector<std::string> environment, const std::string& workingDirectory);
// The environment of a run: these variables, then TERM (an xterm) and LANG (UTF-8) where they
// do not set them, and PATH.
std::vector<std::string> ToolEnvironment(std::vector<std::string> variables);

// The runs of one test. At the end of the test every run after which a check failed (before the
// next run was made) is shown in full: exit status, screen with its colours, standard output.
class RunLog {
 public:
  RunLog() = default;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  ~RunLog();
  // Runs the program; the run stays valid as long as the log.
  const PtyRun& Run(const PtyOptions& options);

 private:
  struct Entry {
    std::string command;
    PtyRun run;
    int failuresBefore;
  };
  std::deque<Entry> entries_;
};

// The run ended by exit() with this code, neither killed nor hung.
void ExpectExit(const PtyRun& run, int code);
// The run was ended by this signal.
void ExpectEndedBySignal(const PtyRun& run, int signal);
// ECHO is back on, and the local, input and output modes are as the terminal had them before.
void ExpectModesGivenBack(const PtyRun& run);
// The drawing stays on the terminal: no alternate screen was switched to.
void ExpectNoAlternateScreen(const PtyRun& run);
// Every cell's colours came in this form (sixteen-colour SGR: kIndexed; 24-bit: kRgb), cells in
// the start colours included unless those are the terminal's own.
void ExpectColourForm(const PtyRun& run, ColourKind kind);

// The cells from column on hold text, glyph for glyph, in these colours. what names the text in
// the failure message.
void ExpectSpan(const PtyRun& run, int column, int row, std::string_view text, int foreground, int background,
                std::string_view what);
// count cells from column on are blank (nothing written, or a blank) in these colours.
void ExpectBlank(const PtyRun& run, int column, int row, int count, int foreground, int background,
                 std::string_view what);
// Rows from to to are blank in these colours, the start colours unless told otherwise.
void ExpectBlankRows(const PtyRun& run, int from, int to, std::string_view what, int foreground = kStartForeground,
                     int background = kStartBackground);
// A line written from column 1 in one colour pair; the rest of the row as the clear left it.
void ExpectLine(const PtyRun& run, int row, std::string_view text, int foreground, int background,
                std::string_view what, int clearForeground = kStartForeground, int clearBackground = kStartBackground);

// Rows 1 to 5: the title box in columns 1 to 40, white on red, with this second row; columns 41
// to 80 as the clear left them.
void ExpectTitleBox(const PtyRun& run, std::string_view titleRow);
// The usage screen every tool shares: the title box, the error line, "Usage:", the name line, the
// body lines (an empty one stays blank), an empty row and the closing line indented by
// closingIndent; white on black from row 7; nothing below; the cursor on the row after the
// closing line, column 1.
void ExpectUsageScreen(const PtyRun& run, std::string_view titleRow, std::string_view name,
                       const std::vector<std::string>& bodyLines, int closingIndent);
// The screen of a board file that cannot be opened, on a screen cleared in yellow on black, and
// below it the failure's line, which names the file and why.
void ExpectMissingFileScreen(const PtyRun& run, std::string_view fileName);
// Its cells and the cursor alone, for a terminal that does not pass the console's bell on (wine's
// console host keeps it).
void ExpectMissingFileCells(const PtyRun& run, std::string_view fileName);
// The failure's line a tool writes below its drawing where a terminal shows it, from the row on
// (a long one runs on into the rows below): it holds part, the rows under it are blank in the
// colours of a clear in blankForeground on blankBackground, and the cursor stands at column 1
// under it. Returns the line as the rows show it.
std::string ExpectReasonLine(const PtyRun& run, int row, std::string_view part, int blankForeground = kStartForeground,
                             int blankBackground = kStartBackground);

}  // namespace screencheck
