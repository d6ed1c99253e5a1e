// Tests of board files and record locks on Windows: what is refused before any open, names as UTF-8, the transfers, the whole-file check, locks between handles, the tools' lock, a board's lock on the record and a file held open.
#include "platform/hostfile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hostfile_testhooks.h"
#include "platform/filelock.h"

namespace {

namespace fs = std::filesystem;
using enum Refusal;

class BoardFileWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    for (unsigned n = GetTickCount();; ++n) {
      folder_ = fs::path(base) / ("swboard-" + std::to_string(n));
      if (fs::create_directory(folder_)) break;
    }
    Write("SFNODE.DAT", std::string(700, '\x55'));
  }
  void TearDown() override {
    for (HostFileHandle& handle : handles_) CloseHostFile(&handle);
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored))
      SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(folder_, ignored);
  }

  // The path as the tools hold names: UTF-8.
  std::string PathOf(const std::string& name) const {
    const std::u8string path = (folder_ / fs::path(std::u8string(name.begin(), name.end()))).generic_u8string();
    return std::string(path.begin(), path.end());
  }
  fs::path Native(const std::string& name) const { return folder_ / fs::path(std::u8string(name.begin(), name.end())); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Native(name), std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Opens the board file of that name, kept for the test; returns 0 or the refusal.
  FileError Open(const std::string& name, HostFileAccess access, HostFileHandle* handle,
                 std::string_view boardName = "SFNODE.DAT") {
    const FileResult<HostFileHandle> opened = OpenHostFile(PathOf(name).c_str(), boardName, access);
    *handle = opened.reached;
    if (!opened.error) handles_.push_back(*handle);
    return opened.error;
  }

  fs::path folder_;
  std::vector<HostFileHandle> handles_;
};

void NoBreak() {}

// The tools' lock on the handle, asked to wait at most boundMs: it must end as expected and
// well within the bound; returns how long it took.
ULONGLONG TimedToolsLock(HostFileHandle* handle, LockKind kind, int boundMs, LockOutcome expected) {
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(LockHostFileRecord(handle, kind, 512, boundMs, NoBreak).outcome, expected);
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_LT(took, static_cast<ULONGLONG>(boundMs) + 2500u) << "waited past the bound";
  return took;
}

TEST_F(BoardFileWindowsTest, OnlyAnExistingRegularFileOfTheBoardsNameOpens) {
  fs::create_directory(folder_ / "SFSYSTEM.DAT");
  Write("OTHER.DAT", "x");
  Write("SYSSFSYSTEM.DAT", "x");
  Write("READONLY.DAT", "x");
  SetFileAttributesW((folder_ / "READONLY.DAT").c_str(), FILE_ATTRIBUTE_READONLY);
  // path, name the board gives it, access, what the open returns
  const struct {
    std::string path;
    const char* boardName;
    HostFileAccess access;
    FileError result;
  } cases[] = {
      {PathOf("SFNODE.DAT"), "SFNODE.DAT", HostFileAccess::kReadAndWrite, 0},
      {PathOf("sfnode.dat"), "SFNODE.DAT", HostFileAccess::kReadAndWrite, 0},
      {PathOf("SFNODE.DAT"), "sfnode.dat", HostFileAccess::kReadOnly, 0},
      {PathOf("MISSING.DAT"), "MISSING.DAT", HostFileAccess::kReadAndWrite, ENOENT},
      {PathOf("NOFOLDER/SFNODE.DAT"), "SFNODE.DAT", HostFileAccess::kReadAndWrite, ENOENT},
      {PathOf("SFSYSTEM.DAT"), "SFSYSTEM.DAT", HostFileAccess::kReadOnly, kNotRegularFile},
      {PathOf("OTHER.DAT"), "SFNODE.DAT", HostFileAccess::kReadAndWrite, kNotNamedAsHostFile},
      {PathOf("SYSSFSYSTEM.DAT"), "SFSYSTEM.DAT", HostFileAccess::kReadOnly, 0},  // a systemPath of SYS
      {PathOf("READONLY.DAT"), "READONLY.DAT", HostFileAccess::kReadAndWrite, kNobodyMayWrite},
      {PathOf("READONLY.DAT"), "READONLY.DAT", HostFileAccess::kReadOnly, 0},
      {PathOf("NUL"), "NUL", HostFileAccess::kReadAndWrite, kNotRegularFile},
      {"CON", "CON", HostFileAccess::kReadAndWrite, kNotRegularFile},
  };
  for (const auto& c : cases) {
    const FileResult<HostFileHandle> opened = OpenHostFile(c.path.c_str(), c.boardName, c.access);
    const FileError result = opened.error;
    HostFileHandle handle = opened.reached;
    EXPECT_EQ(result, c.result) << c.path;
    if (!result) CloseHostFile(&handle);
    EXPECT_EQ(handle, kNoHostFile) << c.path;
  }
  EXPECT_STREQ(FileErrorText(kNobodyMayWrite), "read-only, nobody may write to it");
  EXPECT_STREQ(FileErrorText(ENOENT), std::strerror(ENOENT)) << "an errno value in the system's words";
}

