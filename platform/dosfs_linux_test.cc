// Tests of the Linux calls under the DOS file system: directories deeper than PATH_MAX, listings.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "testing/testkit.h"

namespace {

// A scratch directory for one test, entered; the working directory comes back when it goes.
class LinuxCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch.Enter();
    tree = scratch.Path();
  }
  // Goes down a chain of directories, name by name, until the path is longer than PATH_MAX.
  std::string EnterDeepChain() { return testkit::EnterDirectoryDeeperThanPathMax(scratch, 200); }

  testkit::ScratchDirectory scratch{"dosfs-calls"};
  std::string tree;
};

TEST_F(LinuxCallsTest, WorkingDirectoryDeeperThanPathMaxIsRead) {
  const std::string deep = EnterDeepChain();
  std::string path;
  ASSERT_EQ(GetWorkingDirectory(&path), 0);
  EXPECT_EQ(path, deep);
  EXPECT_EQ(ChangeWorkingDirectory(deep.c_str()), ENAMETOOLONG) << "Linux names no such path in one call";
}


TEST_F(LinuxCallsTest, NamesListingsAndCanonicalDirectories) {
  ASSERT_EQ(mkdir((tree + "/Dir").c_str(), 0755), 0);
  const int fd = open((tree + "/file").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(symlink("nowhere", (tree + "/dangling").c_str()), 0);
  ASSERT_EQ(symlink("Dir", (tree + "/link").c_str()), 0);

  // path under the tree, NameExists, CanonicalDirectory and the canonical path it gives
  const struct {
    const char* path;
    int exists;
    int canonical;
    const char* canonicalPath;
  } cases[] = {
      {"/Dir", 0, 0, "/Dir"},
      {"/link", 0, 0, "/Dir"},
      {"/link/../link/.", 0, 0, "/Dir"},
      {"/dangling", 0, ENOENT, ""},
      {"/file", 0, ENOTDIR, ""},
      {"/missing", ENOENT, ENOENT, ""},
      {"/file/x", ENOTDIR, ENOTDIR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(NameExists((tree + c.path).c_str()), c.exists);
    std::string canonical;
    EXPECT_EQ(CanonicalDirectory((tree + c.path).c_str(), &canonical), c.canonical);
    if (c.canonical == 0) {
      EXPECT_EQ(canonical, tree + c.canonicalPath);
    }
  }

  std::vector<std::string> names;
  const NameVisitor collect = [](void* context, std::string_view name) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
  };
  ASSERT_EQ(ListDirectory(tree.c_str(), collect, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "Dir", "dangling", "file", "link"}));
  EXPECT_EQ(ListDirectory((tree + "/file").c_str(), collect, &names), ENOTDIR);

}

// With root's rights a name is looked up, listed or entered only after every step to it was
// judged: another user's link to a directory of root's is refused before anything behind it is
// looked at, so no answer tells what that directory holds.
TEST_F(LinuxCallsTest, RootLooksBehindNoOtherUsersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the refusals are a root run's";
  const uid_t owner = testkit::PickFreeId();
  ASSERT_EQ(mkdir((tree + "/secret").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/secret/inside").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/bbs").c_str(), 0755), 0);
  ASSERT_EQ(chown((tree + "/bbs").c_str(), owner, owner), 0);
  ASSERT_EQ(symlink((tree + "/secret").c_str(), (tree + "/bbs/Board").c_str()), 0);
  ASSERT_EQ(lchown((tree + "/bbs/Board").c_str(), owner, owner), 0);
  const FileError refused = Refusal::kUnsafeTransition;
  std::vector<std::string> names;
  const NameVisitor collect = [](void* context, std::string_view name) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(name);
  };
  EXPECT_EQ(ListDirectory((tree + "/bbs/Board").c_str(), collect, &names), refused);
  EXPECT_EQ(names, std::vector<std::string>{}) << "listed behind the link";
  for (const char* behind : {"/bbs/Board/inside", "/bbs/Board/missing"})
    EXPECT_EQ(NameExists((tree + behind).c_str()), refused) << behind;
  std::string canonical;
  EXPECT_EQ(CanonicalDirectory((tree + "/bbs/Board").c_str(), &canonical), refused);
  EXPECT_EQ(ChangeWorkingDirectory((tree + "/bbs/Board").c_str()), refused);
  // The link itself is the owner's to have, and is there.
  EXPECT_EQ(NameExists((tree + "/bbs/Board").c_str()), FileError());
}

}  // namespace
