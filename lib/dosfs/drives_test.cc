// Tests of the DOS drives: directory changes, opens, separators, dots and names in any case, over a temporary tree.
#include "lib/dosfs/drives.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/dosfs/drives_testhooks.h"
#include "testing/testkit.h"

namespace {

using testkit::WorkingDirectory;
using enum Refusal;

// RunStep turns each value into one action. kCreate and kCurrentDrive yield no FileError of their
// own, so the result keeps its default value and their rows must carry 0.
enum class Operation {
  kChange,        // DosChangeDirectory(text)
  kSelect,        // DosSelectDrive(text[0]); on success the drive must be current
  kOpen,          // DosOpenHostFile(text), the text's last name as the board file's
  kCreate,        // makes the file text (a tree path) behind the layer's back
  kCurrentDrive,  // DosCurrentDrive() must be text[0], or 0 for ""
};

// In texts and SWDRIVES, "@" stands for the tree's Linux path.
struct Step {
  Operation operation;
  const char* text;
  FileError result;   // 0, kNoSuchDrive or an errno value
  // A failed open is checked against the working directory too, so its row names the directory the
  // case is in, as with "fresh.dat" and ENOENT in c/SF. For kCreate the field is not checked.
  const char* where;  // tree path: the file a successful open reached, else the working directory
};

// The steps run in order over one drive state and one working directory, so a row starts where the
// row before it left off. Inserting or moving a step can change what the later ones should expect.
struct DosCase {
  const char* title;
  const char* drives;  // SWDRIVES, or nullptr for unset
  const char* start;   // tree path of the working directory the case starts in
  std::vector<Step> steps;
};

// G names a directory the tree does not have, so the cases that use this map also show that a
// missing mapping leaves C and D usable.
constexpr const char* kDrivesCD = "C=@/c;D=@/d;G=@/gone";

// Columns: title, SWDRIVES, start directory, then the steps as {operation, text, result, where}.
// The tree (a board laid out as an emulator's C: and D:):
//   c/SF/SFSYSTEM.DAT   c/SF/NODE1/sfnode.dat   c/SF/Node2/SfNode.Dat
//   c/SF/Twin/sfnode.dat and c/SF/TWIN/sfnode.dat   c/GAMES/   d/NODE9/SFNODE.DAT   clink -> c   (no "gone")
//   c/SF/golink -> ../GAMES   real/a/NODE1/SFNODE.DAT   sy/lnk -> @/real/a
const std::vector<DosCase> kCases = {
    {"SFPATH in DOS form without a trailing separator", kDrivesCD, "",
     {{Operation::kChange, "C:\\SF\\NODE1", 0, "c/SF/NODE1"},
      {Operation::kCurrentDrive, "C", 0, "c/SF/NODE1"},
      {Operation::kOpen, "SFNODE.DAT", 0, "c/SF/NODE1/sfnode.dat"}}},
    {"SFPATH with a trailing separator and a lower-case drive letter", kDrivesCD, "",
     {{Operation::kChange, "c:\\sf\\node2\\", 0, "c/SF/Node2"},
      {Operation::kOpen, "SFNODE.DAT", 0, "c/SF/Node2/SfNode.Dat"}}},
    {"both separators in one text", kDrivesCD, "c/SF/NODE1",
     {{Operation::kChange, "C:/sf\\node2/", 0, "c/SF/Node2"},
      {Operation::kChange, "C:/../../SF/NODE1", 0, "c/SF/NODE1"},
      {Operation::kChange, "../NODE1/./../../GAMES", 0, "c/GAMES"}}},
    {"SFPATH in Linux form needs no drives", nullptr, "c/GAMES",
     {{Operation::kChange, "@/c/SF/NODE1", 0, "c/SF/NODE1"},
      {Operation::kCurrentDrive, "", 0, "c/SF/NODE1"}}},
    {"SFPATH in Linux form with names in another case", nullptr, "",
     {{Operation::kChange, "@/c/sf/Node1", 0, "c/SF/NODE1"}}},
    {"each drive keeps its own current directory", kDrivesCD, "c/SF/NODE1",
     {{Operation::kChange, "D:\\NODE9", 0, "d/NODE9"},
      {Operation::kChange, "C:", 0, "c/SF/NODE1"},
      {Operation::kSelect, "D", 0, "d/NODE9"},
      {Operation::kSelect, "D", 0, "d/NODE9"}}},
    {"systemPath rooted on a named drive", kDrivesCD, "c/SF/NODE1",
     {{Operation::kOpen, "C:\\SF\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"}}},
    {"systemPath rooted on the current drive", kDrivesCD, "c/SF/NODE1",
     {{Operation::kOpen, "\\sf\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"}}},
    {"systemPath relative to another drive's current directory", kDrivesCD, "c/SF/NODE1",
     {{Operation::kChange, "D:\\", 0, "d"},
      {Operation::kOpen, "C:..\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kOpen, "C:sfnode.DAT", 0, "c/SF/NODE1/sfnode.dat"}}},
    {"systemPath relative to the node directory", kDrivesCD, "c/SF/NODE1",
     {{Operation::kOpen, "..\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"}}},
    {"systemPath in Linux form and empty", nullptr, "c/SF",
     {{Operation::kOpen, "@/c/SF/SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kOpen, "SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kOpen, "", ENOENT, "c/SF"}}},
    {"a board path in Linux form starts at the drive's root where the node directory is on a drive", kDrivesCD,
     "c/SF/NODE1",
     {{Operation::kOpen, "/SF/SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kOpen, "@/c/SF/SFSYSTEM.DAT", ENOENT, "c/SF/NODE1"},
      {Operation::kOpen, "/../../SF/SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"}}},
    {"a rooted text outside every drive starts at the Linux root", kDrivesCD, "",
     {{Operation::kChange, "\\@\\c\\SF", 0, "c/SF"}}},
    {"an unmapped drive does not exist", kDrivesCD, "c/SF/NODE1",
     {{Operation::kChange, "E:\\SF", kNoSuchDrive, "c/SF/NODE1"},
      {Operation::kSelect, "E", kNoSuchDrive, "c/SF/NODE1"},
      {Operation::kChange, "1:\\", kNoSuchDrive, "c/SF/NODE1"},
      {Operation::kOpen, "E:SFNODE.DAT", kNoSuchDrive, "c/SF/NODE1"},
      {Operation::kCurrentDrive, "C", 0, "c/SF/NODE1"}}},
    {"without SWDRIVES no drive exists", nullptr, "c/SF",
     {{Operation::kChange, "C:\\", kNoSuchDrive, "c/SF"},
      {Operation::kSelect, "C", kNoSuchDrive, "c/SF"},
      {Operation::kCurrentDrive, "", 0, "c/SF"}}},
    {"a mapped directory that is missing is no drive", "C=@/c;G=@/gone;F=@/c/SF/SFSYSTEM.DAT", "c/SF",
     {{Operation::kChange, "G:\\", kNoSuchDrive, "c/SF"},
      {Operation::kSelect, "G", kNoSuchDrive, "c/SF"},
      {Operation::kOpen, "G:SFNODE.DAT", kNoSuchDrive, "c/SF"},
      {Operation::kOpen, "F:\\SFNODE.DAT", kNoSuchDrive, "c/SF"},
      {Operation::kSelect, "F", kNoSuchDrive, "c/SF"}}},
    {"a missing name", kDrivesCD, "",
     {{Operation::kChange, "C:\\SF\\NODE3", ENOENT, ""},
      {Operation::kOpen, "C:\\SF\\NODE3\\SFNODE.DAT", ENOENT, ""},
      {Operation::kOpen, "C:\\SF\\NODE1\\SFNODE.DA", ENOENT, ""}}},
    {"two names that differ only in case", kDrivesCD, "c/SF",
     {{Operation::kOpen, "twin\\SFNODE.DAT", 0, "c/SF/TWIN/sfnode.dat"},
      {Operation::kOpen, "Twin\\SFNODE.DAT", 0, "c/SF/Twin/sfnode.dat"},
      {Operation::kOpen, "TWIN\\sfnode.dat", 0, "c/SF/TWIN/sfnode.dat"}}},
    {"a file where a directory is expected", kDrivesCD, "",
     {{Operation::kChange, "C:\\SF\\SFSYSTEM.DAT", ENOTDIR, ""},
      {Operation::kChange, "C:\\SF\\sfsystem.dat\\NODE1", ENOTDIR, ""},
      {Operation::kOpen, "C:\\SF\\SFSYSTEM.DAT\\SFNODE.DAT", ENOTDIR, ""}}},
    {"dots never climb above a drive's root", kDrivesCD, "c/SF/NODE1",
     {{Operation::kChange, "..\\..\\..", 0, "c"},
      {Operation::kChange, "C:\\SF\\..\\..\\..\\SF", 0, "c/SF"},
      {Operation::kChange, ".\\NOWHERE\\..\\NODE1\\.", 0, "c/SF/NODE1"},
      {Operation::kChange, "\\..", 0, "c"}}},
    {"dots outside every drive climb as on Linux", nullptr, "c/SF",
     {{Operation::kChange, "..", 0, "c"}, {Operation::kChange, "..", 0, ""}}},
    {"dots in a Linux path after a symbolic link climb as Linux does", nullptr, "",
     {{Operation::kChange, "@/sy/lnk/../a/NODE1", 0, "real/a/NODE1"},
      {Operation::kChange, "@/sy/LNK/../A/node1", 0, "real/a/NODE1"},
      {Operation::kOpen, "@\\sy\\lnk\\..\\a\\NODE1\\sfnode.dat", 0, "real/a/NODE1/SFNODE.DAT"},
      {Operation::kChange, "@/sy/lnk/../nowhere/../a", ENOENT, "real/a/NODE1"}}},
    {"a Linux path stays one with drives mapped", kDrivesCD, "c/SF",
     {{Operation::kChange, "@/sy/lnk/../a/NODE1", 0, "real/a/NODE1"},
      {Operation::kChange, "@/c/SF/golink/../SF", 0, "c/SF"},
      {Operation::kChange, "@/c/SF/golink/../../c/./SF", 0, "c/SF"}}},
    {"relative dots outside every drive after a symbolic link", kDrivesCD, "sy",
     {{Operation::kOpen, "lnk\\..\\a\\NODE1\\SFNODE.DAT", 0, "real/a/NODE1/SFNODE.DAT"},
      {Operation::kChange, "lnk/../a/./NODE1/", 0, "real/a/NODE1"},
      {Operation::kChange, "\\@\\sy\\lnk\\..", 0, "real"}}},
    {"dots on a drive are settled on the text, symbolic links or not", kDrivesCD, "c/SF",
     {{Operation::kChange, "C:\\SF\\golink\\..\\NODE1", 0, "c/SF/NODE1"},
      {Operation::kChange, "..\\golink\\..\\Node2", 0, "c/SF/Node2"},
      {Operation::kChange, "\\SF\\golink", 0, "c/GAMES"},
      {Operation::kChange, "C:..\\SF\\golink\\..\\..\\..\\..", 0, "c"}}},
    {"a file made during the run is seen", kDrivesCD, "c/SF",
     {{Operation::kOpen, "fresh.dat", ENOENT, "c/SF"},
      {Operation::kCreate, "c/SF/FRESH.DAT", 0, "c/SF/FRESH.DAT"},
      {Operation::kOpen, "fresh.dat", 0, "c/SF/FRESH.DAT"}}},
    {"a drive mapped through a symbolic link", "C=@/clink/", "c/SF/NODE1",
     {{Operation::kCurrentDrive, "C", 0, "c/SF/NODE1"},
      {Operation::kOpen, "\\SF\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"}}},
    {"a drive inside another drive's directory", "C=@/c;B=@/c/SF", "c/SF/NODE1",
     {{Operation::kCurrentDrive, "B", 0, "c/SF/NODE1"},
      {Operation::kOpen, "\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kChange, "C:\\SF\\NODE1", 0, "c/SF/NODE1"},
      {Operation::kCurrentDrive, "C", 0, "c/SF/NODE1"},
      {Operation::kOpen, "\\SF\\SFSYSTEM.DAT", 0, "c/SF/SFSYSTEM.DAT"},
      {Operation::kChange, "B:\\", 0, "c/SF"},
      {Operation::kSelect, "C", 0, "c/SF/NODE1"}}},
    {"a SWDRIVES with one entry out of form maps no drive", "C=@/c;D:=@/d", "c/SF",
     {{Operation::kSelect, "C", kNoSuchDrive, "c/SF"},
      {Operation::kChange, "C:\\SF\\NODE1", kNoSuchDrive, "c/SF"},
      {Operation::kOpen, "C:\\SF\\SFSYSTEM.DAT", kNoSuchDrive, "c/SF"},
      {Operation::kCurrentDrive, "", 0, "c/SF"}}},
    {"a SWDRIVES that names a letter twice maps no drive", "C=@/c;c=@/d", "c/SF",
     {{Operation::kSelect, "C", kNoSuchDrive, "c/SF"},
      {Operation::kCurrentDrive, "", 0, "c/SF"}}},
};

// Replaces each "@" and copies the rest as it stands. With the tree at /tmp/t, "C=@/c;D=@/d"
// becomes "C=/tmp/t/c;D=/tmp/t/d". The loop walks the text and not the output, so an "@" in the
// tree's own path is not expanded again. A case cannot hold a literal "@".
std::string Substitute(const char* text, const std::string& tree) {
  std::string out;
  for (const char* c = text; *c; ++c) {
    if (*c == '@')
      out += tree;
    else
      out += *c;
  }
  return out;
}

// The empty path means the tree itself and gets no trailing "/", because the result is compared as
// text with WorkingDirectory().
std::string TreePath(const std::string& tree, const char* relative) {
  return *relative ? tree + "/" + relative : tree;
}

// O_EXCL makes a name that is already there a failure, so a row cannot pass on a file left by an
// earlier case. The ASSERT ends this function alone: the caller goes on, with the failure
// recorded.
void MakeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0) << path;
  close(fd);
}

// Opens the board file a text names, the text's last name standing for the board's file name;
// returns the descriptor, or -1.
int OpenNamed(const char* text, FileError* result) {
  // The view points into the caller's text, which has to outlive the call.
  const std::string_view name(text);
  // The last name begins after the last separator or drive colon: "C:sfnode.DAT" gives
  // "sfnode.DAT". Where there is none, find_last_of returns npos, and npos + 1 wraps to 0, so the
  // whole text is the name.
  const FileResult<HostFileHandle> opened =
      DosOpenHostFile(text, name.substr(name.find_last_of("\\/:") + 1), HostFileAccess::kReadAndWrite);
  *result = opened.error;
  // DosOpenHostFile starts from kNoHostFile and keeps it when the text fails before an open is
  // tried, as with an unmapped drive. A descriptor that is returned belongs to the caller, who
  // closes it.
  return static_cast<int>(opened.reached);
}

// Carries out one step, then checks in two ways: a step that yields a descriptor is judged by the
// file it reached, the others by the working directory they leave behind.
void RunStep(const Step& step, const std::string& tree) {
  const std::string text = Substitute(step.text, tree);
  const std::string where = TreePath(tree, step.where);
  FileError result;
  // kOpen alone replaces this value, so below it tells a successful open from all other outcomes.
  int descriptor = -1;
  switch (step.operation) {
    case Operation::kChange: result = DosChangeDirectory(text.c_str()); break;
    case Operation::kSelect:
      result = DosSelectDrive(text[0]);
      // A refused selection leaves the earlier drive current, so the letter is compared after a
      // success alone.
      if (!result) {
        EXPECT_EQ(DosCurrentDrive(), text[0]);
      }
      break;
    case Operation::kOpen: descriptor = OpenNamed(text.c_str(), &result); break;
    // Takes the step's raw text, since a kCreate row holds a path relative to the tree and
    // TreePath puts the tree in front.
    case Operation::kCreate: MakeFile(TreePath(tree, step.text)); break;
    // For the text "", text[0] is the string's terminating '\0', which is also what
    // DosCurrentDrive returns where no drive holds the working directory.
    case Operation::kCurrentDrive: EXPECT_EQ(DosCurrentDrive(), text[0]); break;
  }
  EXPECT_EQ(result, step.result);
  // This also covers the failures: a refused change must leave the run where it was, so "E:\SF"
  // from c/SF/NODE1 still expects c/SF/NODE1. kCreate is left out because its path names the new
  // file.
  if (descriptor < 0) {
    if (step.operation != Operation::kCreate) {
      EXPECT_EQ(WorkingDirectory(), where);
    }
    return;
  }
  struct stat opened, expected;
  ASSERT_EQ(fstat(descriptor, &opened), 0);
  // The path is absolute, so the check does not depend on where the steps have moved the working
  // directory.
  ASSERT_EQ(stat(where.c_str(), &expected), 0) << where;
  // Device and inode together identify a file whatever path led to it. That settles the cases
  // through symbolic links, and tells Twin/sfnode.dat from TWIN/sfnode.dat, whose names differ in
  // case alone.
  EXPECT_TRUE(opened.st_ino == expected.st_ino && opened.st_dev == expected.st_dev) << "not " << where;
  // The access mode is a field of the flags and not a bit of its own, so it is masked out with
  // O_ACCMODE before the comparison with O_RDWR.
  EXPECT_EQ(fcntl(descriptor, F_GETFL) & O_ACCMODE, O_RDWR);
  // The open file must not pass to a program the process executes.
  EXPECT_TRUE(fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
  close(descriptor);
}

// One tree serves all the cases, while the drives, SWDRIVES and the working directory are set anew
// for each. A file that a kCreate step makes stays for the cases after it.
TEST(DosFileSystem, TableOfCases) {
  testkit::ScratchDirectory scratch("dosfs");
  scratch.Enter();
  const std::string tree = scratch.Path();
  // Parents stand before their children, because mkdir makes one level at a time. Twin and TWIN
  // side by side need a file system that tells case apart.
  for (const char* directory :
       {"c", "c/SF", "c/SF/NODE1", "c/SF/Node2", "c/SF/Twin", "c/SF/TWIN", "c/GAMES", "d", "d/NODE9", "real",
        "real/a", "real/a/NODE1", "sy"})
    ASSERT_EQ(mkdir(TreePath(tree, directory).c_str(), 0755), 0) << directory;
  for (const char* file : {"c/SF/SFSYSTEM.DAT", "c/SF/NODE1/sfnode.dat", "c/SF/Node2/SfNode.Dat",
                           "c/SF/Twin/sfnode.dat", "c/SF/TWIN/sfnode.dat", "d/NODE9/SFNODE.DAT",
                           "real/a/NODE1/SFNODE.DAT"})
    MakeFile(TreePath(tree, file));
  ASSERT_EQ(symlink("c", TreePath(tree, "clink").c_str()), 0);
  // A relative target is resolved from the link's own directory, c/SF, so golink leads to c/GAMES.
  // On a drive, "golink\..\NODE1" is settled as text and gives c/SF/NODE1; Linux itself would
  // climb from c/GAMES to c.
  ASSERT_EQ(symlink("../GAMES", TreePath(tree, "c/SF/golink").c_str()), 0);
  // The link leaves its parent directory, so the two readings of ".." differ: Linux takes
  // sy/lnk/../a to real/a, while settling the dots on the text would give sy/a, which does not
  // exist.
  ASSERT_EQ(symlink(TreePath(tree, "real/a").c_str(), TreePath(tree, "sy/lnk").c_str()), 0);

  for (const DosCase& dosCase : kCases) {
    SCOPED_TRACE(dosCase.title);
    // SWDRIVES is read once per drive state, at the first step that needs it. Without the reset a
    // case would run on the drives of the case before.
    DosResetDrives();
    if (dosCase.drives)
      setenv("SWDRIVES", Substitute(dosCase.drives, tree).c_str(), 1);
    else
      unsetenv("SWDRIVES");
    // This has to come before the first step: loading the drives notes the working directory as
    // the current directory of its drive. A start in c/SF/NODE1 is why a later "C:" returns there.
    ASSERT_EQ(chdir(TreePath(tree, dosCase.start).c_str()), 0);
    for (std::size_t i = 0; i < dosCase.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + dosCase.steps[i].text);
      RunStep(dosCase.steps[i], tree);
    }
  }

  DosResetDrives();
  unsetenv("SWDRIVES");
}

// A working directory deeper than PATH_MAX, which Linux takes as no single path: the board is found in
// it and relative to it, with drives mapped or not.
TEST(DosFileSystem, WorkingDirectoryDeeperThanPathMax) {
  testkit::ScratchDirectory scratch("dosfs-deep");
  scratch.Enter();
  const std::string tree = scratch.Path();
  testkit::EnterDirectoryDeeperThanPathMax(scratch, 200);
  // Each pass starts there again, through a descriptor: no single path names it.
  const int deep = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(deep, 0);
  // Relative names are needed from here on, since an absolute path to this place would be longer
  // than the system calls accept.
  ASSERT_EQ(mkdir("NODE1", 0755), 0);
  MakeFile("SFNODE.DAT");
  MakeFile("NODE1/SFNODE.DAT");
  // Reports the error alone and closes the file at once; which file was reached is not compared
  // here.
  const auto opens = [](const char* text) {
    FileError result;
    const int descriptor = OpenNamed(text, &result);
    if (descriptor >= 0) close(descriptor);
    return result;
  };

  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would leave the list without a single element type. "C=@" maps the tree's top, so the deep
  // directory lies on drive C.
  for (const char* drives : {static_cast<const char*>(nullptr), "C=@"}) {
    SCOPED_TRACE(drives ? drives : "SWDRIVES unset");
    DosResetDrives();
    if (drives)
      setenv("SWDRIVES", Substitute(drives, tree).c_str(), 1);
    else
      unsetenv("SWDRIVES");
    ASSERT_EQ(fchdir(deep), 0);
    // The first call of the pass that needs the drives, so it loads them with the deep directory
    // as the working one.
    EXPECT_EQ(DosCurrentDrive(), drives ? 'C' : '\0');
    EXPECT_EQ(opens("SFNODE.DAT"), 0);
    // No such exact name exists, so this one is found through the directory listing in
    // FindNamesInAnyCase.
    EXPECT_EQ(opens("sfnode.dat"), 0);
    EXPECT_EQ(DosChangeDirectory("node1"), 0);
    EXPECT_EQ(opens("..\\SFNODE.DAT"), 0);
    // With drives mapped, the prefix makes the path start from C's own current directory, which
    // the change to "node1" has just set to NODE1. Both forms name the file one level up.
    EXPECT_EQ(opens(drives ? "C:..\\SFNODE.DAT" : "../SFNODE.DAT"), 0);
    EXPECT_EQ(DosChangeDirectory(".."), 0);
    if (drives) {
      EXPECT_EQ(DosChangeDirectory("C:"), 0);
      // The working directory already is C's current directory, so DosSelectDrive skips the
      // change, which could fail on a path of this length.
      EXPECT_EQ(DosSelectDrive('C'), 0);
      EXPECT_EQ(opens("C:NODE1\\SFNODE.DAT"), 0);
    }
  }
  close(deep);

  // Clears the state and the variable, so that a later test in the same process does not start
  // with drives mapped to this scratch tree.
  DosResetDrives();
  unsetenv("SWDRIVES");
}

}  // namespace
