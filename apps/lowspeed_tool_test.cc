// End-to-end tests of SWLOWSPD: the real binary on a pseudo-terminal, its screen read back through libvterm.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"

namespace {

using ptyscreen::CellAt;
using ptyscreen::DescribeRun;
using ptyscreen::PtyOptions;
using ptyscreen::PtyRun;
using ptyscreen::RowText;
using ptyscreen::RunOnPty;
using ptyscreen::Utf8Length;

// Longer than record 0, so that a rewrite which touches more than the record shows.
constexpr std::size_t kNodeFileLength = 600;
// minBaud: bytes 8 and 9 of record 0, least significant first.
constexpr std::size_t kMinBaudLowByte = 8;

constexpr int kWhite = 15;
constexpr int kLightGreen = 10;
constexpr int kYellow = 14;
constexpr int kBlack = 0;

const std::string kStatusLabel = "■ Minimum Baud Requirement Is .......... ";

// Non-zero throughout and different from byte to byte, so that a stored 0 or a shifted write shows.
std::vector<char> PatternedNodeFile() {
  std::vector<char> bytes(kNodeFileLength);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + (i * 37 + 11) % 255);
  return bytes;
}

std::vector<char> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A board directory of its own for each test, holding SFNODE.DAT (or nothing, where a test wants
// to show that the file is never looked for).
class LowSpeedTool : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "swlowspd-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    board = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(board); }

  void WriteNodeFile(const std::vector<char>& bytes) {
    std::ofstream out(board / "SFNODE.DAT", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<char> NodeFile() { return ReadWholeFile(board / "SFNODE.DAT"); }

  PtyRun Run(const std::vector<std::string>& words) {
    PtyOptions options;
    options.program = std::string(SW_BIN_DIR) + "/SWLOWSPD";
    options.argv = {options.program};
    options.argv.insert(options.argv.end(), words.begin(), words.end());
    options.environment = {"TERM=xterm-256color", "LANG=C.UTF-8", "SFPATH=" + board.string()};
    return RunOnPty(options);
  }

  std::filesystem::path board;
};

void ExpectColours(const PtyRun& run, int fromColumn, int row, std::size_t count, int foreground) {
  for (int column = fromColumn; column < fromColumn + static_cast<int>(count); ++column) {
    EXPECT_EQ(CellAt(run, column, row).foreground, foreground) << "column " << column << ", row " << row;
    EXPECT_EQ(CellAt(run, column, row).background, kBlack) << "column " << column << ", row " << row;
  }
}

// Names the first byte that differs rather than printing both files.
void ExpectSameBytes(const std::vector<char>& actual, const std::vector<char>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  const auto [actualByte, expectedByte] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(actualByte == actual.end())
      << "byte " << (actualByte - actual.begin()) << " is " << (static_cast<int>(*actualByte) & 0xFF)
      << ", expected " << (static_cast<int>(*expectedByte) & 0xFF);
}

TEST_F(LowSpeedTool, WithoutWordShowsUsageAndNeverLooksForTheNodeFile) {
  // The board directory is empty: opening SFNODE.DAT would end with the missing-file report.
  const PtyRun run = Run({});
  ASSERT_TRUE(run.exited) << DescribeRun(run);
  EXPECT_EQ(run.exitCode, 0);

  // row 6 on, as the operator reads them
  const std::vector<std::string> kRows = {
      "",
      " Error!! Incorrect or No Commandline Parameters Specified!",
      "",
      "Usage:",
      "",
      "SWLOWSPD [switch]",
      "             ▲",
      "             └────────: #### To Set Minimum Baud Requirement",
      "",
      "Example:",
      "",
      "SWLOWSPD 9600  Would Set 9600 As The Minimum Baud Requirement.",
      "",
      "                        Do Not Include The [] Or \" !! <Grin>",
  };
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    const int row = 6 + static_cast<int>(i);
    EXPECT_EQ(RowText(run, row), kRows[i]) << "row " << row;
    if (row >= 7) ExpectColours(run, 1, row, Utf8Length(kRows[i]), kWhite);
  }
  EXPECT_EQ(Utf8Length(kRows.back()), 60u);
  EXPECT_EQ(RowText(run, 20), "");
  EXPECT_EQ(run.cursorColumn, 1);
  EXPECT_EQ(run.cursorRow, 20);
  EXPECT_FALSE(std::filesystem::exists(board / "SFNODE.DAT"));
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
  const std::vector<char> before = PatternedNodeFile();
  for (const Case& c : kCases) {
    SCOPED_TRACE("words " + testing::PrintToString(c.words));
    WriteNodeFile(before);
    const PtyRun run = Run(c.words);
    ASSERT_TRUE(run.exited) << DescribeRun(run);
    EXPECT_EQ(run.exitCode, 0) << DescribeRun(run);

    EXPECT_EQ(RowText(run, 6), " ■ Status Report ■");
    ExpectColours(run, 2, 6, Utf8Length("■ Status Report ■"), kYellow);
    EXPECT_EQ(RowText(run, 8), " " + kStatusLabel + c.shown);
    ExpectColours(run, 2, 8, Utf8Length(kStatusLabel), kLightGreen);
    ExpectColours(run, 43, 8, c.shown.size(), kWhite);
    // The report ends on row 8 without a line end; the shell's prompt then gets a line of its own.
    EXPECT_EQ(run.cursorColumn, 1);
    EXPECT_EQ(run.cursorRow, 9);

    std::vector<char> expected = before;
    expected[kMinBaudLowByte] = static_cast<char>(c.stored & 0xFF);
    expected[kMinBaudLowByte + 1] = static_cast<char>(c.stored >> 8);
    ExpectSameBytes(NodeFile(), expected);
  }
}

}  // namespace
