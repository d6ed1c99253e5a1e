// End-to-end checks of the tools' screens.
#include "testing/screencheck.h"

#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <iostream>

namespace screencheck {
namespace {

using ptyscreen::CellAt;
using ptyscreen::CellsText;
using ptyscreen::Utf8Length;

// Counts characters, not bytes, since the checks use it as a number of cells: "■ Halting!!!" is 12
// characters but 14 bytes.
int Length(std::string_view text) { return static_cast<int>(Utf8Length(std::string(text))); }

std::string Repeat(std::string_view text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The failed checks of the running test so far.
int FailureCount() {
  // There is no current test outside a running one, and the count is then 0.
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return 0;
  int count = 0;
  // failed() is true for fatal and non-fatal failures alike, and each adds 1.
  for (int i = 0; i < test->result()->total_part_count(); ++i) count += test->result()->GetTestPartResult(i).failed();
  return count;
}

std::string CommandOf(const PtyOptions& options) {
  std::string command = options.program;
  // Starts at 1 because options.program already stands for argv[0]. The quotes make blanks and
  // empty words visible; the text is only printed, never run.
  for (std::size_t i = 1; i < options.argv.size(); ++i) command += " \"" + options.argv[i] + "\"";
  return command;
}

}  // namespace

PtyOptions ToolOptions(std::string_view tool, const std::vector<std::string>& words,
                       std::vector<std::string> environment, const std::string& workingDirectory) {
  PtyOptions options;
  options.program = std::string(SW_BIN_DIR) + "/" + std::string(tool);
  // argv[0] is the bare tool name, while program holds the full path. CommandOf relies on this
  // slot being filled when it skips index 0.
  options.argv.emplace_back(tool);
  options.argv.insert(options.argv.end(), words.begin(), words.end());
  options.environment = std::move(environment);
  options.workingDirectory = workingDirectory;
  return options;
}

std::vector<std::string> ToolEnvironment(std::vector<std::string> variables) {
  for (std::string given : {"TERM=xterm-256color", "LANG=C.UTF-8"}) {
    // The name keeps its "=", so that "LANGUAGE=de" does not count as setting LANG. A variable
    // given with an empty value, such as "TERM=", does count and stays as it is.
    const std::string name = given.substr(0, given.find('=') + 1);
    const bool overridden = std::any_of(variables.begin(), variables.end(),
                                        [&name](const std::string& variable) { return variable.rfind(name, 0) == 0; });
    if (!overridden) variables.push_back(given);
  }
  return ptyscreen::EnvironmentWithPath(std::move(variables));
}

const PtyRun& RunLog::Run(const PtyOptions& options) {
  // Taken before the run, so that every check made between this run and the next is charged to
  // this one.
  const int failures = FailureCount();
  entries_.push_back({CommandOf(options), ptyscreen::RunOnPty(options), failures});
  // A deque leaves references to its elements valid when it grows at the end, so earlier runs stay
  // usable after later calls; a vector would move them.
  return entries_.back().run;
}

// Has to run while the test is still the current one, because FailureCount() gives 0 afterwards.
RunLog::~RunLog() {
  const int failuresAtEnd = FailureCount();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // A run's checks end where the next run's count was taken. With counts before of 0, 2, 2 and 3
    // at the end, runs 1 and 3 are shown and run 2 is not.
    const int failuresAfter = i + 1 < entries_.size() ? entries_[i + 1].failuresBefore : failuresAtEnd;
    if (failuresAfter == entries_[i].failuresBefore) continue;
    std::cerr << "---- run " << i + 1 << ": " << entries_[i].command << "\n" << ptyscreen::DescribeRun(entries_[i].run);
  }
}

void ExpectExit(const PtyRun& run, int code) {
  // Ends this function only; the calling test carries on with its next check.
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut) << "the tool hung and was killed";
  EXPECT_TRUE(run.exited) << "ended by signal " << run.termSignal;
  EXPECT_EQ(run.exitCode, code);
}

void ExpectEndedBySignal(const PtyRun& run, int signal) {
  ASSERT_TRUE(run.started) << run.startError;
  // Checked apart from the signal, so that a hung tool does not pass when the signal that killed
  // it happens to be the expected one.
  EXPECT_FALSE(run.timedOut) << "the tool hung and was killed";
  EXPECT_FALSE(run.exited) << "exit code " << run.exitCode;
  EXPECT_EQ(run.termSignal, signal);
}

