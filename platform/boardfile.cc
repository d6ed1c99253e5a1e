// What every system's board files share: the refusals in words.
#include "platform/boardfile.h"

// Turns a refusal's number into a phrase without a capital or full stop, so that it can stand
// inside a longer message. A number that has no case gives null, which a caller must check for
// before using the result as text. The phrases are string literals: they last for the whole run
// and are not freed.
const char* BoardFileRefusal(int error) {
  // kNoSuchDrive and kNoLongerWhole are refusals without a phrase here, so they reach the null
  // return.
  switch (error) {
    case kNotNamedAsBoardFile:
      return "the file reached has another name";
    case kNotRegularFile:
      return "not a regular file";
    case kOnPseudoFileSystem:
      return "a file of the kernel's, not of a disk";
    case kNobodyMayWrite:
      return "read-only, nobody may write to it";
    case kLinkOfAnotherUser:
      return "a symbolic link that its directory's owner did not make";
    case kUnsafeTransition:
      return "a step from a directory of one user into something of another, which root does not take";
    case kAnotherUsersFile:
      return "a file of another user, which root does not write with root's rights";
    case kMoreThanOneName:
      return "a file with more than one hard link, which root does not write with root's rights";
    case kWritableByOthers:
      return "users other than root may write a directory on the way, so root does not work there with root's "
             "rights";
    case kOnFuseFat:
      return "on a fusefat mount, which writes bytes to the wrong place in files on images larger than a "
             "floppy; unmount it, stop the emulator, copy the files out of the image with mcopy, run the "
             "tool on the copies and copy back with mcopy -o (the example swtools-image does that)";
  }
  return nullptr;
}
