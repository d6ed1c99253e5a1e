// Linux only: the walk of a root run, one name at a time, that trusts nothing another user controls.
#pragma once

#include <limits.h>
#include <sys/stat.h>

#include <cstddef>
#include <string_view>

#include "platform/fileerror.h"

// One name of a path, as long as the kernel takes one.
struct FileName {
  char text[NAME_MAX + 1] = {};
  std::size_t length = 0;
  std::string_view view() const { return {text, length}; }
};

// A path walked by root: where it led, and whether everything passed on the way was root's alone.
struct RootWalk {
  int descriptor = -1;      // O_PATH of what the last name names
  struct stat status {};    // its status (a link's own where nofollow)
  struct stat directory {}; // the directory that holds it
  FileName lastName;
  // Every directory passed before the one that holds it is root's and no other user may change
  // what it holds (not writable by group or others, or sticky, where none may move another's
  // entries).
  bool pathRootsAlone = true;
};

// Walks path from the working directory (or from / where it is absolute) as the kernel would,
// but refuses, as Refusal::kUnsafeTransition, a step from a directory of a user other than root
// into anything of another user ("..", a name, or a symbolic link's jump to /), and follows a
// symbolic link only where the owner of its directory made it (kLinkOfAnotherUser otherwise). The
// caller closes walk->descriptor.
FileError WalkAsRoot(const char* path, RootWalk* walk);

// Whether the directory's status says only root may change what it holds.
bool WritableByRootAlone(const struct stat& status);
// Whether root may pass through it: root's, and writable by root alone or sticky.
bool PassableByRoot(const struct stat& status);

// Whether every directory on the way to the working directory, the working directory itself
// aside, is root's alone; as the last change of directory left it (true where none was made).
bool WorkingPathRootsAlone();
void NoteWorkingPathRootsAlone(bool rootsAlone, bool relative);
