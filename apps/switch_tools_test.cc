// End to end: the eleven switch tools' binaries on a pseudo-terminal, their screens read back
// through libvterm, the board's files compared byte for byte.
//
// The expected data is written out here again, independently of the project's catalogue:
// an oracle of its own is the point.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::CellsText;
using ptyscreen::ColourKind;
using ptyscreen::DescribeRun;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::PtyTrigger;
using ptyscreen::RowText;
using ptyscreen::RunOnPty;
using ptyscreen::ScreenText;
using ptyscreen::Utf8Length;

// Names the data file that holds a tool's switch byte: kNode stands for SFNODE.DAT, kSystem for
// SFSYSTEM.DAT. Board::FileOf and the checks in ExpectFiles turn on this choice.
enum class Record { kNode, kSystem };

// One row of expectations for one tool. The same row drives the run (program name, byte to preset)
// and the checks (screen text, byte to compare), so a changed row affects every test made from it.
struct ToolCase {
  // Serves as the file name under SW_BIN_DIR, as argv[0], as the text at the start of the usage
  // name line and as the suffix of the gtest name, so it must keep to letters and digits.
  const char* name;
  // The whole second row of the title box, both border glyphs included: exactly 40 glyphs, which
  // TableIsWellFormed checks.
  const char* titleRow;
  Record record;
  // Zero-based position of the switch byte counted from the start of the file, used directly as an
  // index into the file's bytes. With 4 for SWCOLR, the tests read and set bytes[4] of SFNODE.DAT.
  std::size_t offset;
  // The label ends in one blank, because ExpectStatusReport expects the value in the very next
  // column. It is kept apart from offLabel since the two can differ: for SWDOORPW the OFF label
  // has one dot more.
  const char* onLabel;
  const char* offLabel;
  // Number of blanks before the arrow on the usage screen; the other usage lines are placed
  // relative to it. With 10, the arrow stands in column 11 and the explaining texts begin in
  // column 28.
  int usageIndent;
  const char* usageOffText;
  const char* usageOnText;
};

// For gtest's messages: the tool's name instead of the struct's bytes.
void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.name; }

// The eleven tools, as the screen shows them (the CP437 glyphs in their Unicode form).
const ToolCase kTools[] = {
    {"SWDOORPW", "║ -■ SWDOORPW Toggle Door Return PW!■- ║", Record::kSystem, 168,
     "■ Door Return Password Required Is ......... ", "■ Door Return Password Required Is .......... ", 12,
     "To Deactivate Door Return Password", "To Force Door Return Password"},
    {"SWFORCED", "║ -■ SWFORCED Toggle Forced Msg Scan■- ║", Record::kSystem, 171,
     "■ Mandatory Message Scanning Is Turned.......... ", "■ Mandatory Message Scanning Is Turned.......... ", 12,
     "To Deactivate Mandatory Message Scans", "To Force Mandatory Message Scans"},
    {"SWINITCK", "║-■SWINITCK Toggle Boot Up File Tests■-║", Record::kSystem, 161,
     "■ Spitfire Test Files On Boot Is Turned .......... ", "■ Spitfire Test Files On Boot Is Turned .......... ",
     12, "To Deactivate Boot Up File Tests", "To Force Boot Up File Tests"},
    {"SWGFX", "║ -■ SWGFX Toggle RIP Graphics Avail■- ║", Record::kSystem, 169,
     "■ RIP Graphics Availability Is Turned.......... ", "■ RIP Graphics Availability Is Turned.......... ", 10,
     "To Take Away RIP Availability", "To Provide RIP Availability"},
    {"SWSECPW", "║ -■ SWSECPW Toggle Second Password ■- ║", Record::kNode, 6,
     "■ Second Password Requirement Is Turned.......... ", "■ Second Password Requirement Is Turned.......... ",
     11, "To Toggle Second Password To Off", "To Toggle Second Password To On"},
    {"SWNMS", "║ -■ SWNMS   Toggle Msg Scan Prompt ■- ║", Record::kNode, 10,
     "■ New Message Scan Prompt Is Turned .......... ", "■ New Message Scan Prompt Is Turned .......... ", 9,
     "To Turn Off Mew Msg Scan Prompt", "To Turn On New Msg Scan Prompt"},
    {"SWCOLR", "║ -■ SWCOLR  Toggle Ansi Available  ■- ║", Record::kNode, 4,
     "■ ANSI Availability Is Turned.......... ", "■ ANSI Availability Is Turned.......... ", 10,
     "To Toggle ANSI Graphics To Off", "To Toggle ANSI Graphics To On"},
    {"SWHCOPY", "║ -■ SWHCOPY  Toggle Print Option.. ■- ║", Record::kNode, 3, "■ Printing Option Is Turned ...... ",
     "■ Printing Option Is Turned ...... ", 12, "To Toggle Printer Off", "To Toggle Printer On"},
    {"SWNEWF", "║ -■ SWNEWF Toggle New Files Prompt ■- ║", Record::kNode, 11,
     "■ New Files Prompt Is Turned .......... ", "■ New Files Prompt Is Turned .......... ", 10,
     "To Turn Off New Files Prompt", "To Turn On New Files Prompt"},
    {"SWLOCK", "║ -■ SWLOCK Toggle Spitfire Private ■- ║", Record::kNode, 5, "■ Private BBS Option Is .......... ",
     "■ Private BBS Option Is .......... ", 10, "To Toggle Spitfire To Public", "To Toggle Spitfire To Private"},
    {"SWBUZZ", "║ -■ SWBUZZ   Toggle Spitfires Page ■- ║", Record::kNode, 7, "■ Sysop Paging Is Turned.......... ",
     "■ Sysop Paging Is Turned.......... ", 10, "To Toggle Spitfires Page Off", "To Toggle Spitfires Page On"},
};

// Finds a row by its exact name and returns a reference into kTools, which stays valid for the
// whole program.
const ToolCase& Tool(const char* name) {
  for (const ToolCase& tool : kTools)
    if (std::strcmp(tool.name, name) == 0) return tool;
  // A name that is not in the table is a mistake in the test itself, so the program ends here
  // instead of running with a wrong row.
  std::abort();
}

// Copies the matching rows in table order. The suites for one kind of record are instantiated from
// this list, so a new row in kTools joins the right suite through its record field.
std::vector<ToolCase> ToolsOf(Record record) {
  std::vector<ToolCase> tools;
  for (const ToolCase& tool : kTools)
    if (tool.record == record) tools.push_back(tool);
  return tools;
}

// gtest accepts only letters, digits and underscores in a parameter name and wants each one unique
// within the suite; the tool names meet both conditions.
std::string ToolTestName(const ::testing::TestParamInfo<ToolCase>& info) { return info.param.name; }

// Takes a string and not a char because a box glyph is several bytes in UTF-8: 38 copies of the
// horizontal line are 114 bytes but 38 cells. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

// The colours.
constexpr int kBlack = 0;
// The colour numbers follow the CGA order, where red is 4, and not the ANSI order, where red is 1.
// Cells are compared with these numbers directly.
constexpr int kRed = 4;
constexpr int kLightGrey = 7;
constexpr int kLightGreen = 10;
constexpr int kYellow = 14;
constexpr int kWhite = 15;
// Cells cleared in the start colours: the terminal's own default foreground and background.
constexpr int kCleared = ptyscreen::kDefaultColour;

