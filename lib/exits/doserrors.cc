// The one table from Linux errno values and the tools' refusals to the DOS error numbers the tools report.
#include "lib/exits/doserrors.h"

#include <cerrno>

#include "platform/errnos.h"

namespace {

// errno value or refusal, DOS error number
struct ErrorMapping {
  FileError error;
  int dosNumber;
};
constexpr ErrorMapping kErrorTable[] = {
    {Refusal::kNoSuchDrive, kDosInvalidDrive},
    {ENOENT, kDosPathNotFound},      {ENOTDIR, kDosPathNotFound},   {ENAMETOOLONG, kDosPathNotFound},
    {ELOOP, kDosPathNotFound},       {EACCES, kDosAccessDenied},    {EPERM, kDosAccessDenied},
    {ENOSPC, kDosShortWrite},        {EDQUOT, kDosShortWrite},      {EFBIG, kDosShortWrite},
    {EROFS, kDosWriteProtected},     {ENXIO, kDosDriveNotReady},    {ENODEV, kDosDriveNotReady},
    {ENOMEDIUM, kDosDriveNotReady},
    // what a root run refuses on SFPATH's way: the access root does not take
    {Refusal::kUnsafeTransition, kDosAccessDenied}, {Refusal::kLinkOfAnotherUser, kDosAccessDenied},
    {Refusal::kWritableByOthers, kDosAccessDenied},
};

}  // namespace

int DosErrorNumber(FileError error, HostStep step) {
  for (const ErrorMapping& mapping : kErrorTable)
    if (mapping.error == error) return mapping.dosNumber;
  if (error == EIO) return step == HostStep::kWrite ? kDosWriteFault : step == HostStep::kRead ? kDosReadFault : kDosGeneralFailure;
  return kDosGeneralFailure;
}
