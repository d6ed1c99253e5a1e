// In-process tests of the host files: record 0 read and rewritten in place, directories, and how their failures end.
#include "lib/hostfiles/hostfiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/console/render_testhooks.h"
#include "lib/exits/exits.h"
#include "lib/hostfiles/hostfiles_testhooks.h"
#include "platform/dosfs.h"
#include "platform/filelock.h"
#include "testing/inprocess.h"
#include "testing/testkit.h"

namespace {

using testkit::Bytes;
using inprocess::ExitCodeOf;
using testkit::PatternBytes;
using inprocess::ScreenRowText;

using testkit::WorkingDirectory;

// Drives the reading, locking and rewriting of record 0 against real files in a scratch directory.
// The tests hand settings in through SFPATH and the global record buffers, and look at files,
// standard output or the screen afterwards. A call that may halt runs under ExitCodeOf, which
// gives the exit code, or -1 where the call returned. Buffers, open handles and the entered
// directory outlive a call, so the fixture's loops call ResetHostFiles before each case, then
// prepare SFPATH and the files, and read last.
void ReadNodeRecord() { ReadRecordsLockedForChange(HostFile::kNode); }

// A node file whose systemPath is given, in a fresh directory that is also the working directory.
class HostFilesTest : public ::testing::Test {
 protected:
  // The environment outlives a test, so SFPATH is set anew here, even after a test that unset it.
  // A test that wants another node directory sets it again before the read.
  void SetUp() override {
    scratch.Enter();
    root = scratch.Path();
    inprocess::FreshRun();
    setenv("SFPATH", root.c_str(), 1);
  }

  // Returns the bytes it wrote, for comparison after the run. The result of mkdir is ignored
  // because the directory often exists already, as root does; only the last level is made, so a
  // parent must be there first. The default of 1024 bytes leaves 512 behind record 0.
  Bytes MakeNodeFile(const std::string& directory, const std::string& systemPath, std::size_t size = 1024) {
    const Bytes node = testkit::NodeFileBytes(size, systemPath, 7);
    mkdir(directory.c_str(), 0755);
    testkit::WriteFileBytes(directory + "/SFNODE.DAT", node);
    return node;
  }

