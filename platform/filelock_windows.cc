// Record locks on Windows: LockFileEx without waiting, tried again after short sleeps until the bytes are free or the time is up; the tools' lock on the far bytes.
#include "platform/filelock.h"

#include <windows.h>

#include "platform/winsupport.h"

namespace {

// How long to sleep between two tries: short beside the wait, long beside a try.
constexpr DWORD kRetryMilliseconds = 10;

// Calls attempt until it finds nothing taken, sleeping between tries, at most waitMilliseconds
// (and twice at least); a break request is seen between two tries. A try that finds the bytes or
// the file taken returns kTimedOut, and the last such try's is the wait's.
template <typename Attempt>
LockResult RetryWhileTaken(int waitMilliseconds, void (*actOnBreak)(), Attempt attempt) {
  const ULONGLONG begun = GetTickCount64();
  const ULONGLONG deadline = begun + static_cast<ULONGLONG>(waitMilliseconds);
  for (bool first = true;; first = false) {
    LockResult result = attempt();
    if (!first) result.waitedMilliseconds = static_cast<long>(GetTickCount64() - begun);
    if (result.outcome != LockOutcome::kTimedOut) return result;
    // A break that came before the wait, or during it, ends it here.
    actOnBreak();
    if (!first && GetTickCount64() >= deadline) return result;
    Sleep(kRetryMilliseconds);
  }
}

LockResult LockOnce(HANDLE file, LockKind kind, std::size_t start, std::size_t length) {
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  const auto wideStart = static_cast<ULONGLONG>(start);
  const auto wideLength = static_cast<ULONGLONG>(length);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(wideStart);
  at.OffsetHigh = static_cast<DWORD>(wideStart >> 32);
  if (LockFileEx(file, flags, 0, static_cast<DWORD>(wideLength), static_cast<DWORD>(wideLength >> 32), &at))
    return {LockOutcome::kLocked};
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) return {LockOutcome::kTimedOut};
  return {LockOutcome::kFailed, ErrnoFromWindowsError(error)};
}

}  // namespace

// A blocking LockFileEx cannot be given a time limit, and where the system delivers its end
// through an overlapped wait, that wait may never complete (wine); failing at once and trying
// again bounds the wait, and a break request is seen between two tries. The lock lasts as long
// as the handle: it conflicts with every other handle's lock on the same bytes, in this process
// or another, and under wine with the POSIX record locks of Linux programs.
LockResult LockFileBytes(BoardFileHandle handle, LockKind kind, std::size_t start, std::size_t length,
                         int waitMilliseconds, void (*actOnBreak)()) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  return RetryWhileTaken(waitMilliseconds, actOnBreak, [&] { return LockOnce(file, kind, start, length); });
}

// The record's own bytes stay free: a locked byte on Windows fails every other handle's read and
// write of it, and the board's programs read record 0 all the time. An open that waits for a
// program that shares no writing and the lock after it share the one bound.
LockResult LockBoardRecord(BoardFileHandle* handle, LockKind kind, std::size_t, int waitMilliseconds,
                           void (*actOnBreak)()) {
  HANDLE file = reinterpret_cast<HANDLE>(*handle);
  const LockResult result = RetryWhileTaken(waitMilliseconds, actOnBreak, [&]() -> LockResult {
    if (BoardFileOpenWaits(file)) {
      const DWORD error = RetryHeldBoardFileOpen(&file);
      *handle = reinterpret_cast<BoardFileHandle>(file);
      if (error == ERROR_SHARING_VIOLATION) return {LockOutcome::kTimedOut};
      if (error != ERROR_SUCCESS) return {LockOutcome::kFailed, ErrnoFromWindowsError(error)};
    }
    return LockOnce(file, kind, kToolLockStart, kToolLockLength);
  });
  if (result.outcome == LockOutcome::kTimedOut && BoardFileOpenWaits(file)) return {LockOutcome::kHeldOpen};
  return result;
}
