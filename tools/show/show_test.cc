// In-process tests of SWSHOW: the names it takes, the values as words, the rows on a short screen.
#include "tools/show/show.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/console/console.h"
#include "lib/console/console_testhooks.h"
#include "lib/hostfiles/hostfiles.h"
#include "lib/hostfiles/hostfiles_testhooks.h"
#include "testing/inprocess.h"
#include "testing/testkit.h"
#include "tools/switch/catalogue.h"

namespace {

TEST(SettingNamedTest, EveryNameInAnyLetterCaseAndNothingElse) {
  // word, the name of the row it finds ("" for none)
  const struct {
    const char* word;
    const char* name;
  } cases[] = {
      {"SWCOLR", "SWCOLR"}, {"swcolr", "SWCOLR"}, {"SwLowSpd", "SWLOWSPD"}, {"swdoorpw", "SWDOORPW"},
      {"SWCOLOR", ""},      {"SWCOL", ""},        {"SWSHOW", ""},           {"", ""},
      {"SWCOLR!", ""},      {"\xD3WCOLR", ""},    {" SWCOLR", ""},
  };
  for (const auto& c : cases) {
    const SwitchSpec* spec = SettingNamed(c.word);
    EXPECT_EQ(spec ? std::string(spec->name) : "", c.name) << c.word;
  }
}

TEST(SettingValueWordTest, SwitchBytesAndTheSpeed) {
  const SwitchSpec& colour = SwitchSpecNamed("SWCOLR");
  const SwitchSpec& door = SwitchSpecNamed("SWDOORPW");
  const SwitchSpec& speed = SwitchSpecNamed("SWLOWSPD");
  // the byte (or the 16-bit number) stored, the word
  const struct {
    const SwitchSpec& spec;
    unsigned stored;
    const char* word;
  } cases[] = {
      {colour, 1, "ON"}, {colour, 0, "OFF"}, {colour, 2, "2"}, {colour, 255, "255"}, {door, 1, "ON"},
      {door, 7, "7"},    {speed, 0, "0"},    {speed, 9600, "9600"}, {speed, 65535, "65535"}, {speed, 1, "1"},
  };
  for (const auto& c : cases) {
    uint8_t* record = RecordOf(c.spec.target);
    record[c.spec.offset] = static_cast<uint8_t>(c.stored & 0xFF);
    if (c.spec.format == SettingFormat::kSpeed) record[c.spec.offset + 1] = static_cast<uint8_t>(c.stored >> 8);
    EXPECT_EQ(SettingValueWord(c.spec), c.word) << c.spec.name << " " << c.stored;
  }
}

TEST(SwShowUsageTest, ListsEveryNameWithinTheScreensWidth) {
  const UsageScreen usage = SwShowUsage();
  std::string names;
  for (const std::string& line : usage.bodyLines) {
    EXPECT_LE(line.size(), 79u) << line;
    names += line + " ";
  }
  for (const SwitchSpec& spec : kSwitchSpecs)
    EXPECT_NE(names.find(" " + std::string(spec.name) + " "), std::string::npos) << spec.name;
}

// On a screen of 12 rows the list scrolls up under the title box, and the last rows stay whole.
TEST(ShowToolTest, RowsThatDoNotFitAShortScreenScroll) {
  inprocess::FreshRun();
  StartConsoleForTest(80, 12, GlyphEncoding::kUtf8, ColourMode::kSixteen);
  testkit::Board board;
  board.Enter();  // the run stays in the node directory; the board's end brings the test back
  board.node[4] = 1;
  board.node[8] = 0x80;
  board.node[9] = 0x25;
  board.Write();
  testkit::SetEnvironment("SFPATH", board.NodeDirectory().c_str());
  inprocess::StartProcessWithCommandLine("");
  EXPECT_EQ(inprocess::ExitCodeOf([] { RunShowTool(); }), 0);
  testkit::SetEnvironment("SFPATH", nullptr);
  const auto row = [](int number) {
    std::string text = inprocess::ScreenRowText(number);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(row(12), " SWLOWSPD  Minimum connection speed in baud .......... 9600");
  EXPECT_EQ(row(7), " SWCOLR    ANSI graphics availability ................ ON!");
  EXPECT_EQ(CursorRow(), 12);
  ResetHostFiles();
}

}  // namespace