void ExpectModesGivenBack(const PtyRun& run) {
  ASSERT_TRUE(run.termiosValid);
  // Checked on its own because the comparison below would also pass on a terminal that had ECHO
  // off from the beginning.
  EXPECT_NE(run.termiosAfter.c_lflag & ECHO, 0u) << "ECHO left off";
  EXPECT_EQ(run.termiosAfter.c_lflag, run.termiosBefore.c_lflag) << "local modes not given back";
  EXPECT_EQ(run.termiosAfter.c_iflag, run.termiosBefore.c_iflag) << "input modes not given back";
  EXPECT_EQ(run.termiosAfter.c_oflag, run.termiosBefore.c_oflag) << "output modes not given back";
}

void ExpectNoAlternateScreen(const PtyRun& run) {
  // Searches all the output rather than the final screen, so a switch that was later undone is
  // found too.
  for (const char* sequence : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
    EXPECT_EQ(run.terminalBytes.find(sequence), std::string::npos) << "alternate screen used";
}

void ExpectColourForm(const PtyRun& run, ColourKind kind) {
  // Foreground and background are judged separately: a cell may have a palette colour on the
  // terminal's default background, and then only the foreground must be of the given kind.
  const auto expected = [kind](int colour) {
    return kStartColoursAreTerminalDefaults && colour == ptyscreen::kDefaultColour ? ColourKind::kDefault : kind;
  };
  for (int row = 1; row <= run.rows; ++row)
    for (int column = 1; column <= run.columns; ++column) {
      const auto& cell = CellAt(run, column, row);
      // Stops at the first wrong cell, so that a screen drawn wholly in the other form gives one
      // message instead of one per cell.
      ASSERT_EQ(cell.foregroundKind, expected(cell.foreground)) << "foreground of column " << column << ", row " << row;
      ASSERT_EQ(cell.backgroundKind, expected(cell.background)) << "background of column " << column << ", row " << row;
    }
}

void ExpectSpan(const PtyRun& run, int column, int row, std::string_view text, int foreground, int background,
                std::string_view what) {
  const int length = Length(text);
  // The text is compared as a whole and the colours cell by cell below, so a wrong glyph does not
  // hide a wrong colour. An empty text checks nothing.
  EXPECT_EQ(CellsText(run, column, row, length), text) << what << ": row " << row << " from column " << column;
  for (int i = 0; i < length; ++i) {
    const auto& cell = CellAt(run, column + i, row);
    if (cell.foreground != foreground || cell.background != background) {
      ADD_FAILURE() << what << ": row " << row << " column " << column + i << " colours " << cell.foreground
                    << " on " << cell.background << ", expected " << foreground << " on " << background;
      return;
    }
  }
}

void ExpectBlank(const PtyRun& run, int column, int row, int count, int foreground, int background,
                 std::string_view what) {
  // A count of 0 or less checks nothing, which ExpectLine needs when its text fills the row.
  for (int i = 0; i < count; ++i) {
    const auto& cell = CellAt(run, column + i, row);
    if ((!cell.text.empty() && cell.text != " ") || cell.foreground != foreground || cell.background != background) {
      ADD_FAILURE() << what << ": row " << row << " column " << column + i << " should be blank " << foreground
                    << " on " << background << " but holds \"" << cell.text << "\" " << cell.foreground << " on "
                    << cell.background;
      return;
    }
  }
}

void ExpectBlankRows(const PtyRun& run, int from, int to, std::string_view what, int foreground, int background) {
  // Checks nothing where from lies below to, as when a screen's last line stands in the bottom
  // row.
  for (int row = from; row <= to; ++row) ExpectBlank(run, 1, row, run.columns, foreground, background, what);
}

void ExpectLine(const PtyRun& run, int row, std::string_view text, int foreground, int background,
                std::string_view what, int clearForeground, int clearBackground) {
  ExpectSpan(run, 1, row, text, foreground, background, what);
  const int length = Length(text);
  // On 80 columns a text of 12 characters leaves the 68 cells from column 13 on.
  ExpectBlank(run, length + 1, row, run.columns - length, clearForeground, clearBackground,
              std::string(what) + " (rest of the row)");
}

void ExpectTitleBox(const PtyRun& run, std::string_view titleRow) {
  const std::string box = "title box";
  ExpectSpan(run, 1, 1, "╔" + Repeat("═", 38) + "╗", kWhite, kRed, box);
  // titleRow starts at column 1, so it must bring its own borders, and only as many cells as it
  // has are checked.
  ExpectSpan(run, 1, 2, titleRow, kWhite, kRed, box);
  ExpectSpan(run, 1, 3, "║" + std::string(38, ' ') + "║", kWhite, kRed, box);
  ExpectSpan(run, 1, 4, "║", kWhite, kRed, box);
  ExpectSpan(run, 34, 4, "v1.0  ║", kWhite, kRed, box);  // inner columns 33 to 38, then the border
  // The credit's wording is not compared: each cell only has to be written, a blank included, in
  // white on red.
  for (int column = 2; column <= 33; ++column) {
    const auto& cell = CellAt(run, column, 4);
    EXPECT_FALSE(cell.text.empty()) << box << ": credit row column " << column << " not written";
    EXPECT_EQ(cell.foreground, kWhite) << box << ": credit row column " << column;
    EXPECT_EQ(cell.background, kRed) << box << ": credit row column " << column;
  }
  ExpectSpan(run, 1, 5, "╚" + Repeat("═", 38) + "╝", kWhite, kRed, box);
  for (int row = 1; row <= 5; ++row)
    ExpectBlank(run, 41, row, run.columns - 40, kStartForeground, kStartBackground, box + " (right half)");
}

void ExpectUsageScreen(const PtyRun& run, std::string_view titleRow, std::string_view name,
                       const std::vector<std::string>& bodyLines, int closingIndent) {
  std::vector<std::string> rows = {"", " Error!! Incorrect or No Commandline Parameters Specified!", "", "Usage:", "",
                                   std::string(name) + " [switch]"};
  rows.insert(rows.end(), bodyLines.begin(), bodyLines.end());
  rows.push_back("");
  rows.push_back(std::string(static_cast<std::size_t>(closingIndent), ' ') + "Do Not Include The [] Or \" !! <Grin>");
  ExpectTitleBox(run, titleRow);
  // The first entry of rows is the empty row 6 under the box, which puts the error line on row 7.
  // With three body lines the closing line falls on row 16 and the loop leaves row at 17, where
  // the cursor is expected.
  int row = 6;
  for (const std::string& text : rows) {
    const std::string what = "usage row " + std::to_string(row);
    if (text.empty())
      ExpectBlankRows(run, row, row, what);
    else
      ExpectLine(run, row, text, kWhite, kBlack, what);
    ++row;
  }
  ExpectBlankRows(run, row, run.rows, "below the usage screen");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, row);
  ExpectNoAlternateScreen(run);
}

