// Why a call on the host's files failed: the system's errno value, or a refusal of the tools' own.
#pragma once

// What the tools refuse on their own, where the system would have gone on.
enum class Refusal : unsigned char {
  kNone,
  kNoSuchDrive,          // a drive letter that names no drive
  kNotNamedAsHostFile,  // the file reached has another name
  kNotRegularFile,       // a device, a pipe, a socket or a directory
  kOnPseudoFileSystem,   // a file of the kernel's (/proc, /sys, cgroups)
  kNobodyMayWrite,       // no write permission bit at all
  kLinkOfAnotherUser,    // a symbolic link its directory's owner did not make
  // What a root run refuses besides, where it would act with root's rights on what others control:
  kUnsafeTransition,  // from a directory of one user into another user's
  kAnotherUsersFile,  // a board file that is not root's
  kMoreThanOneName,   // a board file with more than one hard link
  kWritableByOthers,  // a directory on the way that others than root may write
  kOnFuseFat,         // on a fusefat mount, which misplaces writes
  // Another program cut the open file short, removed or replaced it.
  kNoLongerWhole,
  // /proc is not mounted, and without it a file that was checked cannot be opened for its data.
  kProcNotMounted,
};

// No failure, an errno value or a refusal; made from either, so that a call returns errno or
// Refusal::kNotRegularFile as it is, and tests true where something failed.
struct FileError {
  int errnoValue = 0;
  Refusal refusal = Refusal::kNone;

  constexpr FileError() = default;
  constexpr FileError(int error) : errnoValue(error) {}
  constexpr FileError(Refusal why) : refusal(why) {}
  // One test rather than two, so that the compiler still sees the failure's branch as the rare one.
  constexpr explicit operator bool() const { return (errnoValue | static_cast<int>(refusal)) != 0; }
  friend constexpr bool operator==(FileError, FileError) = default;
};

// What a call on a file came to, in one shape for every such call: why it failed (error: none,
// an errno value or a refusal) and what it reached (an open handle, the bytes it moved), which is
// what it got so far where it failed.
template <class Reached>
struct FileResult {
  FileError error;
  Reached reached{};
};

// The failure in words, for the line on standard error: the refusal's, or the system's for errno.
const char* FileErrorText(FileError error);
