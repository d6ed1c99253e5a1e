// End to end: the tools on a board laid out as a DOS emulator's C: drive, run from a Linux shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/screencheck.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

namespace {

using testkit::Bytes;

constexpr std::size_t kNodeFileLength = 600;    // one record and some bytes behind it
constexpr std::size_t kSystemFileLength = 300;
constexpr const char* kSystemPath = "C:\\SF\\";
// The board on disk, names in the case an emulator user's editor left them.
constexpr const char* kNodeFilePath = "c/Sf/Node1/sfnode.dat";
constexpr const char* kSystemFilePath = "c/Sf/SfSystem.Dat";

// The board's two files after a run of the tool with ON: its own byte 1 where the run changed it.
void ExpectFilesAfter(const Bytes& node, const Bytes& system, const char* tool, bool changed, const Bytes& nodeAfter,
                      const Bytes& systemAfter) {
  Bytes expectedNode = node;
  Bytes expectedSystem = system;
  const testkit::ToolByte& byte = testkit::ToolByteOf(tool);
  if (changed) (byte.record == testkit::Record::kNode ? expectedNode : expectedSystem)[byte.offset] = 1;
  testkit::ExpectSameBytes(nodeAfter, expectedNode, "SFNODE.DAT");
  testkit::ExpectSameBytes(systemAfter, expectedSystem, "SFSYSTEM.DAT");
}

struct DriveRun {
  const char* title;
  const char* tool;
  const char* sfpath;  // one that begins with "/" lies under the board folder
  const char* drive;   // the letter SWDRIVES maps to the folder's c; nullptr: SWDRIVES unset
  int exitCode;
  const char* standardOutput;
  bool changed;  // the tool's byte became 1
  const char* systemPath = kSystemPath;  // the node record's
};

// Columns: title, tool (run with ON), SFPATH, drive mapped, exit code, standard output, whether
// the tool's byte becomes 1, the node record's systemPath where it is not C:\SF\.
const DriveRun kRuns[] = {
    {"system-record tool through the C: drive", "SWDOORPW", "C:\\SF\\NODE1", "C", 0, "", true},
    {"node-record tool through the C: drive", "SWCOLR", "C:\\SF\\NODE1", "C", 0, "", true},
    {"lower-case drive letters and a trailing separator", "SWCOLR", "c:\\sf\\node1\\", "c", 0, "", true},
    {"SFPATH in Linux form, systemPath on the C: drive", "SWDOORPW", "/c/sf/NODE1", "C", 0, "", true},
    {"SFPATH in Linux form on the mapped drive, systemPath rooted on that drive", "SWDOORPW", "/c/sf/NODE1", "C", 0,
     "", true, "\\SF\\"},
    {"SFPATH on an unmapped drive", "SWCOLR", "C:\\SF\\NODE1", nullptr, 15, "Runtime error 015 at 0001:0010.\r\n",
     false},
    {"systemPath on an unmapped drive", "SWDOORPW", "D:\\SF\\NODE1", "D", 255, "", false},
    {"SFPATH rooted in Linux through a symbolic link (/proc/self/cwd) and ..", "SWCOLR",
     "\\proc\\self\\cwd\\..\\c\\Sf\\Node1", nullptr, 0, "", true},
    {"SFPATH relative through a symbolic link and .., systemPath on the C: drive", "SWDOORPW",
     "../../../../../../../../../../proc/self/cwd/../c/Sf/Node1", "C", 0, "", true},
};

// A board laid out as an emulator's C: drive, with both switches off.
testkit::BoardLayout EmulatorBoard(const char* systemPath = kSystemPath) {
  testkit::BoardLayout layout;
  layout.nodeFile = kNodeFilePath;
  layout.systemFile = kSystemFilePath;
  layout.nodeSize = kNodeFileLength;
  layout.systemSize = kSystemFileLength;
  layout.systemPath = systemPath;
  layout.scratchPrefix = "dos-drives";
  return layout;
}

TEST(DosDrivesTest, ToolsFromALinuxShell) {
  for (const DriveRun& run : kRuns) {
    SCOPED_TRACE(run.title);
    testkit::Board board(EmulatorBoard(run.systemPath));
    board.MakeDirectory("home");
    board.node[testkit::ToolByteOf("SWCOLR").offset] = 0;
    board.system[testkit::ToolByteOf("SWDOORPW").offset] = 0;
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
    ExpectFilesAfter(board.node, board.system, run.tool, run.changed, board.Read(testkit::Record::kNode),
                     board.Read(testkit::Record::kSystem));
  }
}

// A SWDRIVES with a typing error in it ends the run before any file is opened, with the entry and
// the form it should have on standard error: a letter dropped or taken from its last entry could
// send the board's C:\SF\ to another board's SFSYSTEM.DAT. "@" stands for the board's c folder,
// "%" for another board's, which holds an SFSYSTEM.DAT of its own.
TEST(DosDrivesTest, ASwDrivesOutOfFormEndsTheRunBeforeAnyFileIsOpened) {
  constexpr const char* kForm = "is not LETTER=DIRECTORY, such as C=/home/sysop/dosbox/c, entries separated by \";\": ";
  // SWDRIVES, the fault as the line gives it
  const struct {
    const char* drives;
    std::string fault;
  } cases[] = {
      {"C=@;C=%", "SWDRIVES names drive C: twice (\"C=@\" and \"C=%\"): give each letter once"},
      {"C=%;c=@", "SWDRIVES names drive C: twice (\"C=%\" and \"c=@\"): give each letter once"},
      {"C=@;D =%", std::string("SWDRIVES entry \"D =%\" ") + kForm + "blanks stand around \"=\""},
      {"C:=@", std::string("SWDRIVES entry \"C:=@\" ") + kForm + "a colon follows the letter"},
      {"\"C=@\"", std::string("SWDRIVES entry \"\"C=@\"\" ") + kForm +
                       "quotes are no part of SWDRIVES: write it without them, also for a folder with blanks"},
      {"C=@;D=", std::string("SWDRIVES entry \"D=\" ") + kForm + "the directory is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drives);
    testkit::Board board(EmulatorBoard());
    board.MakeDirectory("home");
    board.MakeDirectory("other");
    board.MakeDirectory("other/SF");
    board.system[testkit::ToolByteOf("SWDOORPW").offset] = 0;
    board.Write();
    const std::string otherSystemFile = board.PathOf("other/SF/SFSYSTEM.DAT");
    testkit::WriteFileBytes(otherSystemFile, board.system);
    const auto substitute = [&](std::string text) {
      for (std::size_t at; (at = text.find_first_of("@%")) != std::string::npos;)
        text.replace(at, 1, board.PathOf(text[at] == '@' ? "c" : "other"));
      return text;
    };
    // SFPATH in Linux form: only the node record's C:\SF\ needs the drives.
    const std::vector<std::string> variables = {"SFPATH=" + board.PathOf("c/Sf/Node1"),
                                                "SWDRIVES=" + substitute(c.drives)};
    ptyscreen::PtyOptions options = screencheck::ToolOptions("SWDOORPW", {"ON"}, ptyscreen::EnvironmentWithPath(variables),
                                                             board.PathOf("home"));
    // Under strace, which notes every file the run opens.
    const std::string tracePath = board.Root() + ".trace";  // beside the board, not in it
    std::vector<std::string> argv = testkit::Tracer();
    for (const char* option : {"-e", "trace=open,openat,openat2", "-o"}) argv.emplace_back(option);
    argv.push_back(tracePath);
    argv.push_back(options.program);
    argv.emplace_back("ON");
    options.program = argv.front();
    options.argv = argv;
    options.noTerminal = true;
    screencheck::RunLog log;
    const ptyscreen::PtyRun& result = log.Run(options);

    screencheck::ExpectExit(result, 15);
    EXPECT_EQ(result.stdoutBytes, "Runtime error 015 at 0001:0010.\r\n");
    EXPECT_EQ(result.stderrBytes,
              "SWDOORPW: " + substitute(c.fault) + "; nothing was opened (Runtime error 015 at 0001:0010)\n");
    const Bytes traced = testkit::ReadFileBytes(tracePath);
    const std::string trace(traced.begin(), traced.end());
    std::remove(tracePath.c_str());
    EXPECT_EQ(trace.find("SFNODE"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("SFSYSTEM"), std::string::npos) << trace;
    ExpectFilesAfter(board.node, board.system, "SWDOORPW", false, board.Read(testkit::Record::kNode),
                     board.Read(testkit::Record::kSystem));
    testkit::ExpectSameBytes(testkit::ReadFileBytes(otherSystemFile), board.system, "the other board's SFSYSTEM.DAT");
  }
}

// Columns: tool (run with ON, which sets its byte), the letter SWDRIVES maps ("" for SWDRIVES
// unset), the folder it maps ("" for the board folder).
const struct DeepRun {
  const char* tool;
  const char* drive;
  const char* mapped;
} kDeepRuns[] = {
    {"SWCOLR", "", ""},
    {"SWDOORPW", "", ""},
    {"SWCOLR", "C", "/c"},
    {"SWDOORPW", "C", ""},
};

// The board in a directory deeper than PATH_MAX, the tools started there with SFPATH unset: no
// directory change is needed, and the run must not ask for one.
TEST(DosDrivesTest, ToolsInADirectoryDeeperThanPathMax) {
  testkit::ScratchDirectory scratch("dos-drives-deep");
  scratch.MakeDirectory("c");
  scratch.Enter();
  testkit::EnterDirectoryDeeperThanPathMax(scratch, 250);
  const Bytes node = testkit::NodeFileBytes(kNodeFileLength, "");  // SFSYSTEM.DAT beside SFNODE.DAT
  const Bytes system = testkit::PatternBytes(kSystemFileLength, 2);

  for (const DeepRun& run : kDeepRuns) {
    SCOPED_TRACE(std::string(run.tool) + " with SWDRIVES " + run.drive);
    testkit::WriteFileBytes("SFNODE.DAT", node);
    testkit::WriteFileBytes("SFSYSTEM.DAT", system);
    std::vector<std::string> variables;
    if (*run.drive) variables.push_back(std::string("SWDRIVES=") + run.drive + "=" + scratch.Path() + run.mapped);
    ptyscreen::PtyOptions options =
        screencheck::ToolOptions(run.tool, {"ON"}, ptyscreen::EnvironmentWithPath(variables), "");
    options.noTerminal = true;
    screencheck::RunLog log;
    const ptyscreen::PtyRun& result = log.Run(options);

    screencheck::ExpectExit(result, 0);
    EXPECT_EQ(result.stdoutBytes, "");
    ExpectFilesAfter(node, system, run.tool, true, testkit::ReadFileBytes("SFNODE.DAT"),
                     testkit::ReadFileBytes("SFSYSTEM.DAT"));
  }
}

}  // namespace
