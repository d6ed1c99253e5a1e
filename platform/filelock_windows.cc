// Record locks on Windows: LockFileEx without waiting, tried again after short sleeps until the bytes are free or the time is up.
#include "platform/filelock.h"

#include <windows.h>

#include "platform/winsupport.h"

namespace {

// How long to sleep between two tries: short beside the wait, long beside a try.
constexpr DWORD kRetryMilliseconds = 10;

}  // namespace

// A blocking LockFileEx cannot be given a time limit, and where the system delivers its end
// through an overlapped wait, that wait may never complete (wine); failing at once and trying
// again bounds the wait, and a break request is seen between two tries. The lock lasts as long
// as the handle: it conflicts with every other handle's lock on the same bytes, in this process
// or another, and under wine with the POSIX record locks of Linux programs.
int LockFileBytes(BoardFileHandle handle, LockKind kind, std::size_t start, std::size_t length, int waitMilliseconds,
                  void (*actOnBreak)()) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  const auto wideStart = static_cast<ULONGLONG>(start);
  const auto wideLength = static_cast<ULONGLONG>(length);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  for (bool first = true;; first = false) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(wideStart);
    at.OffsetHigh = static_cast<DWORD>(wideStart >> 32);
    if (LockFileEx(file, flags, 0, static_cast<DWORD>(wideLength), static_cast<DWORD>(wideLength >> 32), &at)) return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) return ErrnoFromWindowsError(error);
    // A break that came before the wait, or during it, ends it here.
    actOnBreak();
    if (!first && GetTickCount64() >= deadline) return kLockTimedOut;
    Sleep(kRetryMilliseconds);
  }
}