  testkit::ScratchDirectory scratch;
  std::string root;
};

// Only the field's bytes go back: a byte of the buffer outside it, which another program may have
// changed in the file meanwhile, is not written.
TEST_F(HostFilesTest, RewriteWritesOnlyTheFieldAndKeepsTheLength) {
  const Bytes node = MakeNodeFile(root + "/node", "", 1500);
  setenv("SFPATH", (root + "/node").c_str(), 1);
  ReadRecordsLockedForChange(HostFile::kNode);
  EXPECT_TRUE(std::equal(node.begin(), node.begin() + 512, RecordOf(HostFile::kNode)));
  RecordOf(HostFile::kNode)[kAnsiAvailableOffset] = 1;
  RecordOf(HostFile::kNode)[kMinBaudOffset] = 0x80;
  RecordOf(HostFile::kNode)[kMinBaudOffset + 1] = 0x25;
  RecordOf(HostFile::kNode)[300] = 0;
  WriteFieldFlushAndClose(HostFile::kNode, {kMinBaudOffset, 2});
  Bytes expected = node;
  expected[kMinBaudOffset] = 0x80;
  expected[kMinBaudOffset + 1] = 0x25;
  EXPECT_EQ(testkit::ReadFileBytes(root + "/node/SFNODE.DAT"), expected);
}

// The node record is read first, so a short node file fails at 0001:0020 although the system file
// is whole. Only a full node record of 512 bytes lets the read get as far as the system file and
// 0001:0040.
TEST_F(HostFilesTest, ShortRecordsFailTheReadWith100AndChangeNothing) {
  // node file size, system file size, the report
  const struct {
    std::size_t nodeSize;
    std::size_t systemSize;
    const char* report;
  } cases[] = {
      {511, 256, "Runtime error 100 at 0001:0020.\r\n"},
      {0, 256, "Runtime error 100 at 0001:0020.\r\n"},
      {512, 255, "Runtime error 100 at 0001:0040.\r\n"},
  };
  for (const auto& c : cases) {
    ResetHostFiles();
    // The file is made with at least 64 bytes, which leaves room for the systemPath field at
    // offset 18, and is cut to the case's size afterwards: size 0 is made as 64 and then emptied.
    MakeNodeFile(root, std::string(""), std::max<std::size_t>(c.nodeSize, 64));
    Bytes node = testkit::ReadFileBytes(root + "/SFNODE.DAT");
    node.resize(c.nodeSize);
    testkit::WriteFileBytes(root + "/SFNODE.DAT", node);
    const Bytes system = PatternBytes(c.systemSize, 3);
    testkit::WriteFileBytes(root + "/SFSYSTEM.DAT", system);
    testing::internal::CaptureStdout();
    const int exitCode = ExitCodeOf([] {
      ReadRecordsLockedForChange(HostFile::kSystem);
    });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
    EXPECT_EQ(exitCode, 100);
    EXPECT_EQ(testkit::ReadFileBytes(root + "/SFNODE.DAT"), node);
    EXPECT_EQ(testkit::ReadFileBytes(root + "/SFSYSTEM.DAT"), system);
  }
}

// The relative name "plainfile" exists but is no directory, so it ends with 3 like a missing path.
// A drive that is not known ends with 15, whether its letter is large, small or a digit.
TEST_F(HostFilesTest, DirectoryChangeFailuresEndWithTheirNumbers) {
  testkit::WriteFileBytes(root + "/plainfile", PatternBytes(10, 1));
  // SFPATH, exit code
  const struct {
    const char* sfpath;
    int exitCode;
  } cases[] = {
      {"/no/such/directory", 3}, {"plainfile", 3}, {"Q:\\BOARD", 15}, {"q:", 15}, {"1:\\", 15},
  };
  for (const auto& c : cases) {
    ResetHostFiles();
    setenv("SFPATH", c.sfpath, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ExitCodeOf(ReadNodeRecord), c.exitCode) << c.sfpath;
    char expected[40];
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string(expected, FormatRuntimeErrorReport(c.exitCode, ErrorLocation::kNodeDirectoryChange, expected)));
  }
}

TEST_F(HostFilesTest, EmptyOrUnsetSfpathUsesTheWorkingDirectory) {
  MakeNodeFile(root, "");
  for (const char* value : std::initializer_list<const char*>{"", nullptr, "\0ignored"}) {
    ResetHostFiles();
    // Null stands for a variable that is not set at all; setenv needs a real string, so unsetenv
    // takes its place.
    if (value)
      setenv("SFPATH", value, 1);
    else
      unsetenv("SFPATH");
    EXPECT_EQ(ExitCodeOf(ReadNodeRecord), -1);
    EXPECT_EQ(WorkingDirectory(), root);
  }
}

TEST_F(HostFilesTest, MissingNodeFileShowsItsScreenAndEndsWith255) {
  mkdir((root + "/empty").c_str(), 0755);
  setenv("SFPATH", (root + "/empty").c_str(), 1);
  // Another colour is set first, so that the attribute 0x0F below proves that the halt screen
  // chooses its own.
  SetForeground(kYellow);
  EXPECT_EQ(ExitCodeOf(ReadNodeRecord), 255);
  EXPECT_EQ(ScreenRowText(1, 1, 30), std::string(30, ' '));
  EXPECT_EQ(ScreenRowText(3, 1, 27), std::string("■ SFNODE.DAT Was Not Found!"_cp437));
  EXPECT_EQ(ScreenRowText(4, 1, 13), std::string("■ Halting!!! "_cp437));  // the bell leaves no glyph
  EXPECT_EQ(ScreenCell(1, 3).attribute, 0x0F);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 5);
  EXPECT_NE(RenderKeptOutput().find("Halting!!!\a"), std::string::npos);
  EXPECT_EQ(WorkingDirectory(), root + "/empty");  // a failure does not change back
}