void ExpectMissingFileScreen(const PtyRun& run, std::string_view fileName) {
  ExpectMissingFileCells(run, fileName);
  // A bell leaves no mark in any cell, so it is looked for in the raw bytes.
  EXPECT_NE(run.terminalBytes.find('\a'), std::string::npos) << "the bell of \"Halting!!!\"";
}

void ExpectMissingFileCells(const PtyRun& run, std::string_view fileName) {
  const std::string what = "missing-file screen";
  ExpectBlankRows(run, 1, 2, what, kYellow, kBlack);
  ExpectLine(run, 3, "■ " + std::string(fileName) + " Was Not Found!", kWhite, kBlack, what, kYellow, kBlack);
  ExpectLine(run, 4, "■ Halting!!!", kWhite, kBlack, what, kYellow, kBlack);
  // The blank before the name and the " (" after the sentence make sure the name stands there
  // without a path in front and that a reason follows.
  const std::string reason = ExpectReasonLine(run, 5, " " + std::string(fileName) + " Was Not Found! (", kYellow, kBlack);
  EXPECT_TRUE(reason.starts_with("SW")) << "the line begins with the tool's name: " << reason;
  EXPECT_EQ(CellAt(run, 1, 5).foreground, kWhite) << "the line is in the screen's white";
}

std::string ExpectReasonLine(const PtyRun& run, int row, std::string_view part, int blankForeground,
                             int blankBackground) {
  // A line longer than a row runs on at column 1 of the next; the cursor stands below its end.
  const int last = std::max(row, std::min(run.cursorRow - 1, run.rows));
  // The cursor tells how far the line runs: starting at row 5 with the cursor on row 7, last is 6
  // and two rows are joined. A cursor at or above the starting row still reads that one row.
  std::string line;
  // Full rows are joined at their whole width with nothing between them, so that part is found
  // even where it straddles the edge of a row.
  for (int r = row; r < last; ++r) line += ptyscreen::CellsText(run, 1, r, run.columns);
  line += RowText(run, last);
  EXPECT_NE(line.find(part), std::string::npos) << "row " << row << " should hold the failure's line with \"" << part
                                                << "\": " << line;
  if (last < run.rows) ExpectBlankRows(run, last + 1, run.rows, "below the failure's line", blankForeground, blankBackground);
  EXPECT_EQ(run.cursorColumn, 1);
  // The cap covers a line in the bottom row, which has no row under it for the cursor.
  EXPECT_EQ(run.cursorRow, std::min(last + 1, run.rows));
  // Returned even when a check above failed, so that the caller can go on to test how the line
  // begins.
  return line;
}

}  // namespace screencheck
