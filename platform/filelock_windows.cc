// Record locks on Windows: LockFileEx without waiting, tried again after short sleeps until the bytes are free or the time is up; the tools' lock on the far bytes, and a look for a board's lock on the record.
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
  ULONGLONG deadline = begun;
  for (bool first = true;; first = false) {
    LockResult result = attempt();
    if (!first) result.waitedMilliseconds = static_cast<long>(GetTickCount64() - begun);
    if (result.outcome != LockOutcome::kTimedOut) return result;
    // The bound is looked up only once there is something to wait for (the tests may shorten it).
    if (first) deadline = begun + static_cast<ULONGLONG>(WaitBoundMilliseconds(waitMilliseconds));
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

// Whether another program holds a lock on any of the record's bytes, as a board does while it
// rewrites the record: an exclusive lock of them all conflicts with every other lock, shared or
// exclusive, and is let go at once, so that no read of the board's waits on it for long.
LockResult ProbeRecordBytes(HANDLE file, std::size_t recordSize) {
  const LockResult probe = LockOnce(file, LockKind::kExclusive, 0, recordSize);
  if (probe.outcome == LockOutcome::kLocked) {
    OVERLAPPED at{};
    UnlockFileEx(file, 0, static_cast<DWORD>(recordSize), 0, &at);
  }
  return probe;
}

}  // namespace

// A blocking LockFileEx cannot be given a time limit, and where the system delivers its end
// through an overlapped wait, that wait may never complete (wine); failing at once and trying
// again bounds the wait, and a break request is seen between two tries. The lock lasts as long
// as the handle: it conflicts with every other handle's lock on the same bytes, in this process
// or another, and under wine with the POSIX record locks of Linux programs.
LockResult LockFileBytes(HostFileHandle handle, LockKind kind, std::size_t start, std::size_t length,
                         int waitMilliseconds, void (*actOnBreak)()) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  return RetryWhileTaken(waitMilliseconds, actOnBreak, [&] { return LockOnce(file, kind, start, length); });
}

// The record's own bytes stay free while the tool works: a locked byte on Windows fails every
// other handle's read and write of it, and the board's programs read record 0 all the time. The
// tools' far byte is taken first, then the record is looked at until no other program holds it
// locked; an open that waits for a program that shares no writing, the far byte and the record
// share the one bound, and the transfers on the handle wait out a board's lock within it too.
LockResult LockHostFileRecord(HostFileHandle* handle, LockKind kind, std::size_t recordSize, int waitMilliseconds,
                           void (*actOnBreak)()) {
  HANDLE file = reinterpret_cast<HANDLE>(*handle);
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(waitMilliseconds);
  bool toolsLockHeld = false;
  const LockResult result = RetryWhileTaken(waitMilliseconds, actOnBreak, [&]() -> LockResult {
    if (HostFileOpenWaits(file)) {
      const DWORD error = RetryHeldHostFileOpen(&file);
      *handle = reinterpret_cast<HostFileHandle>(file);
      if (error == ERROR_SHARING_VIOLATION) return {LockOutcome::kTimedOut};
      if (error != ERROR_SUCCESS) return {LockOutcome::kFailed, ErrnoFromWindowsError(error)};
    }
    if (!toolsLockHeld) {
      const LockResult toolsLock = LockOnce(file, kind, kToolLockStart, kToolLockLength);
      if (toolsLock.outcome != LockOutcome::kLocked) return toolsLock;
      toolsLockHeld = true;
    }
    return ProbeRecordBytes(file, recordSize);
  });
  if (result.outcome == LockOutcome::kTimedOut && HostFileOpenWaits(file)) return {LockOutcome::kHeldOpen};
  if (result.outcome == LockOutcome::kLocked) SetHostFileWait(file, deadline, actOnBreak);
  return result;
}
