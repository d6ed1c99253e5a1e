// In-process tests of the switch program: the command word, the byte change and rewrite, status and usage screens.
#include "tools/switch/switch.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"
#include "lib/hostfiles/hostfiles_testhooks.h"
#include "platform/process.h"
#ifdef _WIN32
#include "platform/hostfile_testhooks.h"
#endif
#include "testing/inprocess.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"
#include "tools/switch/catalogue.h"

namespace {

using inprocess::ExitCodeOf;
using testkit::Bytes;
using testkit::ReadFileBytes;

// The alarm's first tone is 1000 Hz: how often it sounded since the fresh run.
long long AlarmsPlayed() { return std::count(inprocess::TonesPlayed().begin(), inprocess::TonesPlayed().end(), 1000u); }

// A row of the screen without its trailing blanks.
std::string RowText(int row, int from = 1, int to = 80) {
  std::string text = inprocess::ScreenRowText(row, from, to);
  // A row of blanks only gives npos here, which the next line turns into an empty text.
  const auto end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string::npos ? 0 : end + 1);
}

// Control bytes end a word just as a blank does, so "on\x01x" gives "on". Quotes stay part of the
// word, which is why a quoted ON is not the command ON. A word of 300 letters is cut to 255.
TEST(CommandWordTest, FirstWordSplitAtBytesUpTo32AndUpperCasedInAToZOnly) {
  // command line, first word as typed, switch word
  const struct {
    std::string line;
    std::string first;
    std::string upper;
  } cases[] = {
      {"", "", ""},
      {" \t \x01\x1f", "", ""},
      {" on ", "on", "ON"},
      {"oN", "oN", "ON"},
      {"OFF ON", "OFF", "OFF"},
      {"off\tON", "off", "OFF"},
      {"on\x01x", "on", "ON"},
      {"\"on\"", "\"on\"", "\"ON\""},
      {"\x81n \xe4", "\x81n", "\x81N"},  // code page letters above 127 keep their case
      {std::string(300, 'a'), std::string(255, 'a'), std::string(255, 'A')},
  };
  for (const auto& c : cases) {
    inprocess::StartProcessWithCommandLine(c.line);
    // Both steps are checked in the order the tool takes them: the word is first cut from the
    // command line with its case kept, then upper-cased.
    const CommandLine commandLine = ReadCommandLine();
    EXPECT_EQ(commandLine.word, c.first);
    EXPECT_EQ(SwitchWord(commandLine.word), c.upper);
  }
}

// The board's two files in one directory, the working directory, whose systemPath names it; the
// console kept in memory and the process end caught.
testkit::BoardLayout BoardInOneDirectory() {
  testkit::BoardLayout layout;
  layout.nodeFile = "SFNODE.DAT";
  layout.systemFile = "SFSYSTEM.DAT";
  layout.nodeSize = 1000;
  return layout;
}

// Each test sets bytes in node or system first and then calls Run, which writes them to the files.
// A run changes the files and not these copies, so an expected file is a copy of node or system
// with one byte replaced.
class SwitchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.Enter();
    inprocess::FreshRun();
    // The tool finds SFNODE.DAT through this variable; the tests that need another value, or none,
    // set it again themselves.
    testkit::SetEnvironment("SFPATH", root.c_str());
  }

  // The files are rewritten before every run, so a second run in the same test starts from the
  // bytes in node and system and not from what the first run stored.
  int Run(const SwitchSpec& spec, const std::string& commandLine) {
    board.Write();
    inprocess::StartProcessWithCommandLine(commandLine);
    // RunSwitchTool does not return; ExitCodeOf catches the end of the process and hands back its
    // exit code.
    return ExitCodeOf([&] { RunSwitchTool(spec); });
  }

  // The board must stay the first member: root, node and system are initialised from it in the
  // order of declaration.
  testkit::Board board{BoardInOneDirectory()};
  const std::string root = board.Root();
  Bytes& node = board.node;
  Bytes& system = board.system;
};