TEST_F(BoardFileWindowsTest, TransfersMoveTheirBytesAtTheirOffsetAndStopAtTheEnd) {
  HostFileHandle handle;
  ASSERT_EQ(Open("SFNODE.DAT", HostFileAccess::kReadAndWrite, &handle), 0);
  const uint8_t changed[2] = {1, 0};
  FileResult<std::size_t> moved = WriteHostFileBytes(handle, 4, changed, 2);
  ASSERT_EQ(moved.error, 0);
  EXPECT_EQ(moved.reached, 2u);
  ASSERT_EQ(FlushHostFile(handle), 0);
  uint8_t record[512];
  moved = ReadHostFileBytes(handle, 0, record, sizeof record);
  ASSERT_EQ(moved.error, 0);
  EXPECT_EQ(moved.reached, 512u);
  EXPECT_EQ(record[3], 0x55);
  EXPECT_EQ(record[4], 1);
  EXPECT_EQ(record[5], 0);
  EXPECT_EQ(record[6], 0x55);
  moved = ReadHostFileBytes(handle, 600, record, sizeof record);
  ASSERT_EQ(moved.error, 0);
  EXPECT_EQ(moved.reached, 100u) << "a read stops at the end of the file";
  std::string expected(700, '\x55');
  expected[4] = 1;
  expected[5] = 0;
  EXPECT_EQ(Read("SFNODE.DAT"), expected) << "only the changed bytes, the length kept";
}

TEST_F(BoardFileWindowsTest, TheWholeCheckSeesAFileCutShort) {
  HostFileHandle handle;
  ASSERT_EQ(Open("SFNODE.DAT", HostFileAccess::kReadAndWrite, &handle), 0);
  EXPECT_EQ(CheckHostFileWhole(handle, 512), 0);
  EXPECT_EQ(CheckHostFileWhole(handle, 701), kNoLongerWhole);
  // Another program may not rename or remove it while it is open, so nothing can take its place.
  EXPECT_FALSE(MoveFileExW((folder_ / "SFNODE.DAT").c_str(), (folder_ / "OLD.DAT").c_str(), 0));
  EXPECT_EQ(CheckFileSizeLimit(0, 512), 0);
}

TEST_F(BoardFileWindowsTest, LocksOnRecordZeroConflictAsTheirKindsSayAndTheWaitIsBounded) {
  // kind held by another handle, kind asked, bytes asked, whether the lock is granted
  const struct {
    LockKind held;
    LockKind asked;
    std::size_t start;
    bool granted;
  } cases[] = {
      {LockKind::kShared, LockKind::kShared, 0, true},
      {LockKind::kShared, LockKind::kExclusive, 0, false},
      {LockKind::kExclusive, LockKind::kShared, 0, false},
      {LockKind::kExclusive, LockKind::kExclusive, 0, false},
      {LockKind::kExclusive, LockKind::kExclusive, 512, true},  // record 1: no conflict
  };
  for (const auto& c : cases) {
    HostFileHandle holder, asker;
    const FileResult<HostFileHandle> openedHolder =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    holder = openedHolder.reached;
    ASSERT_EQ(openedHolder.error, 0);
    const FileResult<HostFileHandle> openedAsker =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    asker = openedAsker.reached;
    ASSERT_EQ(openedAsker.error, 0);
    ASSERT_EQ(LockFileBytes(holder, c.held, 0, 512, 0, NoBreak).outcome, LockOutcome::kLocked);
    const ULONGLONG start = GetTickCount64();
    const LockOutcome result = LockFileBytes(asker, c.asked, c.start, 512, 300, NoBreak).outcome;
    const ULONGLONG took = GetTickCount64() - start;
    if (c.granted) {
      EXPECT_EQ(result, LockOutcome::kLocked);
    } else {
      EXPECT_EQ(result, LockOutcome::kTimedOut);
      EXPECT_GE(took, 300u) << "gave up before the time was up";
      EXPECT_LT(took, 3000u) << "waited past the bound";
    }
    // Closing the holder's handle gives its lock free.
    CloseHostFile(&holder);
    if (!c.granted) {
      EXPECT_EQ(LockFileBytes(asker, c.asked, c.start, 512, 1000, NoBreak).outcome, LockOutcome::kLocked);
    }
    CloseHostFile(&asker);
  }
}

