// Linux only: every name a run resolves by its text, in one place: root's walk name by name, the kernel's for every other run.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fileerror.h"

// No other file of the tools opens, enters, lists or looks up a name that a board, a sysop or the
// system gives: they work on the descriptors found here, so that a run with root's rights has no
// second way to a file that the walk below did not judge.

// One name of a path, as long as the kernel takes one.
struct FileName {
  char text[NAME_MAX + 1] = {};
  std::size_t length = 0;
  std::string_view view() const { return {text, length}; }
};

// A path walked by root: where it led, and whether everything passed on the way was root's alone.
struct RootWalk {
  int descriptor = -1;      // O_PATH of what the last name names
  struct stat status {};    // its status (a link's own where the last link is kept)
  struct stat directory {}; // the directory that holds it
  FileName lastName;
  // Every directory passed before the one that holds it is root's and no other user may change
  // what it holds (not writable by group or others, or sticky, where none may move another's
  // entries); for a relative path the way to the working directory counts as well.
  bool pathRootsAlone = true;
  bool withRootsRights = false;  // found by root's walk (FindName), not by the kernel's lookup
};

// Whether a last name that is a symbolic link is followed, or found as the link itself.
enum class LastLink { kFollow, kKeep };

// Walks path from the working directory (or from / where it is absolute) as the kernel would,
// but refuses, as Refusal::kUnsafeTransition, a step from a directory of a user other than root
// into anything of another user ("..", a name, or a symbolic link's jump to /), and follows a
// symbolic link only where the owner of its directory made it (kLinkOfAnotherUser otherwise). A
// relative path first has the way to the working directory judged (WayToWorkingDirectory). The
// caller closes walk->descriptor.
FileError WalkAsRoot(const char* path, RootWalk* walk, LastLink last = LastLink::kFollow);

// Whether the status says only root may write there: root's, and no write bit for its group,
// whichever group that is, or for others. Where a POSIX access ACL is set the group bits are its
// mask, which bounds every named user's and group's entry, so a write granted by any entry but
// the owner's shows there.
bool WritableByRootAlone(const struct stat& status);
// Whether root may pass through it: root's, and writable by root alone or sticky.
bool PassableByRoot(const struct stat& status);

// What path names, found with the run's rights and not yet opened for anything (O_PATH): by the
// walk above where the process has root's rights, else by the kernel, which checks the links
// with the run's own rights; lastName is then the name the kernel reached through a link.
FileError FindName(const char* path, RootWalk* found, LastLink last = LastLink::kFollow);

// The found file opened for its data without looking up a name anew (through /proc/self/fd), so
// that nothing put in its place since is opened; Refusal::kProcNotMounted where /proc is missing.
// Reaches the new descriptor, -1 where the open failed.
FileResult<int> OpenFoundAgain(int found, int flags);

// The working directory changed to the directory path names; a root run notes whether the way
// to it was root's alone.
FileError ChangeDirectoryByName(const char* path);

// Whether the way a root run came to its working directory was root's alone: where it changed
// no directory yet, $PWD where it names the working directory (device and inode), else the
// physical path from /; a step of that way that the walk refuses is the refusal. Only for a run
// with root's rights.
FileError WayToWorkingDirectory(bool* rootsAlone);

// Whether the last name of the path is there (a symbolic link counts, whatever it points to).
FileError NameThere(const char* path);

// A descriptor from which the directory's names are read (getdents64); a root run's walk has
// judged every step into it before anything is listed.
FileError OpenDirectoryForListing(const char* path, int* descriptor);

// The canonical path of a directory (symbolic links resolved); ENOTDIR where it is no directory.
// A root run refuses a directory of root's on a way that others may change
// (Refusal::kWritableByOthers): the path it gives is walked again later, and would no longer
// show that way.
FileError FindDirectory(const char* path, std::string* canonical);

// A small file of the system's own (/etc/passwd), read whole; empty where it cannot be read.
std::string ReadSystemFileWhole(const char* path);