// The bytes behind record 0 matter: they let ExpectFiles notice a tool that cuts the file short or
// writes past its record.
constexpr size_t kNodeFileSize = 700;    // record 0 and a part of record 1
constexpr size_t kSystemFileSize = 300;  // record 0 and a part of record 1
// Any write stamps the present time on a file, so a file that still carries this time was not
// written, even where its bytes would have come out the same.
constexpr time_t kOldTime = 1000000000;  // 2001: the files' modification time before a run

// Uses the monotonic clock, so that a change of the system time during a run cannot distort the
// measured duration of the alarm.
long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A file that cannot be opened gives an empty string and no error. Take depends on this in the
// tests that have removed one of the board's files.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole content and thereby sets a new modification time. A test that later checks
// for writes has to call Board::Age after this.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sets access and modification time alike, with zero nanoseconds, which is the exact value
// HasOldTime compares with.
void SetOldTime(const std::string& path) {
  const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The nanoseconds are compared too, so the match is exact. A missing file gives false, the same
// answer as a written one, which is why ExpectFilesUntouched asks first whether the file exists.
bool HasOldTime(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  return info.st_mtim.tv_sec == kOldTime && info.st_mtim.tv_nsec == 0;
}

// A board in a scratch folder: <root>/node/SFNODE.DAT, whose systemPath names <root>/sys/, and
// <root>/sys/SFSYSTEM.DAT. Every byte holds a pattern value of 2 or more, so that no opaque byte
// and no other tool's switch byte is 0 or 1.
class Board {
 public:
  // Lays out the folders, fills both files with their patterns, puts the system path into the node
  // record and ages the files last. The switch bytes start with pattern values, so a test that
  // needs a stored 0 or 1 calls SetSwitch first.
  Board() {
    // mkdtemp writes the generated letters into this array, so it has to be a writable local array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/swtools-e2e-XXXXXX";
    root_ = mkdtemp(pattern);
    std::filesystem::create_directory(root_ + "/node");
    std::filesystem::create_directory(root_ + "/sys");
    // The tools are started in this empty folder, not beside the data files, so they have to find
    // the board through SFPATH.
    std::filesystem::create_directory(root_ + "/home");
    std::string node(kNodeFileSize, '\0');
    // The remainder lies in 0 to 252, so the values run from 2 to 254. Byte 4, for example, is (4
    // * 37 + 11) % 253 + 2 = 161. As 37 and 253 share no factor, neighbouring bytes differ and a
    // shifted write shows up.
    for (size_t i = 0; i < node.size(); ++i) node[i] = static_cast<char>((i * 37 + 11) % 253 + 2);
    const std::string path = SystemDir() + "/";
    // The path is stored as a length byte at 18 followed by its characters from 19.
    // "/tmp/swtools-e2e-XXXXXX/sys/" has 28 characters, so byte 18 holds 28 and the path fills
    // bytes 19 to 46. This has to come after the pattern loop, which would overwrite it. The node
    // tools' switch bytes, at offsets 3 to 11, lie in front of it.
    node[18] = static_cast<char>(path.size());
    node.replace(19, path.size(), path);
    std::string system(kSystemFileSize, '\0');
    // Same idea with other factors, so the two files differ in content: the values run from 2 to
    // 252. Byte 168, the switch of SWDOORPW, starts as (168 * 53 + 7) % 251 + 2 = 128.
    for (size_t i = 0; i < system.size(); ++i) system[i] = static_cast<char>((i * 53 + 7) % 251 + 2);
    WriteWholeFile(NodeFile(), node);
    WriteWholeFile(SystemFile(), system);
    // Has to follow both writes, since each of them sets the present time.
    Age();
  }
  // Removes the whole scratch folder, whatever a run left in it, also when the test has failed.
  ~Board() { std::filesystem::remove_all(root_); }

  std::string Root() const { return root_; }
  std::string NodeDir() const { return root_ + "/node"; }
  std::string SystemDir() const { return root_ + "/sys"; }
  std::string HomeDir() const { return root_ + "/home"; }
  std::string NodeFile() const { return NodeDir() + "/SFNODE.DAT"; }
  std::string SystemFile() const { return SystemDir() + "/SFSYSTEM.DAT"; }
  std::string FileOf(Record record) const { return record == Record::kNode ? NodeFile() : SystemFile(); }
  // The file a tool must leave unwritten. For a node tool it may even be missing, as
  // WorksWithoutSystemFile shows.
  std::string OtherFileOf(Record record) const { return record == Record::kNode ? SystemFile() : NodeFile(); }

  // Sets the tool's switch byte and gives both files the old modification time again.
  void SetSwitch(const ToolCase& tool, uint8_t value) {
    std::string bytes = ReadWholeFile(FileOf(tool.record));
    // The file must be longer than the offset; a test that shortens a file therefore does not call
    // SetSwitch afterwards.
    bytes[tool.offset] = static_cast<char>(value);
    WriteWholeFile(FileOf(tool.record), bytes);
    // The write above has just set the present time; without this step ExpectFiles would take the
    // setup for a write by the tool.
    Age();
  }
  uint8_t Switch(const ToolCase& tool) const {
    return static_cast<uint8_t>(ReadWholeFile(FileOf(tool.record))[tool.offset]);
  }
  // Call it after the last write of a test's setup. Missing files are passed over, so SetSwitch
  // also works on a board whose SFSYSTEM.DAT has been removed.
  void Age() const {
    if (std::filesystem::exists(NodeFile())) SetOldTime(NodeFile());
    if (std::filesystem::exists(SystemFile())) SetOldTime(SystemFile());
  }

 private:
  std::string root_;
};

// The content of both files at one moment. A missing file and an empty one look alike here, so a
// test that cares about the difference also checks that the file exists.
struct Snapshot {
  std::string node;
  std::string system;
};

Snapshot Take(const Board& board) { return {ReadWholeFile(board.NodeFile()), ReadWholeFile(board.SystemFile())}; }

// The language setting asks for UTF-8 so that glyphs can be compared with the literals in this
// source, and SFPATH names the folder of SFNODE.DAT. The extra variables are added behind the
// fixed ones.
std::vector<std::string> Environment(const Board& board, std::vector<std::string> extra = {}) {
  std::vector<std::string> variables = {"TERM=xterm-256color", "LANG=C.UTF-8", "SFPATH=" + board.NodeDir()};
  for (auto& variable : extra) variables.push_back(variable);
  return ptyscreen::EnvironmentWithPath(variables);
}

// Builds the start of one run; the caller may still set capturing, triggers or the terminal mode
// on the result. SW_BIN_DIR has to be defined as a string literal when this source is compiled.
PtyOptions ToolOptions(const ToolCase& tool, const std::vector<std::string>& words,
                       std::vector<std::string> environment, const std::string& directory) {
  PtyOptions options;
  options.program = std::string(SW_BIN_DIR) + "/" + tool.name;
  // argv[0] is the bare tool name, so the words a test passes begin at argv[1]. With an empty list
  // the tool gets no argument at all.
  options.argv.push_back(tool.name);
  for (const auto& word : words) options.argv.push_back(word);
  options.environment = std::move(environment);
  options.workingDirectory = directory;
  return options;
}

// ---- Checks -------------------------------------------------------------------------------

// The cells from column on hold text, glyph for glyph, in these colours.
void ExpectSpan(const PtyRun& run, int column, int row, const std::string& text, int foreground, int background,
                const std::string& what) {
  // Counts glyphs and not bytes, since each glyph takes one cell: the label's leading square is
  // one column but three bytes.
  const int length = static_cast<int>(Utf8Length(text));
  EXPECT_EQ(CellsText(run, column, row, length), text) << what << ": row " << row << " from column " << column;
  // Colours are compared after the text and cell by cell, so a right text in a wrong colour is
  // reported with its exact column.
  for (int i = 0; i < length; ++i) {
    const auto& cell = CellAt(run, column + i, row);
    if (cell.foreground != foreground || cell.background != background) {
      ADD_FAILURE() << what << ": row " << row << " column " << column + i << " colours " << cell.foreground
                    << " on " << cell.background << ", expected " << foreground << " on " << background;
      // Stops at the first wrong cell; a whole line in the wrong colour would otherwise give a
      // failure for each of its columns.
      return;
    }
  }
}

// count cells from column on are blank (nothing written, or a blank) with this background and,
// where foreground is not -2, this foreground.
void ExpectBlank(const PtyRun& run, int column, int row, int count, int foreground, int background,
                 const std::string& what) {
  // A count of zero checks nothing, so a caller may pass the rest of a row that is already full.
  for (int i = 0; i < count; ++i) {
    const auto& cell = CellAt(run, column + i, row);
    // A cell that was never written has an empty text and a written blank has " "; both look blank
    // and both pass. Tests that care about the difference look at cell.text themselves.
    if ((!cell.text.empty() && cell.text != " ") || cell.background != background ||
        (foreground != ptyscreen::kOtherColour && cell.foreground != foreground)) {
      ADD_FAILURE() << what << ": row " << row << " column " << column + i << " should be blank " << foreground
                    << " on " << background << " but holds \"" << cell.text << "\" " << cell.foreground << " on "
                    << cell.background;
      return;
    }
  }
}

// A line written from column 1 in one colour pair; the rest of the row as the clear left it.
void ExpectLine(const PtyRun& run, int row, const std::string& text, int foreground, int background,
                const std::string& what, int clearForeground = kCleared) {
  ExpectSpan(run, 1, row, text, foreground, background, what);
  const int length = static_cast<int>(Utf8Length(text));
  // For "Usage:" with 6 glyphs this covers 74 cells from column 7 to column 80. A clear in the
  // start colours leaves the terminal's own background, a clear in yellow leaves black, so the
  // background follows from clearForeground.
  ExpectBlank(run, length + 1, row, 80 - length, clearForeground, clearForeground == kCleared ? kCleared : kBlack,
              what + " (rest of the row)");
}

// Both ends are included, so from and to may be the same row. The background is derived from the
// foreground in the same way as in ExpectLine.
void ExpectBlankRows(const PtyRun& run, int from, int to, int foreground, const std::string& what) {
  for (int row = from; row <= to; ++row)
    ExpectBlank(run, 1, row, 80, foreground, foreground == kCleared ? kCleared : kBlack, what);
}

// Rows 1 to 5: the title box in columns 1 to 40, white on red; columns 41 to 80 as the clear in
// the start colours left them, the terminal's own colours.
void ExpectTitleBox(const PtyRun& run, const ToolCase& tool) {
  const std::string box = std::string(tool.name) + " title box";
  ExpectSpan(run, 1, 1, "╔" + Repeat("═", 38) + "╗", kWhite, kRed, box);
  ExpectSpan(run, 1, 2, tool.titleRow, kWhite, kRed, box);
  // The blanks between the borders must be white on red as well, since ExpectSpan looks at the
  // colours of every cell.
  ExpectSpan(run, 1, 3, "║" + std::string(38, ' ') + "║", kWhite, kRed, box);
  ExpectSpan(run, 1, 4, "║", kWhite, kRed, box);
  ExpectSpan(run, 34, 4, "v1.0  ║", kWhite, kRed, box);  // inner columns 33 to 38, then the border
  // Columns 2 to 33 of this row are checked for having been written and for their colours, but not
  // for their text. Together with the border in column 1 and the span from column 34 to 40, the
  // row is covered without a gap.
  for (int column = 2; column <= 33; ++column) {
    const auto& cell = CellAt(run, column, 4);
    EXPECT_FALSE(cell.text.empty()) << box << ": credit row column " << column << " not written";
    EXPECT_EQ(cell.foreground, kWhite) << box << ": credit row column " << column;
    EXPECT_EQ(cell.background, kRed) << box << ": credit row column " << column;
  }
  ExpectSpan(run, 1, 5, "╚" + Repeat("═", 38) + "╝", kWhite, kRed, box);
  for (int row = 1; row <= 5; ++row) ExpectBlank(run, 41, row, 40, kCleared, kCleared, box + " (right half)");
}

// ECHO is back on, and all the modes are as the terminal had them before the run.
void ExpectModesGivenBack(const PtyRun& run) {
  // In a helper, ASSERT leaves only the helper itself. It keeps the comparisons below from working
  // on modes that were never read.
  ASSERT_TRUE(run.termiosValid);
  // Already covered by the full comparison below if the terminal started with ECHO on, but the
  // separate check names the fault that would hurt a shell user most.
  EXPECT_NE(run.termiosAfter.c_lflag & ECHO, 0u) << "ECHO left off";
  EXPECT_EQ(run.termiosAfter.c_lflag, run.termiosBefore.c_lflag) << "local modes not given back";
  EXPECT_EQ(run.termiosAfter.c_iflag, run.termiosBefore.c_iflag) << "input modes not given back";
  EXPECT_EQ(run.termiosAfter.c_oflag, run.termiosBefore.c_oflag) << "output modes not given back";
}

// Tells apart the ways a run can go wrong: not started, hung, ended by a signal, or ended with the
// wrong code. The ASSERT returns only from here, so the caller's later checks still run and add
// their own failures.
void ExpectExit(const PtyRun& run, int code) {
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut) << "the tool hung and was killed";
  EXPECT_TRUE(run.exited) << "ended by signal " << run.termSignal;
  EXPECT_EQ(run.exitCode, code);
}

