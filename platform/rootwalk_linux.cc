// Every name a run resolves by its text: root's walk name by name, the kernel's own lookup for every other run.
#include "platform/rootwalk_linux.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/interrupted.h"

namespace {

// How many symbolic links one name may pass through, as the kernel allows.
constexpr int kLinkLimit = 40;

// "/proc/self/fd/N": the name of one of the process's open files.
struct DescriptorPath {
  char text[40] = {};
};
DescriptorPath PathOfDescriptor(int descriptor) {
  constexpr std::string_view kFolder = "/proc/self/fd/";
  DescriptorPath path;
  const std::size_t length = kFolder.copy(path.text, kFolder.size());
  std::to_chars(path.text + length, path.text + sizeof path.text - 1, descriptor);
  return path;
}

int OpenPath(int directory, const char* name, int flags, int* descriptor) {
  const int fd = RetryInterrupted([&] { return openat(directory, name, flags | O_PATH | O_CLOEXEC); });
  if (fd < 0) return errno;
  *descriptor = fd;
  return 0;
}

// A name as the kernel takes it, cut at the kernel's limit (a longer one is refused before).
void CopyFileName(std::string_view name, FileName* copy) {
  copy->length = std::min(name.size(), sizeof copy->text - 1);
  std::memcpy(copy->text, name.data(), copy->length);
  copy->text[copy->length] = '\0';
}

// The last name of a path, its trailing separators aside.
std::string_view LastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path.substr(path.rfind('/') + 1);
}

// Whether /proc is there: without it no found file can be opened again for its data.
bool ProcMounted() {
  struct statfs fileSystem;
  return statfs("/proc/self", &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

// Where the path behind a descriptor cannot be read: /proc's absence, which says what to mend,
// rather than its ENOENT.
FileError WhyDescriptorPathFailed(int error) {
  return error == ENOENT && !ProcMounted() ? FileError(Refusal::kProcNotMounted) : FileError(error);
}

// The kernel's own resolution, for a run that works with its own rights: one call where the way
// holds no link, the name the kernel reached where it does. Out of line, so that its buffer for a
// link's target does not enlarge a root run's frame, which the stack probes touch page by page.
[[gnu::noinline]] FileError FindWithOwnRights(const char* path, LastLink last, RootWalk* found) {
  const int keep = last == LastLink::kKeep ? O_NOFOLLOW : 0;
  for (const auto resolve : {RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, RESOLVE_NO_MAGICLINKS}) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC | static_cast<unsigned>(keep);
    how.resolve = resolve;
    int fd = RetryInterrupted([&] { return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how)); });
    bool followed = !(resolve & RESOLVE_NO_SYMLINKS);
    // ENOSYS, EPERM: a kernel or a sandbox without openat2, whose open follows every link.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
      fd = RetryInterrupted([&] { return open(path, O_PATH | O_CLOEXEC | keep); });
      followed = true;
    }
    if (fd < 0 && errno == ELOOP && !followed) continue;
    if (fd < 0) return errno;
    if (RetryInterrupted([&] { return fstat(fd, &found->status); }) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    CopyFileName(LastName(path), &found->lastName);
    if (followed) {
      // Through a link the name that counts is the one the kernel reached.
      char target[PATH_MAX];
      const ssize_t length = readlink(PathOfDescriptor(fd).text, target, sizeof target);
      if (length > 0) CopyFileName(LastName(std::string_view(target, static_cast<std::size_t>(length))), &found->lastName);
    }
    found->descriptor = fd;
    return 0;
  }
  return ELOOP;
}

// A step from what holds into what is reached that a user other than root could have steered:
// root's directories may lead anywhere, another user's only to that user's own.
bool UnsafeTransition(const struct stat& from, const struct stat& to) {
  return from.st_uid != 0 && from.st_uid != to.st_uid;
}

void CloseDirectory(int directory) {
  if (directory != AT_FDCWD) close(directory);
}

