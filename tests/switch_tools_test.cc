// End to end: the eleven switch tools' binaries on a pseudo-terminal, their screens read back
// through libvterm, the board's files compared byte for byte.
//
// What differs from tool to tool (the title row, the ON and OFF reports and the byte, the usage
// screen, the missing file) is checked for every tool from one table. What the tools share (the
// command word, the runtime errors, break, signals, no terminal, colours, the locale) runs once,
// on SWCOLR, and on SWDOORPW where the system record matters. The expected data is written out
// here again, independently of the project's catalogue: an oracle of its own is the point.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/screencheck.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::CellsText;
using ptyscreen::ColourKind;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::PtyTrigger;
using ptyscreen::RowText;
using ptyscreen::ScreenText;
using ptyscreen::Utf8Length;
using namespace screencheck;
using testkit::Board;
using testkit::Bytes;
using testkit::ExpectSameBytes;
using testkit::Record;

struct ToolCase {
  const char* name;
  const char* titleRow;
  const char* onLabel;
  const char* offLabel;
  int onColumn;   // where "ON!" starts on row 8
  int offColumn;  // where "OFF!" starts
  int usageIndent;
  const char* usageOffText;
  const char* usageOnText;
};

// The tool's byte and the record that holds it.
const testkit::ToolByte& ByteOf(const ToolCase& tool) { return testkit::ToolByteOf(tool.name); }

// For gtest's messages: the tool's name instead of the struct's bytes.
void PrintTo(const ToolCase& tool, std::ostream* out) { *out << tool.name; }

// The eleven tools as the screen shows them (the CP437 glyphs in their Unicode form); their bytes
// are testkit::kToolBytes. Columns: name, title row, ON label, OFF label, column of "ON!", column
// of "OFF!", usage indent, usage OFF text, usage ON text.
const ToolCase kTools[] = {
    {"SWDOORPW", "║ -■ SWDOORPW Toggle Door Return PW!■- ║",
     "■ Door Return Password Required Is ......... ", "■ Door Return Password Required Is .......... ", 47, 48,
     12, "To Deactivate Door Return Password", "To Force Door Return Password"},
    {"SWFORCED", "║ -■ SWFORCED Toggle Forced Msg Scan■- ║",
     "■ Mandatory Message Scanning Is Turned.......... ", "■ Mandatory Message Scanning Is Turned.......... ", 51,
     51, 12, "To Deactivate Mandatory Message Scans", "To Force Mandatory Message Scans"},
    {"SWINITCK", "║-■SWINITCK Toggle Boot Up File Tests■-║",
     "■ Spitfire Test Files On Boot Is Turned .......... ", "■ Spitfire Test Files On Boot Is Turned .......... ",
     53, 53, 12, "To Deactivate Boot Up File Tests", "To Force Boot Up File Tests"},
    {"SWGFX", "║ -■ SWGFX Toggle RIP Graphics Avail■- ║",
     "■ RIP Graphics Availability Is Turned.......... ", "■ RIP Graphics Availability Is Turned.......... ", 50, 50,
     10, "To Take Away RIP Availability", "To Provide RIP Availability"},
    {"SWSECPW", "║ -■ SWSECPW Toggle Second Password ■- ║",
     "■ Second Password Requirement Is Turned.......... ", "■ Second Password Requirement Is Turned.......... ",
     52, 52, 11, "To Toggle Second Password To Off", "To Toggle Second Password To On"},
    {"SWNMS", "║ -■ SWNMS   Toggle Msg Scan Prompt ■- ║",
     "■ New Message Scan Prompt Is Turned .......... ", "■ New Message Scan Prompt Is Turned .......... ", 49, 49, 9,
     "To Turn Off Mew Msg Scan Prompt", "To Turn On New Msg Scan Prompt"},
    {"SWCOLR", "║ -■ SWCOLR  Toggle Ansi Available  ■- ║",
     "■ ANSI Availability Is Turned.......... ", "■ ANSI Availability Is Turned.......... ", 42, 42, 10,
     "To Toggle ANSI Graphics To Off", "To Toggle ANSI Graphics To On"},
    {"SWHCOPY", "║ -■ SWHCOPY  Toggle Print Option.. ■- ║", "■ Printing Option Is Turned ...... ",
     "■ Printing Option Is Turned ...... ", 37, 37, 12, "To Toggle Printer Off", "To Toggle Printer On"},
    {"SWNEWF", "║ -■ SWNEWF Toggle New Files Prompt ■- ║",
     "■ New Files Prompt Is Turned .......... ", "■ New Files Prompt Is Turned .......... ", 42, 42, 10,
     "To Turn Off New Files Prompt", "To Turn On New Files Prompt"},
    {"SWLOCK", "║ -■ SWLOCK Toggle Spitfire Private ■- ║", "■ Private BBS Option Is .......... ",
     "■ Private BBS Option Is .......... ", 37, 37, 10, "To Toggle Spitfire To Public", "To Toggle Spitfire To Private"},
    {"SWBUZZ", "║ -■ SWBUZZ   Toggle Spitfires Page ■- ║", "■ Sysop Paging Is Turned.......... ",
     "■ Sysop Paging Is Turned.......... ", 37, 37, 10, "To Toggle Spitfires Page Off", "To Toggle Spitfires Page On"},
};