// These are the three xterm sequences that switch to the alternate screen. A terminal drops that
// screen when it switches back, so the report would vanish as the tool ends.
void ExpectNoAlternateScreen(const PtyRun& run) {
  for (const char* sequence : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"})
    EXPECT_EQ(run.terminalBytes.find(sequence), std::string::npos) << "alternate screen used";
}

// The usage screen, rows 1 to 25, and the cursor at column 1 of row 17.
void ExpectUsageScreen(const PtyRun& run, const ToolCase& tool) {
  // All columns below derive from n. With n = 10 the arrow and the OFF line's corner stand in
  // column 11, the branch and the ON line's corner in column 18, and the closing line begins in
  // column 22.
  const int n = tool.usageIndent;
  ExpectTitleBox(run, tool);
  ExpectBlankRows(run, 6, 6, kCleared, "row 6");
  ExpectLine(run, 7, " Error!! Incorrect or No Commandline Parameters Specified!", kWhite, kBlack, "usage");
  ExpectBlankRows(run, 8, 8, kCleared, "row 8");
  ExpectLine(run, 9, "Usage:", kWhite, kBlack, "usage");
  ExpectBlankRows(run, 10, 10, kCleared, "row 10");
  ExpectLine(run, 11, std::string(tool.name) + " [switch]", kWhite, kBlack, "usage name line");
  ExpectLine(run, 12, std::string(n, ' ') + "▲", kWhite, kBlack, "usage arrow line");
  // The bracket piece is 17 glyphs wide from its corner to the blank behind OFF, so the text
  // starts in column n + 18.
  ExpectLine(run, 13, std::string(n, ' ') + "└──────┬─: \"OFF\" " + tool.usageOffText, kWhite, kBlack,
             "usage OFF line");
  // ON is one letter shorter than OFF, which the second blank behind the colon makes up for: this
  // text starts in column n + 18 too.
  ExpectLine(run, 14, std::string(n + 7, ' ') + "└─:  \"ON\" " + tool.usageOnText, kWhite, kBlack,
             "usage ON line");
  ExpectBlankRows(run, 15, 15, kCleared, "row 15");
  ExpectLine(run, 16, std::string(n + 11, ' ') + "Do Not Include The [] Or \" !! <Grin>", kWhite, kBlack,
             "usage closing line");
  ExpectBlankRows(run, 17, 25, kCleared, "below the usage screen");
  // The columns the usage lines are laid out on.
  EXPECT_EQ(CellAt(run, n + 1, 12).text, "▲");
  // States the layout a second time as plain column numbers. The line checks above count blanks,
  // so a wrong count there could go unnoticed without these.
  EXPECT_EQ(CellAt(run, n + 1, 13).text, "└");
  EXPECT_EQ(CellAt(run, n + 8, 13).text, "┬");
  EXPECT_EQ(CellAt(run, n + 12, 13).text, "\"");
  EXPECT_EQ(CellAt(run, n + 8, 14).text, "└");
  EXPECT_EQ(CellAt(run, n + 13, 14).text, "\"");
  // Both explaining texts have to begin in the same column; their first two letters are enough to
  // show it.
  EXPECT_EQ(CellsText(run, n + 18, 13, 2), std::string(tool.usageOffText).substr(0, 2));
  EXPECT_EQ(CellsText(run, n + 18, 14, 2), std::string(tool.usageOnText).substr(0, 2));
  EXPECT_EQ(CellAt(run, n + 12, 16).text, "D");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 17);
  ExpectNoAlternateScreen(run);
}