// A name reaches the file that bears it, letter for letter: no code page stands between, so no
// look-alike (o for ø) or question mark takes a letter's place.
TEST_F(BoardFileWindowsTest, NamesReachTheFileThatBearsThemLetterForLetter) {
  // folder, its file's first byte
  const struct {
    const char* folder;
    char first;
  } folders[] = {{"Bjørn", 'A'}, {"Bjorn", 'B'}, {"café", 'C'}, {"cafe", 'D'}, {"Сысоп", 'E'}, {"表示", 'F'}};
  for (const auto& f : folders) {
    fs::create_directory(Native(f.folder));
    Write(std::string(f.folder) + "/SFNODE.DAT", std::string(1, f.first) + std::string(511, '\x55'));
  }
  for (const auto& f : folders) {
    SCOPED_TRACE(f.folder);
    HostFileHandle handle;
    ASSERT_EQ(Open(std::string(f.folder) + "/SFNODE.DAT", HostFileAccess::kReadAndWrite, &handle), 0);
    uint8_t first = 0;
    ASSERT_EQ(ReadHostFileBytes(handle, 0, &first, 1).error, 0);
    EXPECT_EQ(first, static_cast<uint8_t>(f.first));
  }
}

// The tools exclude each other on their far byte; record 0 stays free for every other handle's
// reads and writes (on Windows a locked byte fails them; under wine, whose locks bind only those
// who ask, this part cannot fail).
TEST_F(BoardFileWindowsTest, TheToolsLockLeavesTheRecordToOtherProgramsAndExcludesTheTools) {
  HostFileHandle holder, other;
  ASSERT_EQ(Open("SFNODE.DAT", HostFileAccess::kReadAndWrite, &holder), 0);
  ASSERT_EQ(Open("SFNODE.DAT", HostFileAccess::kReadAndWrite, &other), 0);
  ASSERT_EQ(LockHostFileRecord(&holder, LockKind::kExclusive, 512, 0, NoBreak).outcome, LockOutcome::kLocked);
  uint8_t record[512];
  FileResult<std::size_t> moved = ReadHostFileBytes(other, 0, record, sizeof record);
  EXPECT_EQ(moved.error, 0);
  EXPECT_EQ(moved.reached, 512u);
  moved = WriteHostFileBytes(other, 4, record + 4, 1);
  EXPECT_EQ(moved.error, 0);
  EXPECT_EQ(moved.reached, 1u);
  EXPECT_EQ(LockFileBytes(other, LockKind::kExclusive, 0, 512, 0, NoBreak).outcome, LockOutcome::kLocked)
      << "the tools lock record 0";
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(LockHostFileRecord(&other, LockKind::kShared, 512, 300, NoBreak).outcome, LockOutcome::kTimedOut);
  EXPECT_GE(GetTickCount64() - start, 300u);
  EXPECT_EQ(Read("SFNODE.DAT"), std::string(700, '\x55'));
}

// A board program locks record 0 while it rewrites it, shared or exclusive: the tools' lock waits
// until it lets go, within the one bound, and then holds only the far byte, so that the board's
// own reads and locks of the record never fail on the tool.
TEST_F(BoardFileWindowsTest, ABoardsLockOnTheRecordIsWaitedForWithinTheBound) {
  // kind the board holds, how long (0: past the bound), what the tools' lock returns
  const struct {
    LockKind held;
    int holdMs;
    LockOutcome result;
  } cases[] = {
      {LockKind::kExclusive, 400, LockOutcome::kLocked},
      {LockKind::kShared, 400, LockOutcome::kLocked},
      {LockKind::kExclusive, 0, LockOutcome::kTimedOut},
      {LockKind::kShared, 0, LockOutcome::kTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.held == LockKind::kShared ? "shared " : "exclusive ") + std::to_string(c.holdMs));
    HostFileHandle board = kNoHostFile, tool = kNoHostFile, later = kNoHostFile;
    const FileResult<HostFileHandle> openedBoard =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    board = openedBoard.reached;
    ASSERT_EQ(openedBoard.error, 0);
    const FileResult<HostFileHandle> openedTool =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    tool = openedTool.reached;
    ASSERT_EQ(openedTool.error, 0);
    ASSERT_EQ(LockFileBytes(board, c.held, 0, 512, 0, NoBreak).outcome, LockOutcome::kLocked);
    std::thread releaser;
    if (c.holdMs > 0)
      releaser = std::thread([&] {
        Sleep(static_cast<DWORD>(c.holdMs));
        CloseHostFile(&board);
      });
    const ULONGLONG took = TimedToolsLock(&tool, LockKind::kShared, 1500, c.result);
    if (c.result == LockOutcome::kLocked) {
      EXPECT_GE(took, 300u) << "did not wait for the board";
      releaser.join();
      const FileResult<HostFileHandle> openedLater =
          OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
      later = openedLater.reached;
      ASSERT_EQ(openedLater.error, 0);
      EXPECT_EQ(LockFileBytes(later, LockKind::kExclusive, 0, 512, 0, NoBreak).outcome, LockOutcome::kLocked)
          << "the tool kept a lock on the record";
    } else {
      EXPECT_GE(took, 1500u) << "gave up before the time was up";
    }
    CloseHostFile(&later);
    CloseHostFile(&tool);
    CloseHostFile(&board);
  }
}