const ToolCase& Tool(const char* name) {
  for (const ToolCase& tool : kTools)
    if (std::strcmp(tool.name, name) == 0) return tool;
  std::abort();
}

// The two the shared paths run on: a node-record tool and a system-record tool.
const ToolCase& kNodeTool = Tool("SWCOLR");
const ToolCase& kSystemTool = Tool("SWDOORPW");

const char* FileNameOf(Record record) { return record == Record::kNode ? "SFNODE.DAT" : "SFSYSTEM.DAT"; }

// ---- Checks -------------------------------------------------------------------------------

// The usage screen of a switch tool, with the columns its lines are laid out on.
void ExpectSwitchUsageScreen(const PtyRun& run, const ToolCase& tool) {
  const int n = tool.usageIndent;
  const std::string indent(static_cast<std::size_t>(n), ' ');
  ExpectUsageScreen(run, tool.titleRow, tool.name,
                    {indent + "▲", indent + "└──────┬─: \"OFF\" " + tool.usageOffText,
                     indent + "       └─:  \"ON\" " + tool.usageOnText},
                    n + 11);
  EXPECT_EQ(CellAt(run, n + 1, 12).text, "▲");
  EXPECT_EQ(CellAt(run, n + 1, 13).text, "└");
  EXPECT_EQ(CellAt(run, n + 8, 13).text, "┬");
  EXPECT_EQ(CellAt(run, n + 12, 13).text, "\"");
  EXPECT_EQ(CellAt(run, n + 8, 14).text, "└");
  EXPECT_EQ(CellAt(run, n + 13, 14).text, "\"");
  EXPECT_EQ(CellsText(run, n + 18, 13, 2), std::string(tool.usageOffText).substr(0, 2));
  EXPECT_EQ(CellsText(run, n + 18, 14, 2), std::string(tool.usageOnText).substr(0, 2));
  EXPECT_EQ(CellAt(run, n + 12, 16).text, "D");
}