// Only ON and OFF, in any letter case, change the byte: "ONE", "1" and a quoted ON keep it, and
// the report then shows the value that was there. A byte of 2 is neither ON nor OFF, so after
// "yes" it is still 2 and row 8 stays blank, label included, while "on" turns the same 2 into 1.
TEST_F(SwitchToolTest, WordsSetClearOrKeepTheByteAndTheReportShowsWhatIsStored) {
  constexpr std::string_view on = " ■ ANSI Availability Is Turned.......... ON!"_cp437;
  constexpr std::string_view off = " ■ ANSI Availability Is Turned.......... OFF!"_cp437;
  // byte stored before, command line, byte after, row 8 as shown
  const struct {
    uint8_t before;
    const char* line;
    uint8_t after;
    std::string_view row8;
  } cases[] = {
      {0, "on", 1, on},     {0, "On", 1, on},  {1, "off", 0, off}, {1, "OFF ON", 0, off}, {0, "ONE", 0, off},
      {1, "1", 1, on},      {1, "\"ON\"", 1, on}, {2, "yes", 2, ""}, {2, "on", 1, on},       {7, "off", 0, off},
  };
  for (const auto& c : cases) {
    node[kAnsiAvailableOffset] = c.before;
    // SetUp did this for the first case only; later cases need a clean screen and tone list too,
    // or row 8 and the alarm count could come from the case before.
    inprocess::FreshRun();
    EXPECT_EQ(Run(SwitchSpecNamed("SWCOLR"), c.line), 0) << c.line;
    // The whole file is compared, so a change to any byte besides the switch byte fails as well.
    Bytes expected = node;
    expected[kAnsiAvailableOffset] = c.after;
    EXPECT_EQ(ReadFileBytes(root + "/SFNODE.DAT"), expected) << c.line;
    EXPECT_EQ(ReadFileBytes(root + "/SFSYSTEM.DAT"), system) << c.line;
    EXPECT_EQ(RowText(6), std::string(" ■ Status Report ■"_cp437));
    EXPECT_EQ(ScreenCell(2, 6).attribute, 0x0E);
    EXPECT_EQ(RowText(8), c.row8) << c.line;
    if (!c.row8.empty()) {
      // The label fills columns 2 to 41 in light green and the value starts in column 42 in white.
      EXPECT_EQ(ScreenCell(2, 8).attribute, 0x0A);
      EXPECT_EQ(ScreenCell(41, 8).attribute, 0x0A);
      EXPECT_EQ(ScreenCell(42, 8).attribute, 0x0F);
    }
    EXPECT_EQ(CursorRow(), 8);
    // The text holds one byte per column, so its size is its last column: a row ending in "ON!" is
    // 44 bytes long and leaves the cursor in column 45. With no value the cursor stays in column
    // 2, where the report's rows begin.
    EXPECT_EQ(CursorColumn(), c.row8.empty() ? 2 : static_cast<int>(c.row8.size()) + 1);
    EXPECT_EQ(CurrentAttribute(), 0x07) << "light grey is set last";
    EXPECT_EQ(AlarmsPlayed(), 0) << "only the usage screen sounds the alarm";
  }
}

// The ON label of this tool has nine dots and the OFF label ten, so "ON!" starts in column 47 and
// "OFF!" in column 48.
TEST_F(SwitchToolTest, DoorReturnPasswordShowsOnOneColumnLeftOfOff) {
  system[kDoorReturnPasswordOffset] = 0;
  EXPECT_EQ(Run(SwitchSpecNamed("SWDOORPW"), "on"), 0);
  EXPECT_EQ(ReadFileBytes(root + "/SFSYSTEM.DAT")[kDoorReturnPasswordOffset], 1);
  EXPECT_EQ(RowText(8, 47, 49), "ON!");
  EXPECT_EQ(Run(SwitchSpecNamed("SWDOORPW"), "off"), 0);
  EXPECT_EQ(RowText(8, 48, 51), "OFF!");
}

TEST_F(SwitchToolTest, SystemRecordToolsNeverWriteTheNodeFile) {
  for (const SwitchSpec& row : kSwitchSpecs) {
    if (row.target != HostFile::kSystem) continue;
    const SwitchSpec* spec = &row;
    // All the tools run in this one process, so what the previous run left in the host file module
    // is cleared first.
    ResetHostFiles();
    EXPECT_EQ(Run(*spec, "ON"), 0);
    // The file time is checked because a rewrite with the same bytes would not show in the
    // content.
    EXPECT_TRUE(testkit::HasOldTime(root + "/SFNODE.DAT")) << spec->name;
    Bytes expected = system;
    // The offset comes from the tests' own table and not from the catalogue row, so a wrong offset
    // in the catalogue fails here.
    expected[testkit::ToolByteOf(spec->name).offset] = 1;
    EXPECT_EQ(ReadFileBytes(root + "/SFSYSTEM.DAT"), expected) << spec->name;
  }
}

