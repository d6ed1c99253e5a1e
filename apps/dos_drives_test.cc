// End to end: the tools on a board laid out as a DOS emulator's C: drive, run from a Linux shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"

namespace {

using Bytes = std::vector<unsigned char>;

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
    {"SFPATH rooted in Linux through a symbolic link (/proc/self/cwd) and ..", "SWCOLR",
     "\\proc\\self\\cwd\\..\\c\\Sf\\Node1", nullptr, 0, "", Changed::kNodeFile, 4},
    {"SFPATH relative through a symbolic link and .., systemPath on the C: drive", "SWDOORPW",
     "../../../../../../../../../../proc/self/cwd/../c/Sf/Node1", "C", 0, "", Changed::kSystemFile, 168},
};

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Bytes that are not 0 in the opaque places, so that a run shows they survive; every switch off.
Bytes BoardFile(std::size_t length, unsigned seed) {
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>((i * 7 + seed) | 0x80);
  return bytes;
}

class DosDrivesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dos-drives-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(pattern, resolved), nullptr);
    folder = resolved;
    for (const char* directory : {"c", "c/Sf", "c/Sf/Node1", "home"})
      ASSERT_EQ(mkdir((folder + "/" + directory).c_str(), 0755), 0) << directory;

    node = BoardFile(kNodeFileLength, 3);
    node[4] = 0;
    node[18] = static_cast<unsigned char>(std::char_traits<char>::length(kSystemPath));
    std::copy(kSystemPath, kSystemPath + node[18], node.begin() + 19);
    system = BoardFile(kSystemFileLength, 5);
    system[168] = 0;
    WriteAll(folder + "/" + kNodeFilePath, node);
    WriteAll(folder + "/" + kSystemFilePath, system);
  }

  void TearDown() override {
    const std::string removal = "rm -rf '" + folder + "'";
    EXPECT_EQ(std::system(removal.c_str()), 0);
  }

  std::string folder;
  Bytes node;
  Bytes system;
};

TEST_F(DosDrivesTest, ToolsFromALinuxShell) {
  for (const DriveRun& run : kRuns) {
    SCOPED_TRACE(run.title);
    WriteAll(folder + "/" + kNodeFilePath, node);
    WriteAll(folder + "/" + kSystemFilePath, system);

    ptyscreen::PtyOptions options;
    options.program = std::string(SW_BIN_DIR) + "/" + run.tool;
    options.argv = {run.tool, "ON"};
    std::vector<std::string> variables = {"SFPATH=" + (run.sfpath[0] == '/' ? folder : "") + run.sfpath};
    if (run.drive) variables.push_back("SWDRIVES=" + std::string(run.drive) + "=" + folder + "/c");
    options.environment = ptyscreen::EnvironmentWithPath(variables);
    options.workingDirectory = folder + "/home";
    options.noTerminal = true;
    const ptyscreen::PtyRun result = ptyscreen::RunOnPty(options);

    ASSERT_TRUE(result.started) << result.startError;
    ASSERT_TRUE(result.exited) << ptyscreen::DescribeRun(result);
    EXPECT_EQ(result.exitCode, run.exitCode);
    EXPECT_EQ(result.stdoutBytes, run.standardOutput);
    Bytes expectedNode = node;
    Bytes expectedSystem = system;
    if (run.changed == Changed::kNodeFile) expectedNode[run.offset] = 1;
    if (run.changed == Changed::kSystemFile) expectedSystem[run.offset] = 1;
    EXPECT_EQ(ReadAll(folder + "/" + kNodeFilePath), expectedNode);
    EXPECT_EQ(ReadAll(folder + "/" + kSystemFilePath), expectedSystem);
  }
}

// Columns: tool (run with ON), the letter SWDRIVES maps ("" for SWDRIVES unset), the folder it maps
// ("" for the board folder), the file that changes, the byte in it that becomes 1.
const struct DeepRun {
  const char* tool;
  const char* drive;
  const char* mapped;
  Changed changed;
  std::size_t offset;
} kDeepRuns[] = {
    {"SWCOLR", "", "", Changed::kNodeFile, 4},
    {"SWDOORPW", "", "", Changed::kSystemFile, 168},
    {"SWCOLR", "C", "/c", Changed::kNodeFile, 4},
    {"SWDOORPW", "C", "", Changed::kSystemFile, 168},
};

// The board in a directory deeper than PATH_MAX, the tools started there with SFPATH unset: no
// directory change is needed, and the run must not ask for one.
TEST_F(DosDrivesTest, ToolsInADirectoryDeeperThanPathMax) {
  char buffer[PATH_MAX];
  const std::string testDirectory = getcwd(buffer, sizeof buffer);
  ASSERT_EQ(chdir((folder + "/home").c_str()), 0);
  const std::string name(250, 'd');
  for (std::size_t length = folder.size(); length <= PATH_MAX; length += name.size() + 1) {
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    ASSERT_EQ(chdir(name.c_str()), 0);
  }
  node[18] = 0;  // SFSYSTEM.DAT beside SFNODE.DAT

  for (const DeepRun& run : kDeepRuns) {
    SCOPED_TRACE(std::string(run.tool) + " with SWDRIVES " + run.drive);
    WriteAll("SFNODE.DAT", node);
    WriteAll("SFSYSTEM.DAT", system);
    ptyscreen::PtyOptions options;
    options.program = std::string(SW_BIN_DIR) + "/" + run.tool;
    options.argv = {run.tool, "ON"};
    std::vector<std::string> variables;
    if (*run.drive) variables.push_back(std::string("SWDRIVES=") + run.drive + "=" + folder + run.mapped);
    options.environment = ptyscreen::EnvironmentWithPath(variables);
    options.noTerminal = true;
    const ptyscreen::PtyRun result = ptyscreen::RunOnPty(options);

    ASSERT_TRUE(result.exited) << ptyscreen::DescribeRun(result);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.stdoutBytes, "");
    Bytes expectedNode = node;
    Bytes expectedSystem = system;
    if (run.changed == Changed::kNodeFile) expectedNode[run.offset] = 1;
    if (run.changed == Changed::kSystemFile) expectedSystem[run.offset] = 1;
    EXPECT_EQ(ReadAll("SFNODE.DAT"), expectedNode);
    EXPECT_EQ(ReadAll("SFSYSTEM.DAT"), expectedSystem);
  }
  ASSERT_EQ(chdir(testDirectory.c_str()), 0);
}

}  // namespace
