// Record locks on host files: open-file-description locks on a byte range, with a bounded wait.
#pragma once

#include <cstddef>

#include "platform/boardfile.h"

enum class LockKind { kShared, kExclusive };

// What LockFileBytes returns besides 0 (locked) and an errno value.
inline constexpr int kLockTimedOut = -1;  // another lock still covered the bytes when the time was up
inline constexpr int kLockBroken = -2;    // a break request (Ctrl-C) ended the wait

// Locks bytes start to start + length - 1 of the open board file, for as long as its handle is
// open: closing another handle of the same file leaves the lock alone.
// The lock conflicts with other open-file-description locks and with classic POSIX record locks
// (fcntl F_SETLK, lockf) on the same bytes. Where another program holds one, the call sleeps in
// the kernel until it goes, at most waitMilliseconds. A break request (SIGINT, whose handler is
// still called) ends the wait at once; actOnBreak is then called, and also as the wait begins, once
// no break can slip past it, for a break that came earlier. It may end the process; it is never
// called while the wait's timer runs. The signals held while nothing waited act from the wait's
// start on (signals.h).
int LockFileBytes(BoardFileHandle handle, LockKind kind, std::size_t start, std::size_t length, int waitMilliseconds,
                  void (*actOnBreak)());

// The same exclusive lock and wait as a classic record lock (fcntl F_SETLK), which belongs to the
// process rather than to the handle: for a descriptor the process inherited and shares with
// others (Linux only; the terminal's lock where the tool cannot open the terminal itself).
int LockProcessBytes(int descriptor, std::size_t start, std::size_t length, int waitMilliseconds,
                     void (*actOnBreak)());