// The way a root run came to its working directory: judged once, at the first need, and then
// carried along by every change of directory.
struct WayToStart {
  bool judged = false;
  bool rootsAlone = true;
};
constinit WayToStart wayToStart;

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An absolute path walked by root that names the working directory (here): the way's judgement,
// or an error where the walk fails or ends elsewhere (ESTALE).
FileError JudgeAbsoluteWay(const char* path, const struct stat& here, bool* rootsAlone) {
  RootWalk walk;
  if (const FileError error = WalkAsRoot(path, &walk)) return error;
  const bool same = SameFile(walk.status, here);
  *rootsAlone = walk.pathRootsAlone && PassableByRoot(walk.directory);
  close(walk.descriptor);
  return same ? FileError() : FileError(ESTALE);
}

// The physical way from / to the working directory, climbed through ".." from the working
// directory itself, so that no path, however long, has to be written out: each directory above
// it must be passable by root, and no directory of a user other than root may hold another's.
FileError JudgePhysicalWay(bool* rootsAlone) {
  int current = -1;
  if (const int error = OpenPath(AT_FDCWD, ".", O_DIRECTORY, &current)) return error;
  struct stat currentStatus;
  FileError error;
  *rootsAlone = true;
  if (RetryInterrupted([&] { return fstat(current, &currentStatus); }) != 0) error = errno;
  while (!error) {
    int parent = -1;
    struct stat parentStatus;
    if ((error = OpenPath(current, "..", O_DIRECTORY, &parent))) break;
    if (RetryInterrupted([&] { return fstat(parent, &parentStatus); }) != 0) {
      error = errno;
      close(parent);
      break;
    }
    close(current);
    current = parent;
    if (SameFile(parentStatus, currentStatus)) break;  // the root, which is its own parent
    if (UnsafeTransition(parentStatus, currentStatus)) error = Refusal::kUnsafeTransition;
    *rootsAlone = *rootsAlone && PassableByRoot(parentStatus);
    currentStatus = parentStatus;
  }
  close(current);
  return error;
}

// $PWD is the way the shell says it came; where it names another directory, or none, the
// physical path is the only way there is.
FileError JudgeWayToStart() {
  struct stat here;
  if (RetryInterrupted([&] { return stat(".", &here); }) != 0) return errno;
  bool rootsAlone = false;
  const char* shellsWay = std::getenv("PWD");
  FileError error = ESTALE;
  if (shellsWay && shellsWay[0] == '/') {
    error = JudgeAbsoluteWay(shellsWay, here, &rootsAlone);
    // A refused step counts only where $PWD does lead here, as the kernel follows it.
    struct stat named;
    if (error.refusal != Refusal::kNone && stat(shellsWay, &named) == 0 && SameFile(named, here)) return error;
  }
  if (error && (error = JudgePhysicalWay(&rootsAlone))) {
    if (error.refusal != Refusal::kNone) return error;
    rootsAlone = false;  // a way that cannot be climbed is no way of root's alone
  }
  wayToStart = {.judged = true, .rootsAlone = rootsAlone};
  return {};
}

}  // namespace

bool WritableByRootAlone(const struct stat& status) {
  return status.st_uid == 0 && !(status.st_mode & (S_IWGRP | S_IWOTH));
}

// An entry of a sticky directory can be moved only by its owner, the directory's and root.
bool PassableByRoot(const struct stat& status) {
  return status.st_uid == 0 && (WritableByRootAlone(status) || (status.st_mode & S_ISVTX));
}

FileError WayToWorkingDirectory(bool* rootsAlone) {
  if (!wayToStart.judged)
    if (const FileError error = JudgeWayToStart()) return error;
  *rootsAlone = wayToStart.rootsAlone;
  return {};
}

