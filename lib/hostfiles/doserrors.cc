// The one table from Linux errno values to the DOS error numbers the tools report.
#include "lib/hostfiles/doserrors.h"

#include <cerrno>

#include "platform/boardfile.h"
#include "platform/dosfs.h"
#include "platform/errnos.h"
#include "platform/filelock.h"

namespace {

// The platform's failures that are no errno value travel in the same int as errno values do:
// each must be below zero and unlike every other, so that none is read as another.
constexpr int kNonErrnoFailures[] = {
    kNoSuchDrive,        kLockTimedOut,     kLockBroken,       kLockHeldOpen,    kNotNamedAsBoardFile,
    kNotRegularFile,     kOnPseudoFileSystem, kNobodyMayWrite, kLinkOfAnotherUser, kUnsafeTransition,
    kAnotherUsersFile,   kMoreThanOneName,  kWritableByOthers, kOnFuseFat,        kNoLongerWhole};
consteval bool AllBelowZeroAndDistinct() {
  for (int a : kNonErrnoFailures) {
    if (a >= 0) return false;
    int same = 0;
    for (int b : kNonErrnoFailures) same += a == b;
    if (same != 1) return false;
  }
  return true;
}
static_assert(AllBelowZeroAndDistinct());

// errno value, DOS error number
struct ErrorMapping {
  int error;
  int dosNumber;
};
constexpr ErrorMapping kErrorTable[] = {
    {kNoSuchDrive, kDosInvalidDrive},
    {ENOENT, kDosPathNotFound},      {ENOTDIR, kDosPathNotFound},   {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},       {EACCES, kDosAccessDenied},    {EPERM, kDosAccessDenied},
    {ENOSPC, kDosShortWrite},        {EDQUOT, kDosShortWrite},      {EFBIG, kDosShortWrite},
    {EROFS, kDosWriteProtected},     {ENXIO, kDosDriveNotReady},    {ENODEV, kDosDriveNotReady},
    {ENOMEDIUM, kDosDriveNotReady},
    // what a root run refuses on SFPATH's way: the access root does not take
    {kUnsafeTransition, kDosAccessDenied}, {kLinkOfAnotherUser, kDosAccessDenied},
};

}  // namespace

int DosErrorNumber(int error, HostStep step) {
  for (const ErrorMapping& mapping : kErrorTable)
    if (mapping.error == error) return mapping.dosNumber;
  if (error == EIO) return step == HostStep::kWrite ? kDosWriteFault : step == HostStep::kRead ? kDosReadFault : kDosGeneralFailure;
  return kDosGeneralFailure;
}
