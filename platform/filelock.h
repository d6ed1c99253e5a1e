// Record locks on host files: the tools' own lock on a board file, and locks on a byte range, with a bounded wait.
#pragma once

#include <cstddef>

#include "platform/hostfile.h"

enum class LockKind { kShared, kExclusive };

// How a lock request ended: locked; another lock still covered the bytes when the time was up; a
// break request (Ctrl-C) ended the wait; a program that shares no writing held the file open when
// the time was up; or the system refused the lock, with its errno value.
enum class LockOutcome { kLocked, kTimedOut, kBroken, kHeldOpen, kFailed };
struct LockResult {
  LockOutcome outcome;
  int errnoValue = 0;         // where kFailed
  long waitedMilliseconds = 0;  // how long the call waited for another's lock to go (0: none held)
};

// The bytes on which the tools exclude each other: far past the end of any board file, where no
// program reads or writes, since Windows makes a locked byte unreadable to every other program.
// Every system's tools take them, so that a Linux tool and a Windows tool under wine meet there.
inline constexpr std::size_t kToolLockStart = std::size_t{1} << 30;
inline constexpr std::size_t kToolLockLength = 1;

// The bound a wait for a lock keeps: bound, or a shorter one that SWTOOLS_TEST_LOCK_BOUND_MS gives
// in milliseconds, so that the tests of a lock held past the bound need not wait out the whole of
// it. It is for the tests alone; a value that is not a number from 1 to below bound is ignored, so
// it can never make a tool wait longer. Read only once a wait begins.
int WaitBoundMilliseconds(int bound);

// The tools' lock on the open board file, for the record of recordSize bytes at its start, held
// as long as the handle: the bytes above and, on Linux, also the record's own bytes, which Linux
// programs lock (Linux locks bind only those who ask). On Windows an open that a program sharing
// no writing held up (OpenHostFile left a handle that asks about the file alone) is made here,
// and *handle becomes the file's handle for reading and writing. The whole wait, for the open and
// the locks, takes at most waitMilliseconds; breaks act as for LockFileBytes.
LockResult LockHostFileRecord(HostFileHandle* handle, LockKind kind, std::size_t recordSize, int waitMilliseconds,
                           void (*actOnBreak)());

// Locks bytes start to start + length - 1 of the open board file, for as long as its handle is
// open: closing another handle of the same file leaves the lock alone.
// The lock conflicts with other open-file-description locks and with classic POSIX record locks
// (fcntl F_SETLK, lockf) on the same bytes. Where another program holds one, the call sleeps in
// the kernel until it goes, at most waitMilliseconds. A break request (SIGINT, whose handler is
// still called) ends the wait at once; actOnBreak is then called, and also as the wait begins, once
// no break can slip past it, for a break that came earlier. It may end the process; it is never
// called while the wait's timer runs. The signals held while nothing waited act from the wait's
// start on (signals.h).
LockResult LockFileBytes(HostFileHandle handle, LockKind kind, std::size_t start, std::size_t length,
                         int waitMilliseconds, void (*actOnBreak)());

// The same exclusive lock and wait as a classic record lock (fcntl F_SETLK), which belongs to the
// process rather than to the handle: for a descriptor the process inherited and shares with
// others (Linux only; the terminal's lock where the tool cannot open the terminal itself).
LockResult LockProcessBytes(int descriptor, std::size_t start, std::size_t length, int waitMilliseconds,
                            void (*actOnBreak)());