// The status report for a stored value of 0, 1 or anything else.
void ExpectStatusReport(const PtyRun& run, const ToolCase& tool, int value) {
  ExpectTitleBox(run, tool.titleRow);
  ExpectBlank(run, 1, 6, 1, kStartForeground, kStartBackground, "row 6 column 1");
  ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
  ExpectBlank(run, 19, 6, 62, kStartForeground, kStartBackground, "row 6 behind the heading");
  ExpectBlankRows(run, 7, 7, "row 7");
  ExpectBlank(run, 1, 8, 1, kStartForeground, kStartBackground, "row 8 column 1");
  if (value == 0 || value == 1) {
    const std::string label = value == 1 ? tool.onLabel : tool.offLabel;
    const std::string word = value == 1 ? "ON!" : "OFF!";
    const int column = value == 1 ? tool.onColumn : tool.offColumn;
    ExpectSpan(run, 2, 8, label, kLightGreen, kBlack, "status label");
    ExpectSpan(run, column, 8, word, kWhite, kBlack, "status value");
    const int end = column + static_cast<int>(word.size());
    ExpectBlank(run, end, 8, 81 - end, kStartForeground, kStartBackground, "row 8 behind the value");
    EXPECT_EQ(RowText(run, 8), " " + label + word);
    // The shell's prompt gets a line of its own.
    EXPECT_EQ(run.cursorColumn, 1);
    EXPECT_EQ(run.cursorRow, 9);
  } else {
    ExpectBlankRows(run, 8, 8, "row 8 (no value line for a byte of " + std::to_string(value) + ")");
  }
  ExpectBlankRows(run, 9, 25, "below the status report");
  EXPECT_EQ(run.terminalBytes.find('\a'), std::string::npos) << "a run with a word makes no sound";
  ExpectNoAlternateScreen(run);
}

// After a run: the tool's file differs from the board as written at most in the switch byte,
// which holds value, and was rewritten; the other file is as written and was not written to.
void ExpectFiles(const Board& board, const ToolCase& tool, int value) {
  const testkit::ToolByte& byte = ByteOf(tool);
  const Record other = byte.record == Record::kNode ? Record::kSystem : Record::kNode;
  Bytes expected = board.Contents(byte.record);
  expected[byte.offset] = static_cast<uint8_t>(value);
  ExpectSameBytes(board.Read(byte.record), expected, FileNameOf(byte.record));
  EXPECT_TRUE(board.Written(byte.record)) << "record 0 was not rewritten";
  ExpectSameBytes(board.Read(other), board.Contents(other), FileNameOf(other));
  EXPECT_FALSE(board.Written(other)) << FileNameOf(other) << " was written";
}

// Both files that exist are as written and were not written to.
void ExpectBoardUntouched(const Board& board) {
  for (Record record : {Record::kNode, Record::kSystem}) {
    if (!std::filesystem::exists(board.File(record))) continue;
    ExpectSameBytes(board.Read(record), board.Contents(record), FileNameOf(record));
    EXPECT_FALSE(board.Written(record)) << FileNameOf(record) << " was written";
  }
}

// A board of its own and the runs of one test against it: SFPATH names the node directory, and
// the tool starts in an empty folder beside the board's.
struct BoardRuns {
  BoardRuns() { board.MakeDirectory("home"); }

  PtyOptions Options(const ToolCase& tool, const std::vector<std::string>& words,
                     std::vector<std::string> variables = {}) const {
    variables.push_back("SFPATH=" + board.NodeDirectory());
    return ToolOptions(tool.name, words, ToolEnvironment(std::move(variables)), board.PathOf("home"));
  }
  const PtyRun& Run(const ToolCase& tool, const std::vector<std::string>& words,
                    std::vector<std::string> variables = {}) {
    return log.Run(Options(tool, words, std::move(variables)));
  }
  // Stores value in the tool's byte and writes the board again.
  void SetSwitch(const ToolCase& tool, uint8_t value) {
    board.Contents(ByteOf(tool).record)[ByteOf(tool).offset] = value;
    board.Write();
  }

  Board board;
  RunLog log;
};

// A usage-screen run with keys typed (type) or a signal sent this long after the title box's last
// glyph: during the alarm.
PtyOptions DuringTheAlarm(PtyOptions options, int delayMs, std::string type, int signal) {
  PtyTrigger trigger;
  trigger.afterText = "╝";
  trigger.delayMs = delayMs;
  trigger.type = std::move(type);
  trigger.signal = signal;
  options.triggers.push_back(trigger);
  return options;
}

// ---- What differs from tool to tool ---------------------------------------------------------

