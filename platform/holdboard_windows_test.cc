// A Windows program for the end-to-end tests under wine: holds a board file as another Windows program would, for a while.
//
// holdboard lock PATH MILLISECONDS        the tools' own lock, as a Windows tool holds it
// holdboard deny-write PATH MILLISECONDS  the file open for reading, shared for reading only
// holdboard record-exclusive PATH MILLISECONDS, record-shared PATH MILLISECONDS
//                                         record 0 (bytes 0-511) locked, as a board locks it while
//                                         it rewrites the record
// It writes "held" on standard output once it holds the file, and lets go when the time is up.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hostfile.h"
#include "platform/filelock.h"

namespace {

void NoBreak() {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: holdboard lock|deny-write|record-exclusive|record-shared PATH MILLISECONDS\n", stderr);
    return 2;
  }
  const char* path = argv[2];
  const DWORD holdMs = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
  HostFileHandle board = kNoHostFile;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (std::strcmp(argv[1], "lock") == 0) {
    const char* name = std::strrchr(path, '\\') ? std::strrchr(path, '\\') + 1 : path;
    const FileResult<HostFileHandle> opened = OpenHostFile(path, name, HostFileAccess::kReadAndWrite);
    board = opened.reached;
    if (opened.error ||
        LockHostFileRecord(&board, LockKind::kExclusive, 512, 0, NoBreak).outcome != LockOutcome::kLocked) {
      std::fputs("holdboard: cannot lock the file\n", stderr);
      return 1;
    }
  } else if (std::strcmp(argv[1], "deny-write") == 0 || std::strncmp(argv[1], "record-", 7) == 0) {
    const bool record = std::strncmp(argv[1], "record-", 7) == 0;
    const int size = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
    wchar_t* wide = new wchar_t[static_cast<std::size_t>(size)];
    MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, size);
    held = CreateFileW(wide, record ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                       record ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    delete[] wide;
    if (held == INVALID_HANDLE_VALUE) {
      std::fputs("holdboard: cannot open the file\n", stderr);
      return 1;
    }
    OVERLAPPED at{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (std::strcmp(argv[1], "record-exclusive") == 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (record && !LockFileEx(held, flags, 0, 512, 0, &at)) {
      std::fputs("holdboard: cannot lock record 0\n", stderr);
      return 1;
    }
  } else {
    return 2;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(holdMs);
  CloseHostFile(&board);
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
