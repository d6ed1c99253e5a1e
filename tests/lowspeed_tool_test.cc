// End-to-end tests of SWLOWSPD: the real binary on a pseudo-terminal, its screen read back through libvterm.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/screencheck.h"
#include "testing/testkit.h"

namespace {

using ptyscreen::PtyRun;
using ptyscreen::RowText;
using ptyscreen::Utf8Length;
using namespace screencheck;
using testkit::Board;
using testkit::Bytes;
using testkit::Record;

// minBaud: bytes 8 and 9 of record 0, least significant first.
constexpr std::size_t kMinBaudLowByte = 8;

const std::string kTitleRow = "║ -■ SWLOWSPD   Toggle Minimum Baud ■- ║";
const std::string kStatusLabel = "■ Minimum Baud Requirement Is .......... ";

// SFNODE.DAT alone, longer than record 0, so that a rewrite which touches more than the record
// shows.
testkit::BoardLayout NodeFileOnly() {
  testkit::BoardLayout layout;
  layout.nodeFile = "SFNODE.DAT";
  layout.systemFile = "";
  layout.nodeSize = 600;
  layout.systemPath = "";
  return layout;
}

class LowSpeedTool : public testing::Test {
 protected:
  const PtyRun& Run(const std::vector<std::string>& words, const std::string& sfpath) {
    return runs_.Run(ToolOptions("SWLOWSPD", words, ToolEnvironment({"SFPATH=" + sfpath}), sfpath));
  }

  RunLog runs_;
};

TEST_F(LowSpeedTool, WithoutWordShowsUsageAndNeverLooksForTheNodeFile) {
  // The board directory is empty: opening SFNODE.DAT would end with the missing-file report.
  const testkit::ScratchDirectory empty("swlowspd");
  const PtyRun& run = Run({}, empty.Path());
  ExpectExit(run, 0);
  ExpectUsageScreen(run, kTitleRow, "SWLOWSPD",
                    {
                        "             ▲",
                        "             └────────: #### To Set Minimum Baud Requirement",
                        "",
                        "Example:",
                        "",
                        "SWLOWSPD 9600  Would Set 9600 As The Minimum Baud Requirement.",
                    },
                    24);
  EXPECT_EQ(Utf8Length(RowText(run, 19)), 60u);
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 20);
  ExpectModesGivenBack(run);
  EXPECT_FALSE(std::filesystem::exists(empty.PathOf("SFNODE.DAT")));
}

TEST_F(LowSpeedTool, StoresTheFirstWordsNumberAndShowsIt) {
  // the command words, the value stored in minBaud, as the report shows it
  struct Case {
    std::vector<std::string> words;
    uint16_t stored;
    std::string shown;
  };
  const Case kCases[] = {
      {{"9600"}, 9600, "9600"},
      {{"-1"}, 65535, "65535"},
      {{"70000"}, 4464, "4464"},
      {{"\"9600\""}, 0, "0"},
      {{"2400", "9600"}, 2400, "2400"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("words " + testing::PrintToString(c.words));
    const Board board(NodeFileOnly());
    const PtyRun& run = Run(c.words, board.NodeDirectory());
    ExpectExit(run, 0);

    ExpectTitleBox(run, kTitleRow);
    ExpectSpan(run, 2, 6, "■ Status Report ■", kYellow, kBlack, "status heading");
    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■");
    ExpectSpan(run, 2, 8, kStatusLabel, kLightGreen, kBlack, "status label");
    ExpectSpan(run, 43, 8, c.shown, kWhite, kBlack, "minimum baud");
    EXPECT_EQ(RowText(run, 8), " " + kStatusLabel + c.shown);
    // The report ends on row 8 without a line end; the shell's prompt then gets a line of its own.
    EXPECT_EQ(run.cursorColumn, 1);
    EXPECT_EQ(run.cursorRow, 9);
    ExpectModesGivenBack(run);

    Bytes expected = board.node;
    expected[kMinBaudLowByte] = static_cast<uint8_t>(c.stored & 0xFF);
    expected[kMinBaudLowByte + 1] = static_cast<uint8_t>(c.stored >> 8);
    testkit::ExpectSameBytes(board.Read(Record::kNode), expected, "SFNODE.DAT");
  }
}

}  // namespace