TEST(ToolTable, IsWellFormed) {
  for (const ToolCase& tool : kTools) {
    SCOPED_TRACE(tool.name);
    EXPECT_EQ(Utf8Length(tool.titleRow), 40u);
    EXPECT_NE(std::string(tool.titleRow).find(tool.name), std::string::npos);
    for (const std::string label : {tool.onLabel, tool.offLabel}) {
      EXPECT_EQ(label.rfind("■ ", 0), 0u) << label;
      EXPECT_EQ(label.back(), ' ');
      EXPECT_NE(label[label.size() - 2], ' ');
    }
    EXPECT_EQ(tool.onColumn, 2 + static_cast<int>(Utf8Length(tool.onLabel)));
    EXPECT_EQ(tool.offColumn, 2 + static_cast<int>(Utf8Length(tool.offLabel)));
  }
}

class ToolTest : public ::testing::TestWithParam<ToolCase> {
 protected:
  BoardRuns runs_;
};

// No word and no board at all: the usage screen, with no environment variable read and no file
// opened (an SFNODE.DAT looked for would show its missing-file screen instead).
TEST_P(ToolTest, UsageScreen) {
  const ToolCase& tool = GetParam();
  const PtyRun& run = runs_.log.Run(ToolOptions(tool.name, {}, ToolEnvironment({}), runs_.board.PathOf("home")));
  ExpectExit(run, 0);
  ExpectSwitchUsageScreen(run, tool);
  ExpectModesGivenBack(run);
}

// ON from a stored 0 and OFF from a stored 1: the report, the byte, nothing else.
TEST_P(ToolTest, OnAndOffReports) {
  const ToolCase& tool = GetParam();
  for (int value : {1, 0}) {
    SCOPED_TRACE(value == 1 ? "ON" : "OFF");
    runs_.SetSwitch(tool, static_cast<uint8_t>(1 - value));
    PtyOptions options = runs_.Options(tool, {value == 1 ? "ON" : "OFF"});
    options.captureStdout = true;
    const PtyRun& run = runs_.log.Run(options);
    ExpectExit(run, 0);
    ExpectStatusReport(run, tool, value);
    EXPECT_EQ(run.stdoutBytes, "") << "screen output reached standard output";
    ExpectFiles(runs_.board, tool, value);
    ExpectModesGivenBack(run);
    ExpectColourForm(run, ColourKind::kIndexed);  // sixteen-colour SGR by default
  }
}

// Without the file that holds its switch: that file's screen, exit code 255, nothing written or
// created.
TEST_P(ToolTest, MissingFile) {
  const ToolCase& tool = GetParam();
  std::filesystem::remove(runs_.board.File(ByteOf(tool).record));
  PtyOptions options = runs_.Options(tool, {"ON"});
  options.captureStdout = true;
  const PtyRun& run = runs_.log.Run(options);
  ExpectExit(run, 255);
  ExpectMissingFileScreen(run, FileNameOf(ByteOf(tool).record));
  EXPECT_EQ(run.stdoutBytes, "");
  ExpectBoardUntouched(runs_.board);
  EXPECT_FALSE(std::filesystem::exists(runs_.board.File(ByteOf(tool).record))) << "the missing file was created";
  ExpectModesGivenBack(run);
}

std::string ToolTestName(const ::testing::TestParamInfo<ToolCase>& tool) { return tool.param.name; }

INSTANTIATE_TEST_SUITE_P(Tools, ToolTest, ::testing::ValuesIn(kTools), ToolTestName);

// ---- What the tools share -------------------------------------------------------------------

class SharedPathTest : public ::testing::Test {
 protected:
  BoardRuns runs_;
};

// The byte stored before, the words, the byte after (0 and 1 with their report, anything else
// with the heading alone).
struct WordCase {
  uint8_t stored;
  std::vector<std::string> words;
  uint8_t after;
};