TEST_F(HostFilesTest, RelativeSfpathRewritesTheFileThatWasRead) {
  const Bytes node = MakeNodeFile(root + "/board", "");
  const Bytes decoy = MakeNodeFile(root + "/board/board", "");
  setenv("SFPATH", "board", 1);
  ReadRecordsLockedForChange(HostFile::kNode);
  RecordOf(HostFile::kNode)[kSysopPagingOffset] = 0;
  WriteFieldFlushAndClose(HostFile::kNode, {kSysopPagingOffset, 1});
  EXPECT_EQ(testkit::ReadFileBytes(root + "/board/SFNODE.DAT")[kSysopPagingOffset], 0);
  EXPECT_EQ(testkit::ReadFileBytes(root + "/board/board/SFNODE.DAT"), decoy);
}

TEST_F(HostFilesTest, SystemPathIsJoinedAsStoredAndCutAt79) {
  const std::string longDirectory(69, 'd');  // 69 + "/" + "SFSYSTEM.DAT" is cut after "SFSYSTEM."
  // systemPath, the file that must be opened (relative to the node directory), or "" for none:
  // a name that the cuts leave as another file's is no board file; a name that runs on from a
  // systemPath without a separator at its end still ends in the board file's name, and is one.
  const struct {
    std::string systemPath;
    std::string opens;
  } cases[] = {
      {"", "SFSYSTEM.DAT"},
      {"sys/", "sys/SFSYSTEM.DAT"},
      {"sys", "sysSFSYSTEM.DAT"},
      {"nowhere", ""},
      {"../node/sys/", "sys/SFSYSTEM.DAT"},
      {"nowhere/", ""},
      {longDirectory + "/", ""},
      {std::string("\0sys/", 5), ""},
      {std::string("sys/\0x", 6), ""},
  };
  mkdir((root + "/node").c_str(), 0755);
  mkdir((root + "/node/sys").c_str(), 0755);
  mkdir((root + "/node/" + longDirectory).c_str(), 0755);
  setenv("SFPATH", (root + "/node").c_str(), 1);
  for (const auto& c : cases) {
    ResetHostFiles();
    MakeNodeFile(root + "/node", c.systemPath);
    for (const std::string& name : {std::string("SFSYSTEM.DAT"), std::string("sys/SFSYSTEM.DAT"), std::string("sysSFSYSTEM.DAT"), longDirectory + "/SFSYSTEM."})
      testkit::WriteFileBytes(root + "/node/" + name, PatternBytes(256, static_cast<unsigned>(name.size())));
    const int exitCode = ExitCodeOf([] {
      ReadRecordsLockedForChange(HostFile::kSystem);
    });
    if (c.opens.empty()) {
      EXPECT_EQ(exitCode, 255) << c.systemPath;
      EXPECT_EQ(ScreenRowText(3, 1, 29), std::string("■ SFSYSTEM.DAT Was Not Found!"_cp437));
    } else {
      EXPECT_EQ(exitCode, -1) << c.systemPath;
      const Bytes expected = PatternBytes(256, static_cast<unsigned>(c.opens.size()));
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), RecordOf(HostFile::kSystem))) << c.systemPath;
    }
  }
}

// Whether another open file description could lock the bytes of the file right now (length 0:
// to the end of the file and beyond).
bool BytesAreFree(const std::string& path, off_t start, off_t length) {
  // The path must exist: a failed open makes the lock call fail too, and the bytes count as not
  // free.
  const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroed as a whole because a lock of an open file description requires l_pid to be 0.
  struct flock lock {};
  // A write lock conflicts with shared and exclusive locks alike, so success means that nobody
  // holds either kind.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  // F_OFD_SETLK does not wait, and its lock belongs to this open file description. A lock held
  // through another handle of the same process therefore conflicts, which the ordinary locks of
  // one process do not do among themselves.
  const bool free = fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
  // Closing the only descriptor also gives up the lock that a successful probe has just taken.
  close(descriptor);
  return free;
}

