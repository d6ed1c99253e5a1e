// End to end: the tools on a board laid out as a DOS emulator's C: drive, run from a Linux shell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/screencheck.h"
#include "testing/testkit.h"

namespace {

using testkit::Bytes;

constexpr std::size_t kNodeFileLength = 600;    // one record and some bytes behind it
constexpr std::size_t kSystemFileLength = 300;
constexpr const char* kSystemPath = "C:\\SF\\";
// The board on disk, names in the case an emulator user's editor left them.
constexpr const char* kNodeFilePath = "c/Sf/Node1/sfnode.dat";
constexpr const char* kSystemFilePath = "c/Sf/SfSystem.Dat";

enum class Changed { kNothing, kNodeFile, kSystemFile };

struct DriveRun {
  const char* title;
  const char* tool;
  const char* sfpath;  // one that begins with "/" lies under the board folder
  const char* drive;   // the letter SWDRIVES maps to the folder's c; nullptr: SWDRIVES unset
  int exitCode;
  const char* standardOutput;
  Changed changed;
  std::size_t offset;  // the byte that becomes 1
};

// Columns: title, tool (run with ON), SFPATH, drive mapped, exit code, standard output, the file
// that changes, the byte in it that becomes 1.
const DriveRun kRuns[] = {
    {"system-record tool through the C: drive", "SWDOORPW", "C:\\SF\\NODE1", "C", 0, "",
     Changed::kSystemFile, 168},
    {"node-record tool through the C: drive", "SWCOLR", "C:\\SF\\NODE1", "C", 0, "", Changed::kNodeFile, 4},
    {"lower-case drive letters and a trailing separator", "SWCOLR", "c:\\sf\\node1\\", "c", 0, "",
     Changed::kNodeFile, 4},
    {"SFPATH in Linux form, systemPath on the C: drive", "SWDOORPW", "/c/sf/NODE1", "C", 0, "",
     Changed::kSystemFile, 168},
    {"SFPATH on an unmapped drive", "SWCOLR", "C:\\SF\\NODE1", nullptr, 15, "Runtime error 015 at 0001:0010.\r\n",
     Changed::kNothing, 0},
    {"systemPath on an unmapped drive", "SWDOORPW", "D:\\SF\\NODE1", "D", 255, "", Changed::kNothing, 0},
};

// A board laid out as an emulator's C: drive, with both switches off.
testkit::BoardLayout EmulatorBoard() {
  testkit::BoardLayout layout;
  layout.nodeFile = kNodeFilePath;
  layout.systemFile = kSystemFilePath;
  layout.nodeSize = kNodeFileLength;
  layout.systemSize = kSystemFileLength;
  layout.systemPath = kSystemPath;
  layout.scratchPrefix = "dos-drives";
  return layout;
}

TEST(DosDrivesTest, ToolsFromALinuxShell) {
  for (const DriveRun& run : kRuns) {
    SCOPED_TRACE(run.title);
    testkit::Board board(EmulatorBoard());
    board.MakeDirectory("home");
    board.node[4] = 0;
    board.system[168] = 0;
    board.Write();

    std::vector<std::string> variables = {"SFPATH=" + (run.sfpath[0] == '/' ? board.Root() : "") + run.sfpath};
    if (run.drive) variables.push_back("SWDRIVES=" + std::string(run.drive) + "=" + board.PathOf("c"));
    ptyscreen::PtyOptions options = screencheck::ToolOptions(run.tool, {"ON"}, ptyscreen::EnvironmentWithPath(variables),
                                                             board.PathOf("home"));
    options.noTerminal = true;
    screencheck::RunLog log;
    const ptyscreen::PtyRun& result = log.Run(options);

    screencheck::ExpectExit(result, run.exitCode);
    EXPECT_EQ(result.stdoutBytes, run.standardOutput);
    Bytes expectedNode = board.node;
    Bytes expectedSystem = board.system;
    if (run.changed == Changed::kNodeFile) expectedNode[run.offset] = 1;
    if (run.changed == Changed::kSystemFile) expectedSystem[run.offset] = 1;
    testkit::ExpectSameBytes(board.Read(testkit::Record::kNode), expectedNode, kNodeFilePath);
    testkit::ExpectSameBytes(board.Read(testkit::Record::kSystem), expectedSystem, kSystemFilePath);
  }
}

}  // namespace