// The status report for a stored value of 0, 1 or anything else.
void ExpectStatusReport(const PtyRun& run, const ToolCase& tool, int value) {
  // The title box comes first on this screen too, since the tool draws it before it looks at the
  // board.
  ExpectTitleBox(run, tool);
  ExpectBlank(run, 1, 6, 1, kCleared, kCleared, "row 6 column 1");
  ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
  // The heading has 17 glyphs in columns 2 to 18, so the remaining 62 cells begin at column 19.
  ExpectBlank(run, 19, 6, 62, kCleared, kCleared, "row 6 behind the heading");
  ExpectBlankRows(run, 7, 7, kCleared, "row 7");
  ExpectBlank(run, 1, 8, 1, kCleared, kCleared, "row 8 column 1");
  // A value line exists only for a stored 0 or 1. Any other byte belongs to neither state and
  // leaves row 8 blank.
  if (value == 0 || value == 1) {
    const std::string label = value == 1 ? tool.onLabel : tool.offLabel;
    const std::string word = value == 1 ? "ON!" : "OFF!";
    const int labelLength = static_cast<int>(Utf8Length(label));
    ExpectSpan(run, 2, 8, label, kLightGreen, kBlack, "status label");
    // The value follows the label without a gap of its own, since the blank is part of the label.
    // For SWCOLR the label has 40 glyphs, so the value begins in column 2 + 40 = 42.
    ExpectSpan(run, 2 + labelLength, 8, word, kWhite, kBlack, "status value");
    const int end = 2 + labelLength + static_cast<int>(word.size());
    // end is the first column behind the value. With SWCOLR and "ON!" it is 42 + 3 = 45, which
    // leaves 81 - 45 = 36 cells up to column 80.
    ExpectBlank(run, end, 8, 81 - end, kCleared, kCleared, "row 8 behind the value");
    // The shell's prompt gets a line of its own.
    EXPECT_EQ(run.cursorColumn, 1);
    EXPECT_EQ(run.cursorRow, 9);
  } else {
    ExpectBlankRows(run, 8, 8, kCleared, "row 8 (no value line for a byte of " + std::to_string(value) + ")");
  }
  ExpectBlankRows(run, 9, 25, kCleared, "below the status report");
  // The alarm belongs to the usage screen. Searching the raw bytes is needed because a bell leaves
  // no trace in the cells.
  EXPECT_EQ(run.terminalBytes.find('\a'), std::string::npos) << "a run with a word makes no sound";
  ExpectNoAlternateScreen(run);
}

// After a run: the target file differs from before at most in the switch byte, which holds
// value; the other file is byte for byte as before and was not written.
void ExpectFiles(const Board& board, const Snapshot& before, const ToolCase& tool, int value, bool rewritten) {
  const Snapshot after = Take(board);
  // From here on, target is the file that holds the switch and other is the one the tool must not
  // write.
  const std::string& targetBefore = tool.record == Record::kNode ? before.node : before.system;
  const std::string& targetAfter = tool.record == Record::kNode ? after.node : after.system;
  const std::string& otherBefore = tool.record == Record::kNode ? before.system : before.node;
  const std::string& otherAfter = tool.record == Record::kNode ? after.system : after.node;
  // Has to stop the helper on a mismatch: the loop below runs over the new length and indexes the
  // old bytes with it.
  ASSERT_EQ(targetAfter.size(), targetBefore.size()) << "length of the target file changed";
  for (size_t i = 0; i < targetAfter.size(); ++i) {
    // The switch byte is the one place where a difference is allowed; its value is checked on its
    // own below.
    if (i == tool.offset) continue;
    if (targetAfter[i] != targetBefore[i]) {
      ADD_FAILURE() << "byte " << i << " of the target file changed";
      break;
    }
  }
  // The step through uint8_t keeps a stored 0xFF at 255. A direct conversion to int could give -1
  // where char is signed, and the comparison with value would fail.
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(targetAfter[tool.offset])), value) << "switch byte";
  EXPECT_EQ(otherAfter.size(), otherBefore.size()) << "length of the other file changed";
  // Compares inside EXPECT_TRUE so that a failure prints the short message and not hundreds of
  // binary bytes.
  EXPECT_TRUE(otherAfter == otherBefore) << "the other file changed";
  EXPECT_TRUE(HasOldTime(board.OtherFileOf(tool.record))) << "the other file was written";
  // A tool rewrites its record even if the value stays the same, and then the modification time is
  // the only evidence. With false, the time of the target file is simply not checked.
  if (rewritten) {
    EXPECT_FALSE(HasOldTime(board.FileOf(tool.record))) << "record 0 was not rewritten";
  }
}

// For runs that must end before any write. Equal bytes alone would not prove it, since writing
// back the same content leaves them equal; the modification times close that gap.
void ExpectFilesUntouched(const Board& board, const Snapshot& before) {
  const Snapshot after = Take(board);
  EXPECT_TRUE(after.node == before.node) << "SFNODE.DAT changed";
  EXPECT_TRUE(after.system == before.system) << "SFSYSTEM.DAT changed";
  // A file the test has removed has no time to check. That it was not created is shown by
  // ExpectMissingFileRun.
  if (std::filesystem::exists(board.NodeFile())) {
    EXPECT_TRUE(HasOldTime(board.NodeFile())) << "SFNODE.DAT written";
  }
  if (std::filesystem::exists(board.SystemFile())) {
    EXPECT_TRUE(HasOldTime(board.SystemFile())) << "SFSYSTEM.DAT written";
  }
}

