// Tests of the board file's open on Linux: links on the way walked name by name, what is refused before any open for data.
#include "platform/hostfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/mounts_linux.h"
#include "testing/testkit.h"

namespace {

using enum Refusal;

// A tree with links of every kind on the way to the file; the run's user made them all.
//   real/SFNODE.DAT   real/sub/   up -> real   chain -> up   loop1 -> loop2 -> loop1
//   rel/node.lnk -> ../real/SFNODE.DAT   abs -> <tree>/real/SFNODE.DAT   dangling -> nowhere
class BoardFileOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.Enter();
    tree = scratch.Path();
    scratch.MakeDirectory("real/sub");
    scratch.MakeDirectory("rel");
    testkit::WriteFileBytes(tree + "/real/SFNODE.DAT", testkit::PatternBytes(600, 1));
    for (const auto& [target, link] : {std::pair<std::string, std::string>{"real", "up"}, {"up", "chain"},
                                       {"loop2", "loop1"}, {"loop1", "loop2"}, {"../real/SFNODE.DAT", "rel/node.lnk"},
                                       {tree + "/real/SFNODE.DAT", "abs"}, {"nowhere", "dangling"}})
      std::filesystem::create_symlink(target, tree + "/" + link);
  }

  // The file's inode where it opened, else -1; *error holds what the open returned.
  long long Open(const std::string& path, std::string_view name, FileError* error,
                 HostFileAccess access = HostFileAccess::kReadAndWrite) {
    const FileResult<HostFileHandle> opened = OpenHostFile(path.c_str(), name, access);
    *error = opened.error;
    HostFileHandle handle = opened.reached;
    if (handle == kNoHostFile) return -1;
    struct stat status;
    fstat(static_cast<int>(handle), &status);
    EXPECT_EQ(fcntl(static_cast<int>(handle), F_GETFL) & O_ACCMODE, access == HostFileAccess::kReadOnly ? O_RDONLY : O_RDWR);
    EXPECT_TRUE(fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC);
    CloseHostFile(&handle);
    return static_cast<long long>(status.st_ino);
  }

  testkit::ScratchDirectory scratch{"hostfile"};
  std::string tree;
};

