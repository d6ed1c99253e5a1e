// In-process tests of the switch program: the command word, the byte change and rewrite, status and usage screens.
#include "tools/switch/switch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/hostfiles/hostfiles.h"
#include "platform/process.h"
#include "testing/inprocess.h"
#include "platform/speaker.h"
#include "tools/switch/catalogue.h"

namespace {

using inprocess::Bytes;
using inprocess::ExitCodeOf;
using inprocess::Pattern;
using inprocess::ReadFileBytes;

int alarmsPlayed;
constexpr ToneOps kSilentTones{[](unsigned hertz) { alarmsPlayed += hertz == 1000; }, [] {}, [](unsigned) {}};

// A row of the screen without its trailing blanks.
std::string RowText(int row, int from = 1, int to = 80) {
  std::string text = inprocess::ScreenRowText(row, from, to);
  const auto end = text.find_last_not_of(' ');
  return text.substr(0, end == std::string::npos ? 0 : end + 1);
}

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
    EXPECT_EQ(FirstCommandWord(), c.first);
    EXPECT_EQ(ReadSwitchWord(), c.upper);
  }
}

// A board in a fresh directory, with the console kept in memory and the process end caught.
class SwitchToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buffer[PATH_MAX];
    startDirectory = getcwd(buffer, sizeof buffer);
    root = inprocess::MakeScratchDirectory();
    ASSERT_EQ(chdir(root.c_str()), 0);
    node = Pattern(1000, 1);
    const std::string systemPath = root + "/";
    node[18] = static_cast<uint8_t>(systemPath.size());
    std::copy(systemPath.begin(), systemPath.end(), node.begin() + 19);
    system = Pattern(300, 2);
    setenv("SFPATH", root.c_str(), 1);
    ResetHostFiles();
    StartConsoleForTest(80, 25, GlyphEncoding::kUtf8, ColourMode::kSixteen);
    SetToneOps(&kSilentTones);
    alarmsPlayed = 0;
  }
  void TearDown() override {
    SetToneOps(nullptr);
    ResetHostFiles();
    ASSERT_EQ(chdir(startDirectory.c_str()), 0);
    inprocess::RemoveScratchDirectory(root);
  }

  int Run(const SwitchSpec& spec, const std::string& commandLine) {
    inprocess::WriteFileBytes(root + "/SFNODE.DAT", node);
    inprocess::WriteFileBytes(root + "/SFSYSTEM.DAT", system);
    inprocess::StartProcessWithCommandLine(commandLine);
    return ExitCodeOf([&] { RunSwitchTool(spec); });
  }

  std::string root;
  std::string startDirectory;
  Bytes node;
  Bytes system;
};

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
    ResetHostFiles();
    StartConsoleForTest(80, 25, GlyphEncoding::kUtf8, ColourMode::kSixteen);
    EXPECT_EQ(Run(SwitchSpecNamed("SWCOLR"), c.line), 0) << c.line;
    Bytes expected = node;
    expected[kAnsiAvailableOffset] = c.after;
    EXPECT_EQ(ReadFileBytes(root + "/SFNODE.DAT"), expected) << c.line;
    EXPECT_EQ(ReadFileBytes(root + "/SFSYSTEM.DAT"), system) << c.line;
    EXPECT_EQ(RowText(6), std::string(" ■ Status Report ■"_cp437));
    EXPECT_EQ(ScreenCell(2, 6).attribute, 0x0E);
    EXPECT_EQ(RowText(8), c.row8) << c.line;
    if (!c.row8.empty()) {
      EXPECT_EQ(ScreenCell(2, 8).attribute, 0x0A);
      EXPECT_EQ(ScreenCell(41, 8).attribute, 0x0A);
      EXPECT_EQ(ScreenCell(42, 8).attribute, 0x0F);
    }
    EXPECT_EQ(CursorRow(), 8);
    EXPECT_EQ(CursorColumn(), c.row8.empty() ? 2 : static_cast<int>(c.row8.size()) + 1);
    EXPECT_EQ(CurrentAttribute(), 0x07) << "light grey is set last";
    EXPECT_EQ(alarmsPlayed, 0) << "only the usage screen sounds the alarm";
  }
}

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
    inprocess::WriteFileBytes(root + "/SFNODE.DAT", node);
    const timeval past[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimes((root + "/SFNODE.DAT").c_str(), past), 0);
    ResetHostFiles();
    inprocess::StartProcessWithCommandLine("ON");
    inprocess::WriteFileBytes(root + "/SFSYSTEM.DAT", system);
    EXPECT_EQ(ExitCodeOf([&] { RunSwitchTool(*spec); }), 0);
    struct stat after;
    ASSERT_EQ(stat((root + "/SFNODE.DAT").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, 1000000) << spec->name;
    Bytes expected = system;
    expected[spec->offset] = 1;
    EXPECT_EQ(ReadFileBytes(root + "/SFSYSTEM.DAT"), expected) << spec->name;
  }
}

TEST_F(SwitchToolTest, DoorReturnPasswordUsageScreenRowByRow) {
  unsetenv("SFPATH");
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
  for (int row = 6; row <= 16; ++row) EXPECT_EQ(RowText(row), rows[row - 6]) << row;
  EXPECT_EQ(RowText(17), "");
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 17);
  EXPECT_EQ(CurrentAttribute(), 0x0F) << "white stays selected";
  EXPECT_EQ(alarmsPlayed, 1);
  EXPECT_EQ(ScreenCell(1, 7).attribute, 0x0F);
}

TEST_F(SwitchToolTest, UsageScreensLineTheirColumnsUpForEveryIndent) {
  for (const SwitchSpec& row : kSwitchSpecs) {
    if (row.format != SettingFormat::kSwitch) continue;
    const SwitchSpec* spec = &row;
    ResetHostFiles();
    StartConsoleForTest(80, 25, GlyphEncoding::kUtf8, ColourMode::kSixteen);
    inprocess::StartProcessWithCommandLine("");
    EXPECT_EQ(ExitCodeOf([&] { RunSwitchTool(*spec); }), 0);
    const int n = spec->usageIndent;
    EXPECT_EQ(RowText(2, 1, 40), spec->titleRow);
    EXPECT_EQ(RowText(11), std::string(spec->name) + " [switch]");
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

TEST_F(SwitchToolTest, UsageScreenNeedsNoBoardAndTouchesNothing) {
  setenv("SFPATH", "/no/such/directory", 1);
  inprocess::StartProcessWithCommandLine("");
  EXPECT_EQ(ExitCodeOf([] { RunSwitchTool(SwitchSpecNamed("SWBUZZ")); }), 0);
  EXPECT_EQ(RowText(7), " Error!! Incorrect or No Commandline Parameters Specified!");
}

}  // namespace