// The missing-file screen, on a screen cleared in the title box's yellow on black.
void ExpectMissingFileScreen(const PtyRun& run, const std::string& fileName) {
  // There is no title box here, so the rows at the top must be blank again. The yellow foreground
  // tells this clear from the first one, which leaves the terminal's own colours.
  ExpectBlankRows(run, 1, 2, kYellow, "missing-file screen");
  ExpectLine(run, 3, "■ " + fileName + " Was Not Found!", kWhite, kBlack, "missing-file report", kYellow);
  ExpectLine(run, 4, "■ Halting!!!", kWhite, kBlack, "missing-file report", kYellow);
  ExpectBlankRows(run, 5, 25, kYellow, "missing-file screen");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 5);
  EXPECT_NE(run.terminalBytes.find('\a'), std::string::npos) << "the bell of \" Halting!!!\"";
}

// ---- The tests over all eleven tools --------------------------------------------------------

class SwitchToolTest : public ::testing::TestWithParam<ToolCase> {
 protected:
  // Starts the tool on this test's board from the empty home folder. With captureStdout, standard
  // output is kept apart from the terminal, so a test can tell which of the two a text went to.
  PtyRun Run(const std::vector<std::string>& words, bool captureStdout = false) {
    PtyOptions options = ToolOptions(GetParam(), words, Environment(board_), board_.HomeDir());
    options.captureStdout = captureStdout;
    return RunOnPty(options);
  }
  // For runs with an SFPATH other than the board's own. Output is always captured, because the
  // runtime error report is expected on standard output and not on the screen.
  PtyRun RunWithSfpath(const std::vector<std::string>& words, const std::string& sfpath) {
    PtyOptions options = ToolOptions(
        GetParam(), words,
        ptyscreen::EnvironmentWithPath({"TERM=xterm-256color", "LANG=C.UTF-8", "SFPATH=" + sfpath}),
        board_.HomeDir());
    options.captureStdout = true;
    return RunOnPty(options);
  }
  // A usage-screen run whose triggers count from the title box's last glyph: during the alarm.
  PtyRun RunDuringTheAlarm(std::vector<PtyTrigger> triggers) {
    // Without a word the tool shows the usage screen, and that is the screen with the alarm. The
    // alarm lasts 400 ms, so the delays in the triggers have to stay well below that.
    PtyOptions options = ToolOptions(GetParam(), {}, Environment(board_), board_.HomeDir());
    // This corner glyph occurs once in the box, at its very end, so waiting for it makes sure the
    // box is complete before a key or signal is sent.
    for (PtyTrigger& trigger : triggers) trigger.afterText = "╝";
    options.triggers = std::move(triggers);
    return RunOnPty(options);
  }
  // A run with one of the board's files gone: its screen, exit 255, nothing written or created.
  void ExpectMissingFileRun(const std::string& file, const std::string& name) {
    // Must come before the snapshot, so that the missing file counts as empty in both snapshots
    // and the comparison holds.
    std::filesystem::remove(file);
    const Snapshot before = Take(board_);
    // A word is needed here: without one the tool shows the usage screen and does not open the
    // board's files.
    const PtyRun run = Run({"ON"}, /*captureStdout=*/true);
    ExpectExit(run, 255);
    ExpectMissingFileScreen(run, name);
    EXPECT_EQ(run.stdoutBytes, "");
    ExpectFilesUntouched(board_, before);
    // Needed beside the snapshot comparison, which would not notice a newly created empty file.
    EXPECT_FALSE(std::filesystem::exists(file)) << name << " was created";
    ExpectModesGivenBack(run);
    // HasFailure covers the whole test so far. In a test with several runs, each run after the
    // first failure is therefore dumped as well.
    if (HasFailure()) std::cerr << DescribeRun(run);
  }
  // A run of the tool with the word, from a stored byte, checked for the report and the files.
  void CheckWord(const std::vector<std::string>& words, uint8_t stored, int expected) {
    // Presets the byte, runs the tool, then checks screen, files and terminal modes. expected is
    // the byte after the run and also decides which report is due. It can be called repeatedly,
    // since each call starts by presetting the byte and ageing the files.
    const ToolCase& tool = GetParam();
    std::string what = "words";
    for (const auto& word : words) what += " \"" + word + "\"";
    what += ", stored " + std::to_string(stored);
    // Adds the words and the stored byte to each failure reported below, which is the only way to
    // see which call of a loop went wrong.
    SCOPED_TRACE(what);
    // Has to come before the snapshot, so that the preset byte and the old times are part of the
    // state compared with.
    board_.SetSwitch(tool, stored);
    const Snapshot before = Take(board_);
    const PtyRun run = Run(words);
    ExpectExit(run, 0);
    ExpectStatusReport(run, tool, expected);
    // The record is expected to be rewritten for any word, also for one that changes nothing.
    ExpectFiles(board_, before, tool, expected, true);
    ExpectModesGivenBack(run);
    if (HasFailure()) std::cerr << DescribeRun(run);
  }

  // gtest builds a new fixture for each test, so each test has a scratch folder of its own. Runs
  // within one test share the board and see what earlier runs left there.
  Board board_;
};

// Checks the table itself without running a tool, so that a slip in the expected data shows up
// here and not as a puzzling screen difference.
TEST_P(SwitchToolTest, TableIsWellFormed) {
  const ToolCase& tool = GetParam();
  EXPECT_EQ(Utf8Length(tool.titleRow), 40u);
  for (const char* text : {tool.onLabel, tool.offLabel}) {
    const std::string label = text;
    EXPECT_EQ(label.rfind("■ ", 0), 0u) << label;
    EXPECT_EQ(label.back(), ' ');
    // Together with the line above this means exactly one trailing blank; a second one would move
    // the expected value column. Indexing by bytes is fine here, as the labels end in ASCII
    // characters.
    EXPECT_NE(label[label.size() - 2], ' ');
  }
  EXPECT_NE(std::string(tool.titleRow).find(tool.name), std::string::npos);
}