TEST_F(BoardFileOpenTest, LinksOnTheWayAreWalkedToTheFile) {
  struct stat real;
  ASSERT_EQ(stat((tree + "/real/SFNODE.DAT").c_str(), &real), 0);
  // Columns: path, board name, the result (0: the real file opens).
  const struct {
    const char* path;
    const char* name;
    FileError result;
  } cases[] = {
      {"real/SFNODE.DAT", "SFNODE.DAT", 0},        {"real/sfnode.dat", "SFNODE.DAT", ENOENT},
      {"up/SFNODE.DAT", "SFNODE.DAT", 0},          {"chain/sub/../SFNODE.DAT", "SFNODE.DAT", 0},
      {"rel/node.lnk", "SFNODE.DAT", 0},           {"abs", "SFNODE.DAT", 0},
      {"loop1/SFNODE.DAT", "SFNODE.DAT", ELOOP},   {"dangling", "SFNODE.DAT", ENOENT},
      {"up/SFNODE.DAT/x", "x", ENOTDIR},           {"real/SFNODE.DAT", "SFSYSTEM.DAT", kNotNamedAsHostFile},
      {"real/sub", "sub", kNotRegularFile},        {"chain", "chain", kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileError error;
    const long long inode = Open(c.path, c.name, &error);
    EXPECT_EQ(error, c.result);
    EXPECT_EQ(inode, !c.result ? static_cast<long long>(real.st_ino) : -1);
    const long long absolute = Open(tree + "/" + c.path, c.name, &error);
    EXPECT_EQ(error, c.result) << "from the root";
    EXPECT_EQ(absolute, inode);
  }
}

TEST_F(BoardFileOpenTest, WhatIsRefusedBeforeItIsOpened) {
  chmod((tree + "/real/SFNODE.DAT").c_str(), 0444);
  FileError error;
  EXPECT_EQ(Open("real/SFNODE.DAT", "SFNODE.DAT", &error), -1);
  EXPECT_EQ(error, kNobodyMayWrite);
  EXPECT_NE(Open("real/SFNODE.DAT", "SFNODE.DAT", &error, HostFileAccess::kReadOnly), -1) << "a read needs no write bit";
  ASSERT_EQ(mkfifo((tree + "/SFNODE.DAT").c_str(), 0666), 0);
  EXPECT_EQ(Open("SFNODE.DAT", "SFNODE.DAT", &error, HostFileAccess::kReadOnly), -1) << "a FIFO must not hold the open";
  EXPECT_EQ(error, kNotRegularFile);
  EXPECT_EQ(Open("/proc/self/status", "status", &error, HostFileAccess::kReadOnly), -1);
  EXPECT_EQ(error, kOnPseudoFileSystem);
  for (Refusal refusal : {kNotNamedAsHostFile, kNotRegularFile, kOnPseudoFileSystem, kNobodyMayWrite,
                          kLinkOfAnotherUser, kUnsafeTransition, kAnotherUsersFile, kMoreThanOneName,
                          kWritableByOthers})
    EXPECT_STRNE(FileErrorText(refusal), "");
  EXPECT_STREQ(FileErrorText(ENOENT), "No such file or directory") << "an errno value in the system's words";
}

// A name is the board file's where its last name ends in the board file's name in any case, as
// the name joined to a systemPath without a separator at its end does; the final name decides.
TEST_F(BoardFileOpenTest, ANameThatEndsInTheBoardFilesNameIsOne) {
  for (const char* name : {"SYSSFSYSTEM.DAT", "syssfsystem.dat", "SFSYSTEM.DAT.OLD", "SFSYSTEM.DA"})
    testkit::WriteFileBytes(tree + "/real/" + name, testkit::PatternBytes(300, 2));
  std::filesystem::create_symlink("SFNODE.DAT", tree + "/real/XSFSYSTEM.DAT");
  // Columns: path, the result.
  const struct {
    const char* path;
    FileError result;
  } cases[] = {
      {"real/SYSSFSYSTEM.DAT", 0},
      {"real/syssfsystem.dat", 0},
      {"real/SFSYSTEM.DAT.OLD", kNotNamedAsHostFile},
      {"real/SFSYSTEM.DA", kNotNamedAsHostFile},
      {"real/XSFSYSTEM.DAT", kNotNamedAsHostFile},  // a link to SFNODE.DAT
  };
  for (const auto& c : cases) {
    FileError error;
    const long long inode = Open(c.path, "SFSYSTEM.DAT", &error);
    EXPECT_EQ(error, c.result) << c.path;
    EXPECT_EQ(inode != -1, !c.result) << c.path;
  }
}

TEST_F(BoardFileOpenTest, ChecksOfTheOpenFile) {
  const FileResult<HostFileHandle> opened = OpenHostFile("real/SFNODE.DAT", "SFNODE.DAT", HostFileAccess::kReadAndWrite);
  ASSERT_EQ(opened.error, 0);
  HostFileHandle handle = opened.reached;
  EXPECT_EQ(CheckHostFileWhole(handle, 512), 0);
  ASSERT_EQ(truncate((tree + "/real/SFNODE.DAT").c_str(), 300), 0);
  EXPECT_EQ(CheckHostFileWhole(handle, 512), kNoLongerWhole) << "cut short";
  EXPECT_EQ(CheckHostFileWhole(handle, 256), 0);
  ASSERT_EQ(unlink((tree + "/real/SFNODE.DAT").c_str()), 0);
  EXPECT_EQ(CheckHostFileWhole(handle, 256), kNoLongerWhole) << "no name left";
  CloseHostFile(&handle);
  EXPECT_EQ(handle, kNoHostFile);
}

// Users of their own for the parts of the tree that are not root's, with no account here.
const uid_t kOwner = testkit::PickFreeId();
const uid_t kOther = testkit::PickFreeId();

void Own(const std::string& path, uid_t user, mode_t mode) {
  ASSERT_EQ(lchown(path.c_str(), user, user), 0) << path;
  if (mode != 0) {
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
  }
}

// With root's rights only what is root's alone is opened: the way, the directory that holds the
// file and the file itself, with one name; a link only where its directory's owner made it.
TEST_F(BoardFileOpenTest, RootOpensOnlyWhatIsRootsAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the walk of a root run";
  // user/ of another user holding a file of root's and one of its own, and a link of its own out
  // of the tree; a link of another user in root's directory; a file with two names; a file of
  // another user; a directory that anyone may write; a sticky one on the way.
  for (const char* directory : {"user", "open", "sticky/in"}) scratch.MakeDirectory(directory);
  for (const char* file : {"user/SFNODE.DAT", "user/own/SFNODE.DAT", "other/SFNODE.DAT", "open/SFNODE.DAT",
                           "sticky/in/SFNODE.DAT", "two/SFNODE.DAT"}) {
    scratch.MakeDirectory(std::filesystem::path(file).parent_path().string());
    testkit::WriteFileBytes(tree + "/" + file, testkit::PatternBytes(600, 2));
  }
  Own(tree + "/user", kOwner, 0755);
  Own(tree + "/user/own", kOwner, 0755);
  Own(tree + "/user/own/SFNODE.DAT", kOwner, 0644);
  Own(tree + "/other/SFNODE.DAT", kOwner, 0644);
  Own(tree + "/open", 0, 0777);
  Own(tree + "/sticky", 0, 01777);
  ASSERT_EQ(link((tree + "/two/SFNODE.DAT").c_str(), (tree + "/two/second").c_str()), 0);
  std::filesystem::create_symlink(tree + "/real/SFNODE.DAT", tree + "/user/abs.lnk");
  Own(tree + "/user/abs.lnk", kOwner, 0);
  std::filesystem::create_symlink("../real/SFNODE.DAT", tree + "/user/up.lnk");
  Own(tree + "/user/up.lnk", kOwner, 0);
  std::filesystem::create_symlink("real/SFNODE.DAT", tree + "/theirs.lnk");
  Own(tree + "/theirs.lnk", kOwner, 0);
  // Columns: path, the result.
  const struct {
    const char* path;
    FileError result;
  } cases[] = {
      {"real/SFNODE.DAT", 0},                        {"sticky/in/SFNODE.DAT", 0},
      {"user/SFNODE.DAT", kUnsafeTransition},        {"user/own/SFNODE.DAT", kWritableByOthers},
      {"user/abs.lnk", kUnsafeTransition},           {"user/up.lnk", kUnsafeTransition},
      {"theirs.lnk", kLinkOfAnotherUser},            {"other/SFNODE.DAT", kAnotherUsersFile},
      {"open/SFNODE.DAT", kWritableByOthers},        {"two/SFNODE.DAT", kMoreThanOneName},
      {"user/../real/SFNODE.DAT", kUnsafeTransition},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    FileError error;
    Open(tree + "/" + c.path, "SFNODE.DAT", &error);
    EXPECT_EQ(error, c.result);
  }
}

// Root's walk puts each link's target in front of what is left of the path, in room for two
// paths: targets of nearly PATH_MAX are followed, and where two of them no longer fit beside the
// rest the walk says the path is too long, as the kernel does for a path it cannot hold.
TEST_F(BoardFileOpenTest, RootWalksLongLinkTargetsAsFarAsTheyFit) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the walk of a root run";
  std::string dots;
  while (dots.size() < PATH_MAX - 100) dots += "./";
  std::filesystem::create_symlink("up/" + dots + "SFNODE.DAT", tree + "/long.lnk");
  std::filesystem::create_symlink("up/" + dots, tree + "/longdir");
  std::filesystem::create_symlink("longdir/" + dots, tree + "/longer");
  struct stat real;
  ASSERT_EQ(stat((tree + "/real/SFNODE.DAT").c_str(), &real), 0);
  // Columns: path, the result.
  const struct {
    std::string path;
    FileError result;
  } cases[] = {
      {"long.lnk", 0},
      {"longdir/SFNODE.DAT", 0},
      {"longdir/" + dots.substr(0, 2000) + "SFNODE.DAT", 0},
      {"longer/" + dots.substr(0, 2000) + "SFNODE.DAT", ENAMETOOLONG},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.substr(0, 20));
    FileError error;
    const long long inode = Open(c.path, "SFNODE.DAT", &error);
    EXPECT_EQ(error, c.result);
    EXPECT_EQ(inode, !c.result ? static_cast<long long>(real.st_ino) : -1);
  }
}