TEST_F(SharedPathTest, CommandWords) {
  const WordCase kCases[] = {
      // ON and OFF in any letter case.
      {0, {"on"}, 1}, {0, {"On"}, 1}, {0, {"oN"}, 1}, {0, {"ON"}, 1},
      {1, {"off"}, 0}, {1, {"Off"}, 0}, {1, {"oFf"}, 0}, {1, {"OFF"}, 0},
      // Only the first word counts, in arguments of their own or in one.
      {1, {"OFF", "ON"}, 0}, {0, {"on", "off"}, 1}, {1, {"OFF ON"}, 0},
      // Blanks and controls around the word are no part of it.
      {0, {" on "}, 1}, {1, {"\toff"}, 0},
      // Any other word changes nothing; the record is still rewritten, the report shows the byte.
      {1, {"ONE"}, 1}, {0, {"ONE"}, 0}, {1, {"1"}, 1}, {0, {"1"}, 0}, {1, {"ON!"}, 1}, {0, {"ON!"}, 0},
      {1, {"\"ON\""}, 1}, {0, {"\"ON\""}, 0}, {1, {"OF"}, 1}, {0, {"OF"}, 0}, {1, {"0"}, 1}, {0, {"0"}, 0},
      {1, {"yes"}, 1}, {0, {"yes"}, 0}, {1, {"NO"}, 1}, {0, {"NO"}, 0}, {1, {"no"}, 1}, {0, {"no"}, 0},
      {1, {"\xC3\xB3n"}, 1}, {0, {"\xC3\xB3n"}, 0},
      // A stored value other than 0 or 1 shows the heading alone, until ON or OFF replaces it.
      {2, {"X"}, 2}, {0xFF, {"ONE"}, 0xFF}, {2, {"ON"}, 1}, {2, {"off"}, 0},
  };
  for (const WordCase& c : kCases) {
    SCOPED_TRACE("words " + ::testing::PrintToString(c.words) + ", stored " + std::to_string(c.stored));
    runs_.SetSwitch(kNodeTool, c.stored);
    const PtyRun& run = runs_.Run(kNodeTool, c.words);
    ExpectExit(run, 0);
    ExpectStatusReport(run, kNodeTool, c.after);
    ExpectFiles(runs_.board, kNodeTool, c.after);
    ExpectModesGivenBack(run);
  }
}

// The arguments are joined with blanks and split again at blanks and controls: an empty argument
// and one of blanks and a tab hold no word. The alarm sounds for its 400 ms first.
TEST_F(SharedPathTest, BlankArgumentsShowTheUsageScreenAndTouchNothing) {
  const long long start = testkit::NowMs();
  const PtyRun& run = runs_.Run(kNodeTool, {"", " \t "});
  const long long elapsed = testkit::NowMs() - start;
  ExpectExit(run, 0);
  ExpectSwitchUsageScreen(run, kNodeTool);
  ExpectBoardUntouched(runs_.board);
  ExpectModesGivenBack(run);
  EXPECT_GE(elapsed, 390) << "the alarm lasts 400 ms";
}

// How a run with the word ON ends for a board that is not as it should be. Columns: what, tool,
// the setup (it returns SFPATH), the exit code, the report on standard output.
struct EndCase {
  const char* what;
  const ToolCase& tool;
  std::string (*setup)(Board& board);
  int exitCode;
  const char* report;
};

template <Record record, std::size_t length>
std::string RecordOf(Board& board) {
  board.Contents(record).resize(length);
  board.Write();
  return board.NodeDirectory();
}

// A link whose path is exactly 127 characters long leads to the node directory.
std::string LinkOf127Characters(Board& board) {
  std::string link = board.Root() + "/";
  EXPECT_LT(link.size(), 120u) << "the scratch directory's path is too long for this case";
  link.append(127 - link.size(), 'd');
  EXPECT_EQ(symlink(board.NodeDirectory().c_str(), link.c_str()), 0) << link;
  return link;
}

// Another node's directory of 128 characters (its name is NODE12 where the board's is NODE1):
// cut to 127 it would name the board's node directory.
std::string AnotherNodeOf128Characters(Board& board) {
  const std::string node1 = LinkOf127Characters(board);
  const std::string node12 = board.PathOf("node12");
  std::filesystem::copy(board.NodeDirectory(), node12);
  EXPECT_EQ(symlink(node12.c_str(), (node1 + "2").c_str()), 0);
  return node1 + "2";
}