TEST_P(SwitchToolTest, UsageScreen) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  // The time covers starting and ending the program as well, so it can only be checked from below.
  // The limit of 390 leaves 10 ms for rounding and timer differences.
  const long long start = NowMs();
  const PtyRun run = Run({});
  const long long elapsed = NowMs() - start;
  ExpectExit(run, 0);
  ExpectUsageScreen(run, tool);
  ExpectFilesUntouched(board_, before);
  ExpectModesGivenBack(run);
  EXPECT_GE(elapsed, 390) << "the alarm lasts 400 ms";
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// No word also without any board: no environment variable read, no file opened.
TEST_P(SwitchToolTest, UsageScreenWithoutBoard) {
  const ToolCase& tool = GetParam();
  PtyOptions options = ToolOptions(tool, {}, ptyscreen::EnvironmentWithPath({"TERM=xterm-256color", "LANG=C.UTF-8"}),
                                   board_.HomeDir());
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  ExpectUsageScreen(run, tool);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// The arguments are joined with blanks and split again at blanks and controls: an empty
// argument and one of blanks and a tab hold no word.
TEST_P(SwitchToolTest, UsageScreenForBlankArguments) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  const PtyRun run = Run({"", " \t "});
  ExpectExit(run, 0);
  ExpectUsageScreen(run, tool);
  ExpectFilesUntouched(board_, before);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// Starts from a stored 0, so the 1 found afterwards must come from the tool. Standard output is
// captured to prove that the screen goes to the terminal by another way.
TEST_P(SwitchToolTest, StatusReportOn) {
  const ToolCase& tool = GetParam();
  board_.SetSwitch(tool, 0);
  const Snapshot before = Take(board_);
  const PtyRun run = Run({"ON"}, /*captureStdout=*/true);
  ExpectExit(run, 0);
  ExpectStatusReport(run, tool, 1);
  EXPECT_EQ(run.stdoutBytes, "") << "screen output reached standard output";
  ExpectFiles(board_, before, tool, 1, true);
  ExpectModesGivenBack(run);
  // Sixteen-colour SGR by default: every cell's colours are indexed, or the terminal's own where only the clear wrote.
  for (const auto& cell : run.cells) {
    ASSERT_NE(cell.foregroundKind, ColourKind::kRgb);
    ASSERT_NE(cell.backgroundKind, ColourKind::kRgb);
  }
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// The mirror of StatusReportOn: it starts from 1, so the 0 found afterwards must come from the
// tool.
TEST_P(SwitchToolTest, StatusReportOff) {
  const ToolCase& tool = GetParam();
  board_.SetSwitch(tool, 1);
  const Snapshot before = Take(board_);
  const PtyRun run = Run({"OFF"});
  ExpectExit(run, 0);
  ExpectStatusReport(run, tool, 0);
  ExpectFiles(board_, before, tool, 0, true);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

TEST_P(SwitchToolTest, OnInAnyLetterCase) {
  // Each spelling starts from the opposite value; a word that was not recognised would leave 0 and
  // fail.
  for (const char* word : {"on", "On", "oN", "ON"}) CheckWord({word}, 0, 1);
}

TEST_P(SwitchToolTest, OffInAnyLetterCase) {
  for (const char* word : {"off", "Off", "oFf", "OFF"}) CheckWord({word}, 1, 0);
}

TEST_P(SwitchToolTest, OnlyTheFirstWordCounts) {
  // Each pair starts from the value opposite to its first word, so neither ignoring the words nor
  // using the last one would pass.
  CheckWord({"OFF", "ON"}, 1, 0);
  CheckWord({"on", "off"}, 0, 1);
  CheckWord({"OFF ON"}, 1, 0);  // one argument holding two words
}

TEST_P(SwitchToolTest, BlanksAroundTheWordAreNoPartOfIt) {
  CheckWord({" on "}, 0, 1);
  CheckWord({"\toff"}, 1, 0);
}

// Words that are neither ON nor OFF change nothing, but the record is still rewritten and the
// report shows the stored state.
TEST_P(SwitchToolTest, OtherWordsChangeNothing) {
  // The list covers near misses on both sides: a longer word, a shorter one, digits, punctuation,
  // quote marks that are really part of the argument, and a word whose first letter is two bytes
  // in UTF-8.
  for (const char* word : {"ONE", "1", "ON!", "\"ON\"", "OF", "0", "yes", "\xC3\xB3n"}) {
    // Both stored values are needed. A tool that took the word for ON would still pass with 1 and
    // fail only with 0, and the reverse holds for OFF.
    CheckWord({word}, 1, 1);
    CheckWord({word}, 0, 0);
  }
}

TEST_P(SwitchToolTest, StoredValueOtherThanZeroOrOneShowsOnlyTheHeading) {
  // An unknown word keeps the 2, so no value line appears. In the last two calls ON and off
  // replace the 2 with 1 and 0, and the value line is back.
  CheckWord({"X"}, 2, 2);
  CheckWord({"ONE"}, 0xFF, 0xFF);
  CheckWord({"ON"}, 2, 1);
  CheckWord({"off"}, 2, 0);
}

TEST_P(SwitchToolTest, MissingNodeFile) { ExpectMissingFileRun(board_.NodeFile(), "SFNODE.DAT"); }

// Only the directory change is guarded with a runtime error; the screen before it stays.
void ExpectRuntimeErrorRun(const PtyRun& run, const ToolCase& tool, int code, const std::string& report) {
  // The caller must have captured standard output. The exit code is the number in the report, so 3
  // goes with "003". The part behind "at" depends on the step that failed: 0001:0010 for the
  // directory change, 0001:0020 for the node record, 0001:0040 for the system record.
  ExpectExit(run, code);
  EXPECT_EQ(run.stdoutBytes, report);
  EXPECT_EQ(run.terminalBytes.find("Runtime error"), std::string::npos) << "the report reached the terminal";
  // The box is drawn before the board is looked for, so it stays, while nothing may follow it on
  // the rows below.
  ExpectTitleBox(run, tool);
  ExpectBlankRows(run, 6, 25, kCleared, "below the title box");
  ExpectModesGivenBack(run);
}

TEST_P(SwitchToolTest, RuntimeErrorForMissingDirectory) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  // The path lies inside this test's own scratch folder, where the constructor creates no such
  // directory.
  const PtyRun run = RunWithSfpath({"ON"}, board_.Root() + "/no-such-dir");
  ExpectRuntimeErrorRun(run, tool, 3, "Runtime error 003 at 0001:0010.\r\n");
  ExpectFilesUntouched(board_, before);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

TEST_P(SwitchToolTest, RuntimeErrorForDrive) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  // Covers an upper-case and a lower-case drive letter, with and without a path behind it. Both
  // end with code 15 and not with the 3 of a missing directory.
  for (const char* sfpath : {"Q:\\X", "q:"}) {
    SCOPED_TRACE(sfpath);
    const PtyRun run = RunWithSfpath({"ON"}, sfpath);
    ExpectRuntimeErrorRun(run, tool, 15, "Runtime error 015 at 0001:0010.\r\n");
    if (HasFailure()) std::cerr << DescribeRun(run);
  }
  ExpectFilesUntouched(board_, before);
}

TEST_P(SwitchToolTest, RuntimeErrorForShortNodeFile) {
  const ToolCase& tool = GetParam();
  // Lengths 100 and 511 reach well past the node tools' switch bytes at offsets 3 to 11, so they
  // show that a file is refused for an incomplete record even if the byte itself is there.
  for (size_t length : {size_t{0}, size_t{100}, size_t{511}}) {
    SCOPED_TRACE("SFNODE.DAT of " + std::to_string(length) + " bytes");
    std::string node = ReadWholeFile(board_.NodeFile());
    // Each pass works on the file the pass before left. After the pass with length 0, resize
    // therefore fills the longer files with zero bytes; what counts here is the length, not the
    // content.
    node.resize(length);
    WriteWholeFile(board_.NodeFile(), node);
    board_.Age();
    const Snapshot before = Take(board_);
    PtyOptions options = ToolOptions(tool, {"OFF"}, Environment(board_), board_.HomeDir());
    options.captureStdout = true;
    const PtyRun run = RunOnPty(options);
    ExpectRuntimeErrorRun(run, tool, 100, "Runtime error 100 at 0001:0020.\r\n");
    ExpectFilesUntouched(board_, before);
    if (HasFailure()) std::cerr << DescribeRun(run);
  }
}

// A break request during the alarm: noted, and acted on after the next output, the empty line of
// row 6; "^C" and a line end at the cursor in the colours then current, yellow on black.
TEST_P(SwitchToolTest, BreakDuringTheAlarm) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  PtyTrigger ctrlC;
  ctrlC.delayMs = 100;
  // Typed as a key into the terminal, not sent as a signal like in the two tests that follow.
  ctrlC.type = "\x03";
  const PtyRun run = RunDuringTheAlarm({ctrlC});
  ExpectExit(run, 255);
  ExpectTitleBox(run, tool);
  ExpectBlankRows(run, 6, 6, kCleared, "row 6");
  ExpectLine(run, 7, "^C", kYellow, kBlack, "break report");
  ExpectBlankRows(run, 8, 25, kCleared, "below the break report");
  const std::string screen = ScreenText(run);
  EXPECT_EQ(screen.find("Error!!"), std::string::npos) << "usage text after the break";
  EXPECT_EQ(screen.find("Usage:"), std::string::npos) << "usage text after the break";
  // The first and the last match are the same place, so there is no second one. That there is one
  // at all was shown by the check of row 7.
  EXPECT_EQ(screen.find("^C"), screen.rfind("^C")) << "a second ^C on the screen";
  // Searched again in the raw bytes, because an echoed ^C could have been overwritten on the
  // screen by later output.
  EXPECT_EQ(run.terminalBytes.find("^C"), run.terminalBytes.rfind("^C")) << "the terminal echoed a ^C of its own";
  ExpectFilesUntouched(board_, before);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// SIGTERM during the alarm ends the tool by that signal, with the terminal's modes given back.
TEST_P(SwitchToolTest, TerminateDuringTheAlarm) {
  const ToolCase& tool = GetParam();
  const Snapshot before = Take(board_);
  PtyTrigger term;
  term.delayMs = 100;
  term.signal = SIGTERM;
  const PtyRun run = RunDuringTheAlarm({term});
  // ExpectExit does not fit here, as it demands a normal exit. This run has to end by the signal
  // itself, so that a calling shell can see why it ended.
  ASSERT_TRUE(run.started) << run.startError;
  EXPECT_FALSE(run.timedOut);
  EXPECT_FALSE(run.exited) << "exit code " << run.exitCode;
  EXPECT_EQ(run.termSignal, SIGTERM);
  ExpectTitleBox(run, tool);
  ExpectFilesUntouched(board_, before);
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// Ctrl-Z during the alarm, then the job resumed: the terminal's modes come back while the tool is
// stopped, and on resume the whole screen is drawn again before the usage screen goes on. (The
// harness's child leads an orphaned process group, in which the kernel does not stop on SIGTSTP;
// the tool's way there and back runs all the same.)
TEST_P(SwitchToolTest, StopAndResumeDuringTheAlarmRepaintsTheScreen) {
  const ToolCase& tool = GetParam();
  PtyTrigger stop;
  // Stop at 50 ms and resume at 150 ms both fall within the 400 ms alarm, with room for a slow
  // start of either.
  stop.delayMs = 50;
  stop.signal = SIGTSTP;
  PtyTrigger resume;
  resume.delayMs = 150;
  resume.signal = SIGCONT;
  const PtyRun run = RunDuringTheAlarm({stop, resume});
  ExpectExit(run, 0);
  ExpectUsageScreen(run, tool);
  const std::string top = "╔══════════════════════════════════════╗";
  // The first and the last match differ only if the top border was sent at least twice. The final
  // cells cannot show this, because a second drawing leaves them the same.
  EXPECT_NE(run.terminalBytes.find(top), run.terminalBytes.rfind(top)) << "the title box was not drawn again";
  ExpectModesGivenBack(run);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// With no terminal at all (cron): the whole job, the same exit code, nothing drawn anywhere.
TEST_P(SwitchToolTest, NoTerminal) {
  const ToolCase& tool = GetParam();
  board_.SetSwitch(tool, 0);
  const Snapshot before = Take(board_);
  PtyOptions options = ToolOptions(tool, {"ON"}, Environment(board_), board_.HomeDir());
  // The stored 0 becomes 1 as in a normal run, so the file check proves that the work does not
  // depend on a screen. Both output streams must stay empty, as cron mails whatever a job prints.
  options.noTerminal = true;
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.stderrBytes, "");
  ExpectFiles(board_, before, tool, 1, true);
}

// Runs each SwitchToolTest case once for every row. The suites derived from it below inherit its
// helpers but not its test cases, so nothing runs twice.
INSTANTIATE_TEST_SUITE_P(All, SwitchToolTest, ::testing::ValuesIn(kTools), ToolTestName);

// ---- The four system-record tools -----------------------------------------------------------

class SystemToolTest : public SwitchToolTest {};

// SFNODE.DAT is still in place, so the tool gets as far as reading the system path from it and
// then fails on the second file.
TEST_P(SystemToolTest, MissingSystemFile) { ExpectMissingFileRun(board_.SystemFile(), "SFSYSTEM.DAT"); }

TEST_P(SystemToolTest, RuntimeErrorForShortSystemFile) {
  const ToolCase& tool = GetParam();
  std::string system = ReadWholeFile(board_.SystemFile());
  // At 100 bytes the file ends before the system tools' switch bytes, which lie at offsets 161 to
  // 171. The node file stays whole, so the failure must come from the system record.
  system.resize(100);
  WriteWholeFile(board_.SystemFile(), system);
  board_.Age();
  const Snapshot before = Take(board_);
  const PtyRun run = Run({"ON"}, /*captureStdout=*/true);
  ExpectRuntimeErrorRun(run, tool, 100, "Runtime error 100 at 0001:0040.\r\n");
  ExpectFilesUntouched(board_, before);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

// Limited to the rows with a system record, since the other tools would run to a normal end
// without SFSYSTEM.DAT.
INSTANTIATE_TEST_SUITE_P(System, SystemToolTest, ::testing::ValuesIn(ToolsOf(Record::kSystem)), ToolTestName);

// ---- The seven node-record tools ------------------------------------------------------------

class NodeToolTest : public SwitchToolTest {};

// A node-record tool never looks for SFSYSTEM.DAT.
TEST_P(NodeToolTest, WorksWithoutSystemFile) {
  const ToolCase& tool = GetParam();
  std::filesystem::remove(board_.SystemFile());
  // Works although SFSYSTEM.DAT is gone, because it writes the node file alone and Age passes over
  // the missing one.
  board_.SetSwitch(tool, 0);
  const std::string nodeBefore = ReadWholeFile(board_.NodeFile());
  const PtyRun run = Run({"on"});
  ExpectExit(run, 0);
  ExpectStatusReport(run, tool, 1);
  // The comparison is made by hand: ExpectFiles would fail here, since it wants the old
  // modification time on the other file and that file no longer exists.
  std::string expected = nodeBefore;
  expected[tool.offset] = 1;
  EXPECT_TRUE(ReadWholeFile(board_.NodeFile()) == expected);
  EXPECT_FALSE(std::filesystem::exists(board_.SystemFile()));
  if (HasFailure()) std::cerr << DescribeRun(run);
}

INSTANTIATE_TEST_SUITE_P(Node, NodeToolTest, ::testing::ValuesIn(ToolsOf(Record::kNode)), ToolTestName);

// ---- Single tools -------------------------------------------------------------------------

class SingleToolTest : public ::testing::Test {
 protected:
  // Takes the tool as an argument instead of a test parameter. The extra variables go into the
  // environment behind the usual ones, so one tool can be run under several settings within a
  // test.
  PtyRun Run(const ToolCase& tool, const std::vector<std::string>& words, std::vector<std::string> extra = {}) {
    return RunOnPty(ToolOptions(tool, words, Environment(board_, std::move(extra)), board_.HomeDir()));
  }
  Board board_;
};

TEST_F(SingleToolTest, ValueColumns) {
  struct Case {
    const char* tool;
    const char* word;
    int column;
    const char* value;
  };
  // SWDOORPW is the telling case: its OFF label has one dot more than its ON label, so the value
  // moves from column 47 to 48. The other two tools keep the same column for both words.
  for (const Case& c : {Case{"SWCOLR", "ON", 42, "ON!"}, Case{"SWCOLR", "OFF", 42, "OFF!"},
                        Case{"SWDOORPW", "ON", 47, "ON!"}, Case{"SWDOORPW", "OFF", 48, "OFF!"},
                        Case{"SWHCOPY", "ON", 37, "ON!"}, Case{"SWHCOPY", "OFF", 37, "OFF!"}}) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.word);
    // No SetSwitch is needed, because ON and OFF store their value whatever the byte held before.
    const PtyRun run = Run(Tool(c.tool), {c.word});
    ExpectExit(run, 0);
    ExpectSpan(run, c.column, 8, c.value, kWhite, kBlack, "value");
    // The two cells before the value must be a dot and then one blank. The blank has the label's
    // green, which shows that it was written as part of the label.
    EXPECT_EQ(CellAt(run, c.column - 1, 8).text, " ");
    EXPECT_EQ(CellAt(run, c.column - 2, 8).text, ".");
    EXPECT_EQ(CellAt(run, c.column - 1, 8).foreground, kLightGreen);
  }
}

// The SWCOLR ON report as the operator sees it.
TEST_F(SingleToolTest, SwcolrOnExample) {
  board_.SetSwitch(Tool("SWCOLR"), 0);
  const PtyRun run = Run(Tool("SWCOLR"), {"on"});
  ExpectExit(run, 0);
  EXPECT_EQ(RowText(run, 6), " ■ Status Report ■");
  EXPECT_EQ(RowText(run, 8), " ■ ANSI Availability Is Turned.......... ON!");
  EXPECT_EQ(CellAt(run, 4, 1).foreground, kWhite);
  // Index 4 is the switch byte of SWCOLR, written as a number here and not taken from the table.
  EXPECT_EQ(static_cast<int>(ReadWholeFile(board_.NodeFile())[4]), 1);
}

// Where the locale's charset is CP437, the glyphs go to the terminal as their raw bytes.
TEST_F(SingleToolTest, RawCp437Locale) {
  const ToolCase& tool = Tool("SWCOLR");
  board_.SetSwitch(tool, 0);
  PtyOptions options = ToolOptions(tool, {"ON"}, ptyscreen::EnvironmentWithPath({"TERM=xterm-256color",
                                   "LANG=en_US.IBM437", "SFPATH=" + board_.NodeDir()}), board_.HomeDir());
  // Has to match the language setting above: the terminal must take each byte as one glyph, as the
  // bytes from 0x80 up are not meant as UTF-8 here.
  options.utf8 = false;
  const PtyRun run = RunOnPty(options);
  ExpectExit(run, 0);
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 1)), 0xC9);   // ╔
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 2, 1)), 0xCD);   // ═
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 40, 1)), 0xBB);  // ╗
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 2)), 0xBA);   // ║
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 4, 2)), 0xFE);   // ■
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 5)), 0xC8);   // ╚
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 40, 5)), 0xBC);  // ╝
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 2, 6)), 0xFE);
  // The 15 cells between the two squares, columns 3 to 17, are plain ASCII and can be compared as
  // text; the squares in columns 2 and 18 are compared as raw bytes.
  EXPECT_EQ(CellsText(run, 3, 6, 15), " Status Report ");
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 18, 6)), 0xFE);
  EXPECT_EQ(CellsText(run, 3, 8, 42), " ANSI Availability Is Turned.......... ON!");
  EXPECT_EQ(CellAt(run, 2, 6).foreground, kYellow);
  // These three bytes are the square in UTF-8. None may reach the terminal, not even somewhere
  // that later output covers.
  EXPECT_EQ(run.terminalBytes.find("\xE2\x96\xA0"), std::string::npos) << "UTF-8 in a CP437 locale";
  EXPECT_EQ(static_cast<int>(ReadWholeFile(board_.NodeFile())[4]), 1);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