// Every other run leaves links to the kernel: a link that a third user made in the user's own
// directory (a co-sysop's, in a directory the group may write) is followed, as the kernel does.
TEST_F(BoardFileOpenTest, AnyOtherUserLeavesLinksToTheKernel) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to hand the tree to other users";
  ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
  for (const char* part : {"real", "real/SFNODE.DAT", "rel"}) Own(tree + "/" + part, kOwner, 0);
  Own(tree + "/rel", kOwner, 0777);
  std::filesystem::create_symlink("../real/SFNODE.DAT", tree + "/rel/SFNODE.DAT");
  Own(tree + "/rel/SFNODE.DAT", kOther, 0);
  const pid_t child = fork();
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setresgid(kOwner, kOwner, kOwner) == 0 &&
                         setresuid(kOwner, kOwner, kOwner) == 0;
    const FileError error =
        dropped ? OpenHostFile((tree + "/rel/SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite).error
                : EPERM;
    _exit(error.refusal != kNone ? 100 + static_cast<int>(error.refusal) : error.errnoValue);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the open's result, refusals as 100 + their number";
}

// The mount table's line is found by its whole id, and fusefat is known under both its types.
TEST(MountTable, TheMountIsFoundByItsWholeIdAndFuseFatByEitherType) {
  const std::string mountinfo =
      "35 1 0:31 / /srv/board rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "3 35 0:44 / /srv/board/img rw,nosuid - fuseblk.fusefat /dev/loop0 rw,user_id=0\n"
      "36 35 0:45 / /srv/other rw - fuse.fusefat img rw\n"
      "4 1 0:5 / /proc rw - proc proc rw\n";
  // Columns: the id, the type found.
  const struct {
    const char* id;
    const char* type;
  } cases[] = {{"3", "fuseblk.fusefat"}, {"35", "ext4"}, {"36", "fuse.fusefat"}, {"4", "proc"}, {"5", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(MountTypeIn(mountinfo, c.id), c.type) << "mount " << c.id;
  for (const char* type : {"fuse.fusefat", "fuseblk.fusefat"}) EXPECT_TRUE(MisplacesWrites(type)) << type;
  for (const char* type : {"fuse.sshfs", "fuseblk", "vfat", "fusefat", ""}) EXPECT_FALSE(MisplacesWrites(type)) << type;
}

}  // namespace
