// Tests of the board file's open on Linux: links on the way walked name by name, what is refused before any open for data.
#include "platform/boardfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "testing/testkit.h"

namespace {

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
  long long Open(const std::string& path, std::string_view name, int* error,
                 BoardAccess access = BoardAccess::kReadAndWrite) {
    BoardFileHandle handle = kNoBoardFile;
    *error = OpenBoardFile(path.c_str(), name, access, &handle);
    if (handle == kNoBoardFile) return -1;
    struct stat status;
    fstat(static_cast<int>(handle), &status);
    EXPECT_EQ(fcntl(static_cast<int>(handle), F_GETFL) & O_ACCMODE, access == BoardAccess::kReadOnly ? O_RDONLY : O_RDWR);
    EXPECT_TRUE(fcntl(static_cast<int>(handle), F_GETFD) & FD_CLOEXEC);
    CloseBoardFile(&handle);
    return static_cast<long long>(status.st_ino);
  }

  testkit::ScratchDirectory scratch{"boardfile"};
  std::string tree;
};

TEST_F(BoardFileOpenTest, LinksOnTheWayAreWalkedToTheFile) {
  struct stat real;
  ASSERT_EQ(stat((tree + "/real/SFNODE.DAT").c_str(), &real), 0);
  // Columns: path, board name, the result (0: the real file opens).
  const struct {
    const char* path;
    const char* name;
    int result;
  } cases[] = {
      {"real/SFNODE.DAT", "SFNODE.DAT", 0},        {"real/sfnode.dat", "SFNODE.DAT", ENOENT},
      {"up/SFNODE.DAT", "SFNODE.DAT", 0},          {"chain/sub/../SFNODE.DAT", "SFNODE.DAT", 0},
      {"rel/node.lnk", "SFNODE.DAT", 0},           {"abs", "SFNODE.DAT", 0},
      {"loop1/SFNODE.DAT", "SFNODE.DAT", ELOOP},   {"dangling", "SFNODE.DAT", ENOENT},
      {"up/SFNODE.DAT/x", "x", ENOTDIR},           {"real/SFNODE.DAT", "SFSYSTEM.DAT", kNotNamedAsBoardFile},
      {"real/sub", "sub", kNotRegularFile},        {"chain", "chain", kNotRegularFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    int error = 0;
    const long long inode = Open(c.path, c.name, &error);
    EXPECT_EQ(error, c.result);
    EXPECT_EQ(inode, c.result == 0 ? static_cast<long long>(real.st_ino) : -1);
    const long long absolute = Open(tree + "/" + c.path, c.name, &error);
    EXPECT_EQ(error, c.result) << "from the root";
    EXPECT_EQ(absolute, inode);
  }
}

TEST_F(BoardFileOpenTest, WhatIsRefusedBeforeItIsOpened) {
  chmod((tree + "/real/SFNODE.DAT").c_str(), 0444);
  int error = 0;
  EXPECT_EQ(Open("real/SFNODE.DAT", "SFNODE.DAT", &error), -1);
  EXPECT_EQ(error, kNobodyMayWrite);
  EXPECT_NE(Open("real/SFNODE.DAT", "SFNODE.DAT", &error, BoardAccess::kReadOnly), -1) << "a read needs no write bit";
  ASSERT_EQ(mkfifo((tree + "/SFNODE.DAT").c_str(), 0666), 0);
  EXPECT_EQ(Open("SFNODE.DAT", "SFNODE.DAT", &error, BoardAccess::kReadOnly), -1) << "a FIFO must not hold the open";
  EXPECT_EQ(error, kNotRegularFile);
  EXPECT_EQ(Open("/proc/self/status", "status", &error, BoardAccess::kReadOnly), -1);
  EXPECT_EQ(error, kOnPseudoFileSystem);
  for (int refusal : {kNotNamedAsBoardFile, kNotRegularFile, kOnPseudoFileSystem, kNobodyMayWrite, kLinkOfAnotherUser})
    EXPECT_NE(BoardFileRefusal(refusal), nullptr);
  EXPECT_EQ(BoardFileRefusal(ENOENT), nullptr);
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
    int result;
  } cases[] = {
      {"real/SYSSFSYSTEM.DAT", 0},
      {"real/syssfsystem.dat", 0},
      {"real/SFSYSTEM.DAT.OLD", kNotNamedAsBoardFile},
      {"real/SFSYSTEM.DA", kNotNamedAsBoardFile},
      {"real/XSFSYSTEM.DAT", kNotNamedAsBoardFile},  // a link to SFNODE.DAT
  };
  for (const auto& c : cases) {
    int error = 0;
    const long long inode = Open(c.path, "SFSYSTEM.DAT", &error);
    EXPECT_EQ(error, c.result) << c.path;
    EXPECT_EQ(inode != -1, c.result == 0) << c.path;
  }
}

TEST_F(BoardFileOpenTest, ChecksOfTheOpenFile) {
  BoardFileHandle handle = kNoBoardFile;
  ASSERT_EQ(OpenBoardFile("real/SFNODE.DAT", "SFNODE.DAT", BoardAccess::kReadAndWrite, &handle), 0);
  bool whole = false;
  ASSERT_EQ(CheckBoardFileWhole(handle, 512, &whole), 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(truncate((tree + "/real/SFNODE.DAT").c_str(), 300), 0);
  ASSERT_EQ(CheckBoardFileWhole(handle, 512, &whole), 0);
  EXPECT_FALSE(whole) << "cut short";
  ASSERT_EQ(CheckBoardFileWhole(handle, 256, &whole), 0);
  EXPECT_TRUE(whole);
  ASSERT_EQ(unlink((tree + "/real/SFNODE.DAT").c_str()), 0);
  ASSERT_EQ(CheckBoardFileWhole(handle, 256, &whole), 0);
  EXPECT_FALSE(whole) << "no name left";
  CloseBoardFile(&handle);
  EXPECT_EQ(handle, kNoBoardFile);
}

}  // namespace