TEST_F(HostFilesTest, RecordZeroIsLockedFromTheReadUntilTheRewriteIsFlushed) {
  MakeNodeFile(root, "");
  testkit::WriteFileBytes(root + "/SFSYSTEM.DAT", PatternBytes(256, 3));
  const std::string node = root + "/SFNODE.DAT";
  const std::string system = root + "/SFSYSTEM.DAT";
  ReadRecordsLockedForChange(HostFile::kNode);
  // Byte 511 is the last of record 0; the probe from 512 on below shows that the lock ends there.
  EXPECT_FALSE(BytesAreFree(node, 511, 1));
  // and the tools' far bytes, where a Windows tool under wine meets them
  EXPECT_FALSE(BytesAreFree(node, kToolLockStart, kToolLockLength));
  EXPECT_TRUE(BytesAreFree(node, 512, kToolLockStart - 512)) << "more than the record is locked";
  EXPECT_TRUE(BytesAreFree(node, kToolLockStart + kToolLockLength, 0)) << "more than the far bytes are locked";
  WriteFieldFlushAndClose(HostFile::kNode, {kAnsiAvailableOffset, 1});
  EXPECT_TRUE(BytesAreFree(node, 0, 0)) << "the lock outlived the flushed rewrite";

  // A system-record tool gives the node record up once it is read.
  ResetHostFiles();
  ReadRecordsLockedForChange(HostFile::kSystem);
  EXPECT_TRUE(BytesAreFree(node, 0, 0));
  EXPECT_FALSE(BytesAreFree(system, 0, 256));
  EXPECT_FALSE(BytesAreFree(system, kToolLockStart, kToolLockLength));
  EXPECT_TRUE(BytesAreFree(system, 256, kToolLockStart - 256));
  // Closes the system file without a rewrite, and the lock goes with the handle.
  ResetHostFiles();
  EXPECT_TRUE(BytesAreFree(system, 0, 0));
}

// Mode 0020 denies the owner but has a write bit, so only root, whom the mode does not stop, opens
// the file. Mode 0444 has no write bit and is refused even to root.
TEST_F(HostFilesTest, OnlyWritableRegularFilesAreOpened) {
  // the node file's mode or what it is, and whether it opens
  const struct {
    const char* title;
    std::function<void(const std::string&)> make;
    bool opens;
  } cases[] = {
      {"mode 0600", [](const std::string& path) { chmod(path.c_str(), 0600); }, true},
      {"mode 0020: someone may write", [](const std::string& path) { chmod(path.c_str(), 0020); }, geteuid() == 0},
      {"mode 0444, root included", [](const std::string& path) { chmod(path.c_str(), 0444); }, false},
      {"a directory", [](const std::string& path) { unlink(path.c_str()); mkdir(path.c_str(), 0755); }, false},
      {"/dev/null", [](const std::string& path) { unlink(path.c_str()); ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); }, false},
  };
  for (const auto& c : cases) {
    ResetHostFiles();
    const std::string node = root + "/SFNODE.DAT";
    // Whatever the last case left, removed: a file of mode 0444 cannot be rewritten but as root.
    rmdir(node.c_str());
    // rmdir removes only a directory and unlink the other kinds, so one of the two fails without
    // effect. A link left in place would send the new node file's bytes to /dev/null.
    unlink(node.c_str());
    MakeNodeFile(root, "");
    c.make(node);
    EXPECT_EQ(ExitCodeOf(ReadNodeRecord), c.opens ? -1 : 255) << c.title;
  }
}

// The directory alone would end with 3 and a report on standard output. With the break noted
// before the read, the exit code is 255, standard output stays empty and the screen shows ^C.
TEST_F(HostFilesTest, ABreakThatIsDueTakesThePlaceOfTheReport) {
  setenv("SFPATH", "/no/such/directory", 1);
  NoteBreakRequest();
  testing::internal::CaptureStdout();
  EXPECT_EQ(ExitCodeOf(ReadNodeRecord), 255);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(ScreenRowText(1, 1, 2), "^C");
}

}  // namespace