TEST_F(SingleToolTest, TrueColourGivesTheCgaPalette) {
  const ToolCase& tool = Tool("SWCOLR");
  board_.SetSwitch(tool, 0);
  const Snapshot before = Take(board_);
  const PtyRun run = Run(tool, {"ON"}, {"COLORTERM=truecolor"});
  ExpectExit(run, 0);
  ExpectStatusReport(run, tool, 1);  // the colour indices come from exact matches of the palette
  // Looks at all 2000 cells, so a single colour still sent as a palette index is found. Cells
  // touched only by the clear may keep the terminal's default, hence the check against kIndexed
  // and not for kRgb.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const auto& cell = CellAt(run, column, row);
      ASSERT_NE(cell.foregroundKind, ColourKind::kIndexed) << column << "," << row;
      ASSERT_NE(cell.backgroundKind, ColourKind::kIndexed) << column << "," << row;
    }
  ExpectFiles(board_, before, tool, 1, true);
  ExpectModesGivenBack(run);
  // The second spelling of the variable's value must work as well. One cell known to be yellow is
  // enough, since the whole screen was checked in the first run.
  const PtyRun again = Run(tool, {"ON"}, {"COLORTERM=24bit"});
  EXPECT_EQ(CellAt(again, 2, 6).foregroundKind, ColourKind::kRgb);
  EXPECT_EQ(CellAt(again, 2, 6).foreground, kYellow);
  if (HasFailure()) std::cerr << DescribeRun(run);
}

