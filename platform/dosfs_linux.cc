// The Linux calls under the DOS file system: getcwd, chdir (root's walked name by name), getdents64, realpath.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/interrupted.h"
#include "platform/rootwalk_linux.h"

namespace {

// open, going on after an interruption.
int OpenPath(const char* path, int flags, int* descriptor) {
  const int fd = RetryInterrupted([&] { return open(path, flags | O_CLOEXEC); });
  if (fd < 0) return errno;
  *descriptor = fd;
  return 0;
}

}  // namespace

bool IsAbsoluteSystemPath(std::string_view path) { return path.starts_with('/'); }

std::string NameFromBoardText(std::string_view text) { return std::string(text); }

std::string PathAsWritten(std::string_view path) { return std::string(path); }

std::size_t DirectoryTextLength(std::string_view text) { return text.size(); }

// Linux has no drive letters: only SWDRIVES makes them.
std::string SystemDriveDirectory(int) { return {}; }

int GetWorkingDirectory(std::string* path) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) {
    *path = buffer;
    return 0;
  }
  if (errno != ERANGE) return errno;
  // Deeper than PATH_MAX: without a buffer of ours, glibc walks up the tree itself.
  char* deep = getcwd(nullptr, 0);
  if (!deep) return errno;
  *path = deep;
  std::free(deep);
  return 0;
}

// A root run walks the way name by name, so that no user other than root steers it into a
// directory of root's, and notes whether the way was root's alone (see platform/rights_linux.cc).
FileError ChangeWorkingDirectory(const char* path) {
  if (geteuid() != 0) return RetryInterrupted([&] { return chdir(path); }) == 0 ? 0 : errno;
  RootWalk walk;
  if (const FileError error = WalkAsRoot(path, &walk)) return error;
  int error = S_ISDIR(walk.status.st_mode) ? 0 : ENOTDIR;
  if (error == 0 && RetryInterrupted([&] { return fchdir(walk.descriptor); }) != 0) error = errno;
  close(walk.descriptor);
  if (error == 0) NoteWorkingPathRootsAlone(walk.pathRootsAlone && PassableByRoot(walk.directory), path[0] != '/');
  return error;
}

int NameExists(const char* path) {
  int fd = -1;
  if (const int error = OpenPath(path, O_PATH | O_NOFOLLOW, &fd)) return error;
  close(fd);
  return 0;
}

int ListDirectory(const char* path, NameVisitor visit, void* context) {
  int fd = -1;
  if (const int error = OpenPath(path, O_RDONLY | O_DIRECTORY, &fd)) return error;
  // getdents64 rather than opendir: a buffer on the stack instead of one on the heap per listing.
  alignas(dirent64) char buffer[8192];
  int error = 0;
  for (;;) {
    // A buffer's worth at the most, which an int holds.
    const int filled = RetryInterrupted([&] { return static_cast<int>(getdents64(fd, buffer, sizeof buffer)); });
    if (filled < 0) error = errno;
    if (filled <= 0) break;
    for (int at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      visit(context, entry->d_name);
    }
  }
  close(fd);
  return error;
}

int CanonicalDirectory(const char* path, std::string* canonical) {
  char resolved[PATH_MAX];
  if (!realpath(path, resolved)) return errno;
  int fd = -1;
  if (const int error = OpenPath(resolved, O_PATH | O_DIRECTORY, &fd)) return error;
  close(fd);
  *canonical = resolved;
  return 0;
}
