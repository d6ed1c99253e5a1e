// The Linux calls under the DOS file system: getcwd, and names found as platform/rootwalk_linux.cc finds them.
#include "platform/dosfs.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/interrupted.h"
#include "platform/rootwalk_linux.h"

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

FileError ChangeWorkingDirectory(const char* path) { return ChangeDirectoryByName(path); }

FileError NameExists(const char* path) { return NameThere(path); }

FileError ListDirectory(const char* path, NameVisitor visit, void* context) {
  int fd = -1;
  if (const FileError error = OpenDirectoryForListing(path, &fd)) return error;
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

FileError CanonicalDirectory(const char* path, std::string* canonical) { return FindDirectory(path, canonical); }