TEST_F(SingleToolTest, NoColorGivesDefaultColoursAndTheSameGlyphs) {
  const ToolCase& tool = Tool("SWCOLR");
  board_.SetSwitch(tool, 0);
  const PtyRun coloured = Run(tool, {"ON"});
  // Sets the byte back to 0 because the first run stored a 1. Both runs then start from the same
  // board and may differ only in their colours.
  board_.SetSwitch(tool, 0);
  const PtyRun plain = Run(tool, {"ON"}, {"NO_COLOR=1"});
  ExpectExit(plain, 0);
  EXPECT_EQ(ScreenText(plain), ScreenText(coloured));
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const auto& cell = CellAt(plain, column, row);
      ASSERT_EQ(cell.foreground, ptyscreen::kDefaultColour) << column << "," << row;
      ASSERT_EQ(cell.background, ptyscreen::kDefaultColour) << column << "," << row;
      // Compares written against unwritten cells, which the screen text may not tell apart:
      // without colours the tool must still write the same cells, blanks included.
      ASSERT_EQ(cell.text.empty(), CellAt(coloured, column, row).text.empty()) << column << "," << row;
    }
  EXPECT_EQ(plain.cursorColumn, coloured.cursorColumn);
  EXPECT_EQ(plain.cursorRow, coloured.cursorRow);
  EXPECT_EQ(static_cast<int>(ReadWholeFile(board_.NodeFile())[4]), 1);
  ExpectModesGivenBack(plain);
  // An empty NO_COLOR counts as unset.
  const PtyRun empty = Run(tool, {"ON"}, {"NO_COLOR="});
  EXPECT_EQ(CellAt(empty, 2, 6).foreground, kYellow);
  if (HasFailure()) std::cerr << DescribeRun(plain);
}

}  // namespace
