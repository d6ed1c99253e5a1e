// DOS error numbers, and the one table that turns a Linux errno or a refusal into them.
#pragma once

#include "platform/fileerror.h"

inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosInvalidDrive = 15;
// Another program replaced the file, or cut it shorter than one record, between the read and the
// rewrite; nothing is written.
inline constexpr int kDosSharingViolation = 32;
// Another program held record 0 locked for longer than the tools wait.
inline constexpr int kDosLockViolation = 33;
inline constexpr int kDosShortRead = 100;
inline constexpr int kDosShortWrite = 101;
inline constexpr int kDosWriteProtected = 150;
inline constexpr int kDosDriveNotReady = 152;
inline constexpr int kDosWriteFault = 160;
inline constexpr int kDosReadFault = 161;
inline constexpr int kDosGeneralFailure = 162;

// What the failing step was doing, for the errors whose number depends on it (EIO).
enum class HostStep { kRead, kWrite, kOther };

// The DOS number of a failure the platform reported; never errno itself.
int DosErrorNumber(FileError error, HostStep step);