const EndCase kEndCases[] = {
    {"SFPATH names no directory", kNodeTool, [](Board& board) { return board.PathOf("no-such-dir"); }, 3,
     "Runtime error 003 at 0001:0010.\r\n"},
    {"SFPATH names no directory, system-record tool", kSystemTool,
     [](Board& board) { return board.PathOf("no-such-dir"); }, 3, "Runtime error 003 at 0001:0010.\r\n"},
    {"SFPATH on a drive that is not mapped", kNodeTool, [](Board&) { return std::string("Q:\\X"); }, 15,
     "Runtime error 015 at 0001:0010.\r\n"},
    {"SFPATH of a drive letter alone", kNodeTool, [](Board&) { return std::string("q:"); }, 15,
     "Runtime error 015 at 0001:0010.\r\n"},
    {"SFNODE.DAT empty", kNodeTool, RecordOf<Record::kNode, 0>, 100, "Runtime error 100 at 0001:0020.\r\n"},
    {"SFNODE.DAT of 100 bytes", kNodeTool, RecordOf<Record::kNode, 100>, 100, "Runtime error 100 at 0001:0020.\r\n"},
    {"SFNODE.DAT of 511 bytes", kNodeTool, RecordOf<Record::kNode, 511>, 100, "Runtime error 100 at 0001:0020.\r\n"},
    {"SFNODE.DAT of 511 bytes, system-record tool", kSystemTool, RecordOf<Record::kNode, 511>, 100,
     "Runtime error 100 at 0001:0020.\r\n"},
    {"SFSYSTEM.DAT of 100 bytes", kSystemTool, RecordOf<Record::kSystem, 100>, 100,
     "Runtime error 100 at 0001:0040.\r\n"},
    {"SFSYSTEM.DAT of 255 bytes", kSystemTool, RecordOf<Record::kSystem, 255>, 100,
     "Runtime error 100 at 0001:0040.\r\n"},
    {"SFPATH of 127 characters", kNodeTool, LinkOf127Characters, 0, ""},
    {"SFPATH of 128 characters is refused, not cut to another directory", kNodeTool, AnotherNodeOf128Characters, 3,
     "Runtime error 003 at 0001:0010.\r\n"},
};

// A runtime error leaves the screen as it was before the failing step (the title box) and writes
// its report to standard output, never to the terminal, which shows what went wrong below the
// drawing; nothing is written to the board.
TEST_F(SharedPathTest, RunEnds) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.what);
    BoardRuns fresh;
    fresh.SetSwitch(c.tool, 0);
    PtyOptions options = ToolOptions(c.tool.name, {"ON"}, ToolEnvironment({"SFPATH=" + c.setup(fresh.board)}),
                                     fresh.board.PathOf("home"));
    options.captureStdout = true;
    const PtyRun& run = fresh.log.Run(options);
    ExpectExit(run, c.exitCode);
    EXPECT_EQ(run.stdoutBytes, c.report);
    if (c.exitCode == 0) {
      ExpectStatusReport(run, c.tool, 1);
      ExpectFiles(fresh.board, c.tool, 1);
    } else {
      const std::string report = std::string(c.report).substr(0, std::string_view(c.report).size() - 2);
      EXPECT_EQ(run.terminalBytes.find(report), std::string::npos) << "the report reached the terminal";
      ExpectTitleBox(run, c.tool.titleRow);
      ExpectReasonLine(run, 6, "(" + report.substr(0, report.size() - 1) + ")");
      ExpectBoardUntouched(fresh.board);
    }
    ExpectModesGivenBack(run);
  }
}

// A system-record tool reads the node record first: without SFNODE.DAT it shows that file's
// screen, and SFSYSTEM.DAT is neither written nor needed.
TEST_F(SharedPathTest, SystemRecordToolWithoutNodeFile) {
  std::filesystem::remove(runs_.board.NodeFile());
  const PtyRun& run = runs_.Run(kSystemTool, {"ON"});
  ExpectExit(run, 255);
  ExpectMissingFileScreen(run, "SFNODE.DAT");
  ExpectBoardUntouched(runs_.board);
  EXPECT_FALSE(std::filesystem::exists(runs_.board.NodeFile())) << "SFNODE.DAT was created";
  ExpectModesGivenBack(run);
}

