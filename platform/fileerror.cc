// What every system shares of the host files' failures: the refusals in words.
#include "platform/fileerror.h"

#include <cstring>

// Turns a failure into a phrase by looking at the refusal first; the errno value counts only where
// the refusal is kNone. The caller owns nothing: refusals come back as string literals, which last
// as long as the program, while errno texts sit in storage of the C library.
const char* FileErrorText(FileError error) {
  // There is no default label, so a compiler that warns of unhandled enumerators can point out a
  // new Refusal without words here.
  switch (error.refusal) {
    case Refusal::kNone:
      // FileError(ENOENT) leaves refusal at kNone and so lands here. A later strerror call may
      // overwrite the text, so use or copy it first.
      return std::strerror(error.errnoValue);
    case Refusal::kNoSuchDrive:
      return "no such drive";
    case Refusal::kNotNamedAsHostFile:
      return "the file reached has another name";
    case Refusal::kNotRegularFile:
      return "not a regular file";
    case Refusal::kOnPseudoFileSystem:
      return "a file of the kernel's, not of a disk";
    case Refusal::kNobodyMayWrite:
      return "read-only, nobody may write to it";
    case Refusal::kLinkOfAnotherUser:
      return "a symbolic link that its directory's owner did not make";
    case Refusal::kUnsafeTransition:
      return "a step from a directory of one user into something of another, which root does not take";
    case Refusal::kAnotherUsersFile:
      return "a file of another user, which root does not open with root's rights";
    case Refusal::kMoreThanOneName:
      return "a file with more than one hard link, which root does not open with root's rights";
    case Refusal::kWritableByOthers:
      return "users other than root may write a directory on the way (a write bit of any group or of others, or "
             "an ACL entry), so root does not work there with root's rights";
    case Refusal::kOnFuseFat:
      return "on a fusefat mount, which writes bytes to the wrong place in files on images larger than a "
             "floppy; unmount it, stop the emulator, copy the files out of the image with mcopy, run the "
             "tool on the copies and copy back with mcopy -o (the example swtools-image does that)";
    case Refusal::kNoLongerWhole:
      return "replaced, removed or cut short by another program";
    case Refusal::kProcNotMounted:
      return "/proc is not mounted, and the tools open a file they have checked through /proc/self/fd: mount it "
             "(mount -t proc proc /proc)";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "";
}
