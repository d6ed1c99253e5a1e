// Tests of the test toolkit: scratch directories go without a trace and touch nothing outside.
#include "testing/testkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

using testkit::ScratchDirectory;

TEST(ScratchDirectory, GoesWithEverythingInItAndNothingOutside) {
  ScratchDirectory outside("keep");
  testkit::WriteFileBytes(outside.PathOf("kept"), {1, 2, 3});
  std::string path;
  {
    // The quotes, the blank and $(true) would be mangled or run if creation or removal ever passed
    // the path through a shell.
    ScratchDirectory scratch("it's \"quoted\" $(true)");
    path = scratch.Path();
    scratch.MakeDirectory("a/b/c");
    testkit::WriteFileBytes(scratch.PathOf("a/b/c/file"), {4});
    // Removal must unlink this link itself. Following it would delete "kept", which the last check
    // reads back.
    ASSERT_EQ(symlink(outside.Path().c_str(), scratch.PathOf("a/link").c_str()), 0);
    ASSERT_EQ(chmod(scratch.PathOf("a/b").c_str(), 0), 0);  // neither readable nor searchable
  }
  // symlink_status does not follow links, so even a dangling link left at the path would fail the
  // test.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_EQ(testkit::ReadFileBytes(outside.PathOf("kept")), (testkit::Bytes{1, 2, 3}));
}

TEST(ScratchDirectory, EnterAndBackAgain) {
  const std::string before = testkit::WorkingDirectory();
  {
    ScratchDirectory scratch;
    scratch.Enter();
    EXPECT_EQ(testkit::WorkingDirectory(), scratch.Path());
    // Leaving for "/" shows that the destructor returns to the directory Enter remembered,
    // wherever the test has gone since.
    ASSERT_EQ(chdir("/"), 0);
  }
  EXPECT_EQ(testkit::WorkingDirectory(), before);
}

TEST(PatternBytes, NeverASwitchValueAndNeverTheSameTwiceInARow) {
  const testkit::Bytes bytes = testkit::PatternBytes(2000, 5);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Tools store OFF as 0 and ON as 1, so a pattern starting at 2 cannot pass for a stored
    // switch.
    ASSERT_GE(bytes[i], 2) << i;
    if (i > 0) {
      ASSERT_NE(bytes[i], bytes[i - 1]) << i;
    }
  }
  EXPECT_NE(testkit::PatternBytes(300, 1), testkit::PatternBytes(300, 2));
}

}  // namespace