// A node-record tool never looks for SFSYSTEM.DAT.
TEST_F(SharedPathTest, NodeRecordToolWithoutSystemFile) {
  runs_.SetSwitch(kNodeTool, 0);
  std::filesystem::remove(runs_.board.SystemFile());
  const PtyRun& run = runs_.Run(kNodeTool, {"on"});
  ExpectExit(run, 0);
  ExpectStatusReport(run, kNodeTool, 1);
  Bytes expected = runs_.board.node;
  expected[ByteOf(kNodeTool).offset] = 1;
  ExpectSameBytes(runs_.board.Read(Record::kNode), expected, "SFNODE.DAT");
  EXPECT_FALSE(std::filesystem::exists(runs_.board.SystemFile()));
}

// A break request during the alarm: noted, and acted on after the next output, the empty line of
// row 6; "^C" and a line end at the cursor in the colours then current, yellow on black.
TEST_F(SharedPathTest, BreakDuringTheAlarm) {
  const PtyRun& run = runs_.log.Run(DuringTheAlarm(runs_.Options(kNodeTool, {}), 100, "\x03", 0));
  ExpectExit(run, 255);
  ExpectTitleBox(run, kNodeTool.titleRow);
  ExpectBlankRows(run, 6, 6, "row 6");
  ExpectLine(run, 7, "^C", kYellow, kBlack, "break report");
  ExpectBlankRows(run, 8, 25, "below the break report");
  const std::string screen = ScreenText(run);
  EXPECT_EQ(screen.find("Error!!"), std::string::npos) << "usage text after the break";
  EXPECT_EQ(screen.find("Usage:"), std::string::npos) << "usage text after the break";
  EXPECT_EQ(screen.find("^C"), screen.rfind("^C")) << "a second ^C on the screen";
  EXPECT_EQ(run.terminalBytes.find("^C"), run.terminalBytes.rfind("^C")) << "the terminal echoed a ^C of its own";
  ExpectBoardUntouched(runs_.board);
  ExpectModesGivenBack(run);
}

// SIGTERM during the alarm ends the tool by that signal, with the terminal's modes given back.
TEST_F(SharedPathTest, TerminateDuringTheAlarm) {
  const PtyRun& run = runs_.log.Run(DuringTheAlarm(runs_.Options(kNodeTool, {}), 100, "", SIGTERM));
  ExpectEndedBySignal(run, SIGTERM);
  ExpectTitleBox(run, kNodeTool.titleRow);
  ExpectBoardUntouched(runs_.board);
  ExpectModesGivenBack(run);
}

// Ctrl-Z during the alarm, then the job resumed: the terminal's modes come back while the tool is
// stopped, and on resume the whole screen is drawn again before the usage screen goes on. (The
// harness's child leads an orphaned process group, in which the kernel does not stop on SIGTSTP;
// the tool's way there and back runs all the same.)
TEST_F(SharedPathTest, StopAndResumeDuringTheAlarmRepaintsTheScreen) {
  const PtyRun& run =
      runs_.log.Run(DuringTheAlarm(DuringTheAlarm(runs_.Options(kNodeTool, {}), 50, "", SIGTSTP), 150, "", SIGCONT));
  ExpectExit(run, 0);
  ExpectSwitchUsageScreen(run, kNodeTool);
  const std::string top = "╔══════════════════════════════════════╗";
  EXPECT_NE(run.terminalBytes.find(top), run.terminalBytes.rfind(top)) << "the title box was not drawn again";
  ExpectModesGivenBack(run);
}

// With no terminal at all (cron): the whole job, the same exit code, nothing drawn anywhere.
TEST_F(SharedPathTest, NoTerminal) {
  runs_.SetSwitch(kNodeTool, 0);
  PtyOptions options = runs_.Options(kNodeTool, {"ON"});
  options.noTerminal = true;
  const PtyRun& run = runs_.log.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(run.stdoutBytes, "");
  EXPECT_EQ(run.stderrBytes, "");
  ExpectFiles(runs_.board, kNodeTool, 1);
}

