// Record locks on Linux: F_OFD_SETLKW, ended by an interval timer or a break rather than by polling; the tools' lock on record 0 and on the far bytes.
#include "platform/filelock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/signals.h"

namespace {

// Once the time is up, or a break has come, the timer goes on firing this often, so that a signal
// that came just before the wait went to sleep in the kernel still wakes it a moment later.
constexpr suseconds_t kNudgeMicroseconds = 1000;

volatile sig_atomic_t waitTimedOut;
volatile sig_atomic_t waitBroken;
struct sigaction breakActionBefore;
struct sigaction timerActionBefore;

void ArmTimer(long microseconds) {
  itimerval timer{};
  timer.it_value.tv_sec = microseconds / 1000000;
  timer.it_value.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
  timer.it_interval.tv_usec = kNudgeMicroseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

// Hands the signal to the action that was in force before the wait.
void PassOn(const struct sigaction& before, int signal, siginfo_t* info, void* context) {
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler == SIG_DFL) {
    ::signal(signal, SIG_DFL);
    raise(signal);  // acted on as the handler returns
  } else if (before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  }
}

// The interval timer's own SIGALRM comes from the kernel; one that another program sends means
// what it always means.
void OnWaitTimer(int signal, siginfo_t* info, void* context) {
  if (info->si_code == SI_KERNEL)
    waitTimedOut = 1;
  else
    PassOn(timerActionBefore, signal, info, context);
}

// The break handler in force is told as always; the wait is then woken at once.
void OnBreakDuringWait(int signal, siginfo_t* info, void* context) {
  PassOn(breakActionBefore, signal, info, context);
  waitBroken = 1;
  ArmTimer(kNudgeMicroseconds);
}

long MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool HasHandlerFunction(const struct sigaction& action) {
  if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
  return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

// The lock on descriptor with one of the two kinds of lock commands, and the bounded wait.
LockResult LockWithWait(int descriptor, struct flock lock, int tryCommand, int waitCommand, int waitMilliseconds,
                        void (*actOnBreak)()) {
  if (fcntl(descriptor, tryCommand, &lock) == 0) return {LockOutcome::kLocked};
  if (errno != EAGAIN && errno != EACCES && errno != EINTR) return {LockOutcome::kFailed, errno};

  // Someone else holds the bytes: sleep in the kernel until they are free. The handlers of the
  // wait restart nothing, so the timer and a break interrupt the sleep; signals held while
  // nothing waited act from here on. Only a wait reads the clock and the bound.
  const long start = MonotonicMilliseconds();
  waitMilliseconds = WaitBoundMilliseconds(waitMilliseconds);
  OpenSignalsBeforeWait();
  waitTimedOut = 0;
  waitBroken = 0;
  sigaction(SIGINT, nullptr, &breakActionBefore);
  const bool wrapBreak = HasHandlerFunction(breakActionBefore);
  if (wrapBreak) {
    struct sigaction breakAction = breakActionBefore;
    breakAction.sa_sigaction = OnBreakDuringWait;
    breakAction.sa_flags = (breakAction.sa_flags | SA_SIGINFO) & ~SA_RESTART;
    sigaction(SIGINT, &breakAction, nullptr);
  }
  actOnBreak();
  struct sigaction timerAction {};
  timerAction.sa_sigaction = OnWaitTimer;
  timerAction.sa_flags = SA_SIGINFO;
  sigfillset(&timerAction.sa_mask);
  sigaction(SIGALRM, &timerAction, &timerActionBefore);
  ArmTimer(static_cast<long>(waitMilliseconds) * 1000);

  LockResult result{LockOutcome::kLocked};
  for (;;) {
    if (waitBroken) {
      result = {LockOutcome::kBroken};
      break;
    }
    if (waitTimedOut) {
      result = {LockOutcome::kTimedOut};
      break;
    }
    if (fcntl(descriptor, waitCommand, &lock) == 0) break;
    if (errno != EINTR) {
      result = {LockOutcome::kFailed, errno};
      break;
    }
  }

  // The break handler goes back first, so that no break can arm the timer once it is stopped.
  if (wrapBreak) sigaction(SIGINT, &breakActionBefore, nullptr);
  const itimerval stopped{};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  sigaction(SIGALRM, &timerActionBefore, nullptr);
  result.waitedMilliseconds = MonotonicMilliseconds() - start;
  if (result.outcome == LockOutcome::kBroken) actOnBreak();
  return result;
}

}  // namespace

LockResult LockFileBytes(HostFileHandle handle, LockKind kind, std::size_t start, std::size_t length,
                         int waitMilliseconds, void (*actOnBreak)()) {
  struct flock lock {};
  lock.l_type = kind == LockKind::kExclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  return LockWithWait(static_cast<int>(handle), lock, F_OFD_SETLK, F_OFD_SETLKW, waitMilliseconds, actOnBreak);
}

LockResult LockProcessBytes(int descriptor, std::size_t start, std::size_t length, int waitMilliseconds,
                            void (*actOnBreak)()) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  return LockWithWait(descriptor, lock, F_SETLK, F_SETLKW, waitMilliseconds, actOnBreak);
}

// The record's bytes first and the far bytes second, in every Linux tool alike, so that two of
// them never hold one each; a Windows tool takes the far bytes alone. The second wait gets what is
// left of the first's time, at least a moment, so that the two stay within the one bound.
LockResult LockHostFileRecord(HostFileHandle* handle, LockKind kind, std::size_t recordSize, int waitMilliseconds,
                           void (*actOnBreak)()) {
  const LockResult record = LockFileBytes(*handle, kind, 0, recordSize, waitMilliseconds, actOnBreak);
  if (record.outcome != LockOutcome::kLocked) return record;
  const long left = record.waitedMilliseconds == 0
                        ? waitMilliseconds
                        : std::max<long>(1, WaitBoundMilliseconds(waitMilliseconds) - record.waitedMilliseconds);
  const LockResult result =
      LockFileBytes(*handle, kind, kToolLockStart, kToolLockLength, static_cast<int>(left), actOnBreak);
  if (result.outcome != LockOutcome::kLocked) {
    struct flock unlock {};
    unlock.l_type = F_UNLCK;
    unlock.l_whence = SEEK_SET;
    unlock.l_len = static_cast<off_t>(recordSize);
    fcntl(static_cast<int>(*handle), F_OFD_SETLK, &unlock);
  }
  return result;
}