FileError WalkAsRoot(const char* path, RootWalk* walk, LastLink lastLink) {
  // What is left to walk lies at the end of the buffer, so that a link's target goes in front.
  // Static, as a tool walks one path at a time: the stack frame of a buffer this size is probed
  // page by page, where static storage touches only the page that holds the path.
  static char buffer[2 * PATH_MAX];
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return ENAMETOOLONG;  // as the kernel's own walk
  walk->pathRootsAlone = true;
  // A relative path starts from the working directory itself, which only this process could
  // change: its status is enough, with no descriptor of its own; the way there counts as well.
  int directory = AT_FDCWD;
  if (path[0] == '/') {
    if (const int error = OpenPath(AT_FDCWD, "/", O_DIRECTORY, &directory)) return error;
  } else if (const FileError error = WayToWorkingDirectory(&walk->pathRootsAlone)) {
    return error;
  }
  std::memcpy(buffer + sizeof buffer - length, path, length);
  std::string_view rest(buffer + sizeof buffer - length, length);
  struct stat directoryStatus;
  if (RetryInterrupted([&] {
        return directory == AT_FDCWD ? stat(".", &directoryStatus) : fstat(directory, &directoryStatus);
      }) != 0) {
    const int error = errno;
    CloseDirectory(directory);
    return error;
  }
  int links = 0;
  FileError error;
  // A directory is left for the next one: it lies on the way, and must be root's alone for root
  // to keep its rights there.
  const auto enter = [&](int next, const struct stat& nextStatus) {
    walk->pathRootsAlone = walk->pathRootsAlone && PassableByRoot(directoryStatus);
    CloseDirectory(directory);
    directory = next;
    directoryStatus = nextStatus;
  };
  for (;;) {
    while (rest.starts_with('/')) rest.remove_prefix(1);
    const std::string_view name = rest.substr(0, rest.find('/'));
    rest.remove_prefix(name.size());
    const bool last = rest.find_first_not_of('/') == std::string_view::npos;
    if (name.empty() || (name == "." && last)) {  // the path names a directory
      int self = -1;
      if ((error = OpenPath(directory, ".", O_DIRECTORY, &self))) break;
      CopyFileName(".", &walk->lastName);
      walk->status = directoryStatus;
      walk->directory = directoryStatus;
      walk->descriptor = self;
      CloseDirectory(directory);
      return 0;
    }
    if (name == ".") continue;
    if (name.size() > NAME_MAX) {
      error = ENAMETOOLONG;
      break;
    }
    FileName nameText;
    CopyFileName(name, &nameText);
    int next = -1;
    if ((error = OpenPath(directory, nameText.text, O_NOFOLLOW, &next))) break;
    struct stat nextStatus;
    if (RetryInterrupted([&] { return fstat(next, &nextStatus); }) != 0) {
      error = errno;
      close(next);
      break;
    }
    if (UnsafeTransition(directoryStatus, nextStatus)) {
      error = Refusal::kUnsafeTransition;
      close(next);
      break;
    }
    // The kernel's rule for sticky directories, in every directory: only the directory's owner
    // chooses where a name in it leads.
    if (S_ISLNK(nextStatus.st_mode) && nextStatus.st_uid != directoryStatus.st_uid) {
      error = Refusal::kLinkOfAnotherUser;
      close(next);
      break;
    }
    if (S_ISLNK(nextStatus.st_mode) && !(last && lastLink == LastLink::kKeep)) {
      // The target is read into the room in front of what is left, then moved up against it.
      const std::size_t room = static_cast<std::size_t>(rest.data() - buffer);
      ssize_t targetLength = -1;
      errno = ENAMETOOLONG;
      if (room > 0) targetLength = readlinkat(next, "", buffer, room);
      close(next);
      if (targetLength < 0 || ++links > kLinkLimit) {
        error = targetLength < 0 ? errno : ELOOP;
        break;
      }
      // A target that fills the room leaves none for the '/' (or was cut short).
      if (static_cast<std::size_t>(targetLength) >= room) {
        error = ENAMETOOLONG;
        break;
      }
      char* const start = buffer + room - static_cast<std::size_t>(targetLength) - 1;
      std::memmove(start, buffer, static_cast<std::size_t>(targetLength));
      start[targetLength] = '/';
      rest = std::string_view(start, static_cast<std::size_t>(targetLength) + 1 + rest.size());
      if (rest.starts_with('/')) {
        int top = -1;
        struct stat topStatus;
        if ((error = OpenPath(AT_FDCWD, "/", O_DIRECTORY, &top))) break;
        if (RetryInterrupted([&] { return fstat(top, &topStatus); }) != 0) error = errno;
        // A link of another user than root that leads to / would let that user pick root's way.
        else if (UnsafeTransition(nextStatus, topStatus))
          error = Refusal::kUnsafeTransition;
        if (error) {
          close(top);
          break;
        }
        enter(top, topStatus);
      }
      continue;
    }
    if (last) {
      walk->lastName = nameText;
      walk->status = nextStatus;
      walk->directory = directoryStatus;
      walk->descriptor = next;
      CloseDirectory(directory);
      return 0;
    }
    if (!S_ISDIR(nextStatus.st_mode)) {
      close(next);
      error = ENOTDIR;
      break;
    }
    enter(next, nextStatus);
  }
  CloseDirectory(directory);
  return error;
}