// On Windows a board's lock on the record fails a read or write of it at once (ERROR_LOCK_VIOLATION):
// the transfer is tried again within the bound the tools' lock began, then reported as locked out;
// a file without that wait is tried once.
TEST_F(BoardFileWindowsTest, ATransferALockRefusesIsWaitedOutWithinTheBound) {
  uint8_t record[512];
  // the transfers that fail, the bound begun, whether it is a write, the error, the least and most ms taken
  const struct {
    int failing;
    int boundMs;  // -1: no lock taken, so no wait
    bool write;
    int error;
    ULONGLONG least;
    ULONGLONG most;
  } cases[] = {
      {20, 3000, false, 0, 150, 2500},
      {20, 3000, true, 0, 150, 2500},
      {1 << 30, 400, false, kTransferLockedOut, 350, 3000},
      {1 << 30, 400, true, kTransferLockedOut, 350, 3000},
      {1, -1, false, kTransferLockedOut, 0, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.failing) + (c.write ? " write" : " read"));
    HostFileHandle tool = kNoHostFile;
    const FileResult<HostFileHandle> openedTool =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    tool = openedTool.reached;
    ASSERT_EQ(openedTool.error, 0);
    const ULONGLONG start = GetTickCount64();
    if (c.boundMs >= 0) {
      ASSERT_EQ(LockHostFileRecord(&tool, LockKind::kExclusive, 512, c.boundMs, NoBreak).outcome, LockOutcome::kLocked);
    }
    FailNextTransfersAsLocked(c.failing);
    std::memset(record, 0x55, sizeof record);
    const FileResult<std::size_t> moved =
        c.write ? WriteHostFileBytes(tool, 4, record + 4, 1) : ReadHostFileBytes(tool, 0, record, sizeof record);
    FailNextTransfersAsLocked(0);
    const ULONGLONG took = GetTickCount64() - start;
    EXPECT_EQ(moved.error, c.error);
    EXPECT_EQ(moved.reached, c.error ? 0u : c.write ? 1u : 512u);
    EXPECT_GE(took, c.least);
    EXPECT_LE(took, c.most);
    CloseHostFile(&tool);
  }
  EXPECT_EQ(Read("SFNODE.DAT"), std::string(700, '\x55'));
}

// A program that holds the file open for reading and shares no writing holds the open up as a
// lock would, within the same bound: the tool's handle asks about the file meanwhile, and becomes
// the file's handle for reading and writing once the program lets go.
TEST_F(BoardFileWindowsTest, AFileHeldOpenWithoutSharingWritingIsWaitedForWithinTheBound) {
  // how long the program holds the file (0: past the bound), what the lock returns
  const struct {
    int holdMs;
    LockOutcome result;
  } cases[] = {{0, LockOutcome::kHeldOpen}, {400, LockOutcome::kLocked}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdMs);
    HANDLE held = CreateFileW(Native("SFNODE.DAT").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::thread releaser;
    if (c.holdMs > 0)
      releaser = std::thread([&] {
        Sleep(static_cast<DWORD>(c.holdMs));
        CloseHandle(held);
      });
    HostFileHandle handle = kNoHostFile;
    const FileResult<HostFileHandle> openedHandle =
        OpenHostFile(PathOf("SFNODE.DAT").c_str(), "SFNODE.DAT", HostFileAccess::kReadAndWrite);
    handle = openedHandle.reached;
    ASSERT_EQ(openedHandle.error, 0)
        << "the open waits with the lock, not at once";
    const ULONGLONG took = TimedToolsLock(&handle, LockKind::kExclusive, 1500, c.result);
    if (c.result == LockOutcome::kLocked) {
      EXPECT_GE(took, 300u) << "did not wait for the program";
      const uint8_t on = 1;
      const FileResult<std::size_t> moved = WriteHostFileBytes(handle, 4, &on, 1);
      EXPECT_EQ(moved.error, 0);
      EXPECT_EQ(moved.reached, 1u);
      releaser.join();
    } else {
      EXPECT_GE(took, 1500u);
      CloseHandle(held);
    }
    CloseHostFile(&handle);
  }
  std::string expected(700, '\x55');
  expected[4] = 1;
  EXPECT_EQ(Read("SFNODE.DAT"), expected);
}

}  // namespace
