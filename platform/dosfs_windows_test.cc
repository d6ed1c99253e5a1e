// Tests of the Windows file system calls under the drives: absolute paths, network paths, the system's drives, canonical paths, the board's text in the OEM code page.
#include "platform/dosfs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/dosfs/dospath.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with what it holds when the test ends.
class Scratch {
 public:
  Scratch() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    for (unsigned n = GetTickCount();; ++n) {
      path_ = fs::path(base) / ("swtools-" + std::to_string(n));
      if (fs::create_directory(path_)) break;
    }
  }
  ~Scratch() {
    std::error_code ignored;
    fs::current_path(path_.parent_path(), ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }
  // The path as the drives compare paths: "/" between names.
  std::string Slashed(const fs::path& path) const { return path.generic_string(); }

 private:
  fs::path path_;
};

TEST(DosFsWindowsTest, AbsolutePathsStartAtADriveOrAServer) {
  // text, absolute
  const struct {
    const char* text;
    bool absolute;
  } cases[] = {
      {"D:\\dosbox\\c", true}, {"d:/dosbox/c", true}, {"C:\\", true},      {"\\\\server\\share", true},
      {"//server/share", true}, {"C:", false},         {"C:dosbox", false}, {"\\dosbox", false},
      {"/srv/c", false},       {"dosbox\\c", false},   {"", false},         {"1:\\x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAbsoluteSystemPath(c.text), c.absolute) << c.text;
}

TEST(DosFsWindowsTest, EveryDriveOfTheSystemIsADriveOfTheBoard) {
  const DWORD drives = GetLogicalDrives();
  for (int drive = 0; drive < 26; ++drive) {
    const std::string expected = drives >> drive & 1 ? std::string(1, static_cast<char>('A' + drive)) + ":/" : "";
    EXPECT_EQ(SystemDriveDirectory(drive), expected) << static_cast<char>('A' + drive);
  }
  EXPECT_EQ(SystemDriveDirectory(26), "");
}

TEST(DosFsWindowsTest, CanonicalPathsAreWhatTheDrivesCompare) {
  Scratch scratch;
  fs::create_directories(scratch.Path() / "Board" / "NODE1");
  std::ofstream(scratch.Path() / "Board" / "file.dat") << "x";
  std::string canonical;
  const std::string dotted = scratch.Slashed(scratch.Path() / "Board" / "NODE1" / ".." / "NODE1");
  ASSERT_EQ(CanonicalDirectory(dotted.c_str(), &canonical), 0);
  EXPECT_EQ(canonical, scratch.Slashed(fs::canonical(scratch.Path() / "Board" / "NODE1")));
  EXPECT_EQ(canonical.find('\\'), std::string::npos) << canonical;
  EXPECT_EQ(CanonicalDirectory(scratch.Slashed(scratch.Path() / "Board" / "file.dat").c_str(), &canonical), ENOTDIR);
  EXPECT_EQ(CanonicalDirectory(scratch.Slashed(scratch.Path() / "missing").c_str(), &canonical), ENOENT);
  std::string root;
  ASSERT_EQ(CanonicalDirectory("C:\\", &root), 0);
  EXPECT_EQ(root, "C:/");
}

TEST(DosFsWindowsTest, TheWorkingDirectoryChangesAndAMissingOneIsRefused) {
  Scratch scratch;
  fs::create_directories(scratch.Path() / "start");
  fs::create_directories(scratch.Path() / "node");
  const std::string start = scratch.Slashed(scratch.Path() / "start");
  ASSERT_EQ(ChangeWorkingDirectory(start.c_str()), 0);
  std::string working;
  ASSERT_EQ(GetWorkingDirectory(&working), 0);
  EXPECT_EQ(working, scratch.Slashed(fs::canonical(scratch.Path() / "start")));
  ASSERT_EQ(ChangeWorkingDirectory(scratch.Slashed(scratch.Path() / "node").c_str()), 0);
  ASSERT_EQ(GetWorkingDirectory(&working), 0);
  EXPECT_EQ(working, scratch.Slashed(fs::canonical(scratch.Path() / "node")));
  EXPECT_EQ(ChangeWorkingDirectory(scratch.Slashed(scratch.Path() / "missing").c_str()), ENOENT);
}

void Collect(void* context, std::string_view name) { static_cast<std::vector<std::string>*>(context)->emplace_back(name); }

TEST(DosFsWindowsTest, ListingsHoldEveryNameAndNamesExistInAnyCase) {
  Scratch scratch;
  std::ofstream(scratch.Path() / "SFNODE.DAT") << "x";
  fs::create_directories(scratch.Path() / "Sub");
  std::vector<std::string> names;
  ASSERT_EQ(ListDirectory(scratch.Slashed(scratch.Path()).c_str(), Collect, &names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "SFNODE.DAT", "Sub"}));
  EXPECT_EQ(NameExists(scratch.Slashed(scratch.Path() / "sfnode.dat").c_str()), 0);
  EXPECT_EQ(NameExists(scratch.Slashed(scratch.Path() / "missing").c_str()), ENOENT);
  EXPECT_EQ(ListDirectory(scratch.Slashed(scratch.Path() / "missing").c_str(), Collect, &names), ENOENT);
}

// "\\server\share\..." is a network path, not names under the current drive's root; the server
// and the share are taken as written.
TEST(DosFsWindowsTest, ANetworkPathStartsAtItsShare) {
  // DOS text, where it starts, the path it translates to
  const struct {
    const char* text;
    PathStart start;
    const char* path;
  } cases[] = {
      {"\\\\server\\share\\NODE1", PathStart::kNetwork, "//server/share/NODE1"},
      {"//server/share/NODE1/", PathStart::kNetwork, "//server/share/NODE1"},
      {"\\\\server\\share", PathStart::kNetwork, "//server/share"},
      {"\\NODE1", PathStart::kCurrentDriveRoot, "/NODE1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DosText text = SplitDosText(c.text);
    EXPECT_EQ(text.start, c.start);
    LinuxPath path;
    ASSERT_EQ(TranslateDosText(text, DriveView{}, &path), 0);
    EXPECT_EQ(FullPath(path), c.path);
  }
}

// The board's own bytes are read in the console's OEM code page, a double-byte character whole:
// on code page 932 the second byte of 表 (0x95 0x5C) is no separator. The rows of the code page
// the run has (wine takes it from LANG) are checked.
TEST(DosFsWindowsTest, TheBoardsTextIsReadInTheConsolesOemCodePage) {
  // code page, bytes, the name as UTF-8
  const struct {
    UINT codePage;
    const char* bytes;
    const char* name;
  } cases[] = {
      {437, "C:\\caf\x82\\", "C:\\café\\"},
      {437, "\x99\x9a", "ÖÜ"},
      {866, "\x91\xeb\xe1\xae\xaf\\", "Сысоп\\"},
      {932, "C:\\\x95\\\\", "C:\\表\\"},
      {932, "\x83\x5c\x8e\xa6", "ソ示"},
  };
  int checked = 0;
  for (const auto& c : cases) {
    if (c.codePage != GetOEMCP()) continue;
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(NameFromBoardText(c.bytes), c.name);
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no row for the OEM code page " << GetOEMCP() << " of this run";
}

}  // namespace