#ifdef _WIN32
// A board's lock on record 0 fails the tool's read on Windows (ERROR_LOCK_VIOLATION): the run waits
// it out and then changes its byte, or, where it outlasts the 10 seconds, ends with 33 and writes
// nothing.
TEST_F(SwitchToolTest, AReadALockRefusesIsWaitedForThenThirtyThree) {
  // transfers that fail, exit code, the byte after
  const struct {
    int failing;
    int exitCode;
    // Thirty failures are waited out and the byte becomes 1; 1 << 30 of them outlast the wait, so
    // the byte keeps its 0.
    uint8_t after;
  } cases[] = {{30, 0, 1}, {1 << 30, 33, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    node[kAnsiAvailableOffset] = 0;
    inprocess::FreshRun();
    ResetHostFiles();
    FailNextTransfersAsLocked(c.failing);
    EXPECT_EQ(Run(SwitchSpecNamed("SWCOLR"), "ON"), c.exitCode);
    // Failures not yet used up are cancelled, so that they do not reach the next case or a later
    // test.
    FailNextTransfersAsLocked(0);
    EXPECT_EQ(ReadFileBytes(root + "/SFNODE.DAT")[kAnsiAvailableOffset], c.after);
  }
}
#endif

// The catalogue names the tools of the tests' table, in its order, each with its record, byte and
// width.
TEST(CatalogueTest, EveryRowStoresTheByteTheTestsKnow) {
  // An assertion that ends the test, because the loop uses one index for both tables and would run
  // past the shorter one.
  ASSERT_EQ(std::size(kSwitchSpecs), std::size(testkit::kToolBytes));
  for (std::size_t i = 0; i < std::size(kSwitchSpecs); ++i) {
    const SwitchSpec& spec = kSwitchSpecs[i];
    const testkit::ToolByte& byte = testkit::kToolBytes[i];
    EXPECT_EQ(spec.name, byte.name) << i;
    // The two sides have enums of their own, so the test compares whether each of them means the
    // system record.
    EXPECT_EQ(spec.target == HostFile::kSystem, byte.record == testkit::Record::kSystem) << byte.name;
    EXPECT_EQ(spec.offset, byte.offset) << byte.name;
    EXPECT_EQ(spec.format == SettingFormat::kSpeed ? 2u : 1u, byte.width) << byte.name;
  }
}

// A command line of blanks and tabs holds no word, so the usage screen appears and the exit code
// is 0, even with SFPATH unset.
TEST_F(SwitchToolTest, DoorReturnPasswordUsageScreenRowByRow) {
  testkit::SetEnvironment("SFPATH", nullptr);
  inprocess::StartProcessWithCommandLine(" \t ");
  EXPECT_EQ(ExitCodeOf([] { RunSwitchTool(SwitchSpecNamed("SWDOORPW")); }), 0);
  const std::string_view rows[] = {
      "",
      " Error!! Incorrect or No Commandline Parameters Specified!",
      "",
      "Usage:",
      "",
      "SWDOORPW [switch]",
      "            ▲"_cp437,
      "            └──────┬─: \"OFF\" To Deactivate Door Return Password"_cp437,
      "                   └─:  \"ON\" To Force Door Return Password"_cp437,
      "",
      "                       Do Not Include The [] Or \" !! <Grin>",
  };
  // The first entry is screen row 6, below the title box, and the eleventh is row 16.
  for (int row = 6; row <= 16; ++row) EXPECT_EQ(RowText(row), rows[row - 6]) << row;
  EXPECT_EQ(RowText(17), "");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(CurrentAttribute(), 0x0F) << "white stays selected";
  EXPECT_EQ(AlarmsPlayed(), 1);
  EXPECT_EQ(ScreenCell(1, 7).attribute, 0x0F);
}

// Every column is counted from the tool's own indent n. With n = 12 the branch stands in column
// 20, its corner right below it, and both texts start in column 30.
TEST_F(SwitchToolTest, UsageScreensLineTheirColumnsUpForEveryIndent) {
  for (const SwitchSpec& row : kSwitchSpecs) {
    if (row.format != SettingFormat::kSwitch) continue;
    const SwitchSpec* spec = &row;
    inprocess::FreshRun();
    inprocess::StartProcessWithCommandLine("");
    EXPECT_EQ(ExitCodeOf([&] { RunSwitchTool(*spec); }), 0);
    const int n = spec->usageIndent;
    EXPECT_EQ(RowText(2, 1, 40), spec->titleRow);
    EXPECT_EQ(RowText(11), std::string(spec->name) + " [switch]");
    // The screen holds code page 437 bytes: 0x1E is the arrow, 0xC0 the corner and 0xC2 the
    // branch.
    EXPECT_EQ(RowText(12), std::string(static_cast<std::size_t>(n), ' ') + "\x1E") << spec->name;
    EXPECT_EQ(ScreenCell(n + 1, 13).glyph, 0xC0) << spec->name;
    EXPECT_EQ(ScreenCell(n + 8, 13).glyph, 0xC2) << spec->name;
    EXPECT_EQ(ScreenCell(n + 12, 13).glyph, '"') << spec->name;
    EXPECT_EQ(RowText(13, n + 18), spec->usageOffText) << spec->name;
    EXPECT_EQ(ScreenCell(n + 8, 14).glyph, 0xC0) << spec->name;
    EXPECT_EQ(ScreenCell(n + 13, 14).glyph, '"') << spec->name;
    EXPECT_EQ(RowText(14, 1, n + 7), "") << spec->name;
    EXPECT_EQ(RowText(14, n + 18), spec->usageOnText) << spec->name;
    EXPECT_EQ(RowText(16, 1, n + 11), "") << spec->name;
    EXPECT_EQ(RowText(16, n + 12), "Do Not Include The [] Or \" !! <Grin>") << spec->name;
  }
}

// SFPATH names a directory that does not exist, so a usage path that tried to read the board's
// files would not get as far as exit code 0 with this screen.
TEST_F(SwitchToolTest, UsageScreenNeedsNoBoardAndTouchesNothing) {
  testkit::SetEnvironment("SFPATH", "/no/such/directory");
  inprocess::StartProcessWithCommandLine("");
  EXPECT_EQ(ExitCodeOf([] { RunSwitchTool(SwitchSpecNamed("SWBUZZ")); }), 0);
  EXPECT_EQ(RowText(7), " Error!! Incorrect or No Commandline Parameters Specified!");
}

}  // namespace