FileError FindName(const char* path, RootWalk* found, LastLink last) {
  found->withRootsRights = geteuid() == 0;
  return found->withRootsRights ? WalkAsRoot(path, found, last) : FindWithOwnRights(path, last, found);
}

FileResult<int> OpenFoundAgain(int found, int flags) {
  const int fd = RetryInterrupted([&] { return open(PathOfDescriptor(found).text, flags | O_CLOEXEC); });
  if (fd < 0) return {WhyDescriptorPathFailed(errno), -1};
  return {{}, fd};
}

// A root run walks the way name by name, so that no user other than root steers it into a
// directory of root's, and notes whether the way was root's alone (see platform/rights_linux.cc).
FileError ChangeDirectoryByName(const char* path) {
  if (geteuid() != 0) return RetryInterrupted([&] { return chdir(path); }) == 0 ? 0 : errno;
  RootWalk walk;
  if (const FileError error = WalkAsRoot(path, &walk)) return error;
  int error = S_ISDIR(walk.status.st_mode) ? 0 : ENOTDIR;
  if (error == 0 && RetryInterrupted([&] { return fchdir(walk.descriptor); }) != 0) error = errno;
  close(walk.descriptor);
  if (error == 0) {
    wayToStart = {.judged = true, .rootsAlone = walk.pathRootsAlone && PassableByRoot(walk.directory)};
  }
  return error;
}

FileError NameThere(const char* path) {
  RootWalk found;
  if (const FileError error = FindName(path, &found, LastLink::kKeep)) return error;
  close(found.descriptor);
  return {};
}

FileError OpenDirectoryForListing(const char* path, int* descriptor) {
  if (geteuid() != 0) {
    const int fd = RetryInterrupted([&] { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    *descriptor = fd;
    return {};
  }
  RootWalk walk;
  if (const FileError error = WalkAsRoot(path, &walk)) return error;
  int fd = -1;
  if (!S_ISDIR(walk.status.st_mode))
    errno = ENOTDIR;
  else
    fd = RetryInterrupted([&] { return openat(walk.descriptor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  const int error = fd < 0 ? errno : 0;
  close(walk.descriptor);
  if (error) return error;
  *descriptor = fd;
  return {};
}

FileError FindDirectory(const char* path, std::string* canonical) {
  RootWalk found;
  if (const FileError error = FindName(path, &found)) return error;
  FileError error;
  char resolved[PATH_MAX];
  ssize_t length = -1;
  if (!S_ISDIR(found.status.st_mode))
    error = ENOTDIR;
  else if ((length = readlink(PathOfDescriptor(found.descriptor).text, resolved, sizeof resolved)) < 0)
    error = WhyDescriptorPathFailed(errno);
  else if (static_cast<std::size_t>(length) >= sizeof resolved || resolved[0] != '/')
    error = ENAMETOOLONG;  // cut short, or a directory no path of this process reaches
  else if (found.withRootsRights && found.status.st_uid == 0 && !(found.pathRootsAlone && PassableByRoot(found.directory)))
    error = Refusal::kWritableByOthers;
  close(found.descriptor);
  if (error) return error;
  canonical->assign(resolved, static_cast<std::size_t>(length));
  return {};
}

std::string ReadSystemFileWhole(const char* path) {
  std::string text;
  const int fd = RetryInterrupted([&] { return open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return text;
  char buffer[4096];
  for (int got; (got = RetryInterrupted([&] { return static_cast<int>(read(fd, buffer, sizeof buffer)); })) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}