// Where the locale's charset is CP437, the glyphs go to the terminal as their raw bytes.
TEST_F(SharedPathTest, RawCp437Locale) {
  runs_.SetSwitch(kNodeTool, 0);
  PtyOptions options = runs_.Options(kNodeTool, {"ON"}, {"LANG=en_US.IBM437"});
  options.utf8 = false;
  const PtyRun& run = runs_.log.Run(options);
  ExpectExit(run, 0);
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 1)), 0xC9);   // ╔
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 2, 1)), 0xCD);   // ═
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 40, 1)), 0xBB);  // ╗
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 2)), 0xBA);   // ║
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 4, 2)), 0xFE);   // ■
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 1, 5)), 0xC8);   // ╚
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 40, 5)), 0xBC);  // ╝
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 2, 6)), 0xFE);
  EXPECT_EQ(CellsText(run, 3, 6, 15), " Status Report ");
  EXPECT_EQ(ptyscreen::RawByteOf(CellAt(run, 18, 6)), 0xFE);
  EXPECT_EQ(CellsText(run, 3, 8, 42), " ANSI Availability Is Turned.......... ON!");
  EXPECT_EQ(CellAt(run, 2, 6).foreground, kYellow);
  EXPECT_EQ(run.terminalBytes.find("\xE2\x96\xA0"), std::string::npos) << "UTF-8 in a CP437 locale";
  ExpectFiles(runs_.board, kNodeTool, 1);
}

TEST_F(SharedPathTest, TrueColourGivesTheCgaPalette) {
  runs_.SetSwitch(kNodeTool, 0);
  const PtyRun& run = runs_.Run(kNodeTool, {"ON"}, {"COLORTERM=truecolor"});
  ExpectExit(run, 0);
  ExpectStatusReport(run, kNodeTool, 1);  // the colour indices come from exact matches of the palette
  ExpectColourForm(run, ColourKind::kRgb);
  ExpectFiles(runs_.board, kNodeTool, 1);
  ExpectModesGivenBack(run);
  const PtyRun& again = runs_.Run(kNodeTool, {"ON"}, {"COLORTERM=24bit"});
  EXPECT_EQ(CellAt(again, 2, 6).foregroundKind, ColourKind::kRgb);
  EXPECT_EQ(CellAt(again, 2, 6).foreground, kYellow);
}

TEST_F(SharedPathTest, NoColorGivesDefaultColoursAndTheSameGlyphs) {
  runs_.SetSwitch(kNodeTool, 0);
  const PtyRun& coloured = runs_.Run(kNodeTool, {"ON"});
  runs_.SetSwitch(kNodeTool, 0);
  const PtyRun& plain = runs_.Run(kNodeTool, {"ON"}, {"NO_COLOR=1"});
  ExpectExit(plain, 0);
  EXPECT_EQ(ScreenText(plain), ScreenText(coloured));
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column) {
      const auto& cell = CellAt(plain, column, row);
      ASSERT_EQ(cell.foreground, ptyscreen::kDefaultColour) << column << "," << row;
      ASSERT_EQ(cell.background, ptyscreen::kDefaultColour) << column << "," << row;
      ASSERT_EQ(cell.text.empty(), CellAt(coloured, column, row).text.empty()) << column << "," << row;
    }
  EXPECT_EQ(plain.cursorColumn, coloured.cursorColumn);
  EXPECT_EQ(plain.cursorRow, coloured.cursorRow);
  ExpectFiles(runs_.board, kNodeTool, 1);
  ExpectModesGivenBack(plain);
  // An empty NO_COLOR counts as unset.
  const PtyRun& empty = runs_.Run(kNodeTool, {"ON"}, {"NO_COLOR="});
  EXPECT_EQ(CellAt(empty, 2, 6).foreground, kYellow);
}

}  // namespace
