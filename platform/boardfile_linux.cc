// Board files on Linux: root's walk name by name, the kernel's for every other run, checked through O_PATH, opened once through /proc/self/fd.
#include "platform/boardfile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/interrupted.h"
#include "platform/rootwalk_linux.h"

namespace {

// The kernel's own file systems: their "files" are controls of the running system (a process's
// memory, cgroup limits, tracing switches), never a board's record, whatever they are named.
// Columns: the f_type fstatfs reports.
constexpr unsigned long kPseudoFileSystems[] = {
    PROC_SUPER_MAGIC,    SYSFS_MAGIC,         CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEBUGFS_MAGIC,
    TRACEFS_MAGIC,       SECURITYFS_MAGIC,    SELINUX_MAGIC,      SMACK_MAGIC,         BPF_FS_MAGIC,
    PSTOREFS_MAGIC,      EFIVARFS_MAGIC,      DEVPTS_SUPER_MAGIC, BINFMTFS_MAGIC,      NSFS_MAGIC,
    ANON_INODE_FS_MAGIC, HUGETLBFS_MAGIC,     0x62656570 /* configfs */, 0x19800202 /* mqueue */,
    0x65735543 /* fusectl */, 0x7655821 /* resctrl */,
};

// How many symbolic links one name may pass through, as the kernel allows.
constexpr int kLinkLimit = 40;

// "/proc/self/fd/N" or "/proc/self/fdinfo/N": the name of one of the process's open files.
struct DescriptorPath {
  char text[40] = {};
};
DescriptorPath PathOfDescriptor(std::string_view folder, int descriptor) {
  DescriptorPath path;
  const std::size_t length = folder.copy(path.text, sizeof path.text - 12);
  std::to_chars(path.text + length, path.text + sizeof path.text - 1, descriptor);
  return path;
}

// The type of the mount that holds the open file ("fuse.fusefat"), from the kernel's own tables;
// empty where they cannot be read.
std::string MountTypeOf(int descriptor) {
  const DescriptorPath path = PathOfDescriptor("/proc/self/fdinfo/", descriptor);
  std::string mountId;
  char* line = nullptr;
  std::size_t capacity = 0;
  if (std::FILE* info = std::fopen(path.text, "re")) {
    while (mountId.empty() && getline(&line, &capacity, info) > 0)
      if (std::string_view(line).starts_with("mnt_id:"))
        mountId = std::to_string(std::strtol(line + 7, nullptr, 10));
    std::fclose(info);
  }
  std::string type;
  std::FILE* mounts = mountId.empty() ? nullptr : std::fopen("/proc/self/mountinfo", "re");
  while (mounts && type.empty() && getline(&line, &capacity, mounts) > 0) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE OPTIONS
    const std::string_view fields(line);
    const std::size_t dash = fields.find(" - ");
    if (!fields.starts_with(mountId + " ") || dash == std::string_view::npos) continue;
    const std::string_view rest = fields.substr(dash + 3);
    type = rest.substr(0, rest.find(' '));
  }
  if (mounts) std::fclose(mounts);
  std::free(line);
  return type;
}

// fusefat puts a write made after a read on the same handle at the file's size minus the offset
// wherever a cluster is larger than the file, which is every image larger than a floppy.
bool OnFuseFat(int descriptor) {
  const std::string type = MountTypeOf(descriptor);
  return type == "fuse.fusefat" || type == "fuseblk.fusefat";
}

// Whether the file lies on one of the kernel's own file systems; *error gets an errno value of the
// check, or Refusal::kOnFuseFat for a file system that misplaces writes.
bool OnPseudoFileSystem(int descriptor, FileError* error) {
  struct statfs fileSystem;
  if (RetryInterrupted([&] { return fstatfs(descriptor, &fileSystem); }) != 0) {
    *error = errno;
    return false;
  }
  for (unsigned long type : kPseudoFileSystems)
    if (static_cast<unsigned long>(fileSystem.f_type) == type) return true;
  if (fileSystem.f_type == FUSE_SUPER_MAGIC && OnFuseFat(descriptor)) *error = Refusal::kOnFuseFat;
  return false;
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

// The kernel's own resolution, for a run that works with its own rights: one call where the way
// holds no link, the name the kernel reached where it does. Out of line, so that its buffer for a
// link's target does not enlarge a root run's frame, which the stack probes touch page by page.
[[gnu::noinline]] int FindWithOwnRights(const char* path, int* found, FileName* lastName, struct stat* status) {
  for (const auto resolve : {RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS, RESOLVE_NO_MAGICLINKS}) {
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = resolve;
    int fd = RetryInterrupted([&] { return static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how)); });
    bool followed = !(resolve & RESOLVE_NO_SYMLINKS);
    // ENOSYS, EPERM: a kernel or a sandbox without openat2, whose open follows every link.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) {
      fd = RetryInterrupted([&] { return open(path, O_PATH | O_CLOEXEC); });
      followed = true;
    }
    if (fd < 0 && errno == ELOOP && !followed) continue;
    if (fd < 0) return errno;
    if (RetryInterrupted([&] { return fstat(fd, status); }) != 0) {
      const int error = errno;
      close(fd);
      return error;
    }
    CopyFileName(LastName(path), lastName);
    if (followed) {
      // Through a link the name that counts is the one the kernel reached.
      char target[PATH_MAX];
      const ssize_t length = readlink(PathOfDescriptor("/proc/self/fd/", fd).text, target, sizeof target);
      if (length > 0) CopyFileName(LastName(std::string_view(target, static_cast<std::size_t>(length))), lastName);
    }
    *found = fd;
    return 0;
  }
  return ELOOP;
}

// A run with root's rights: the file must lie in a directory of root's alone, on a way of root's
// alone, be root's and have one name, so that no other user chose it or can change it.
FileError FindWithRootsRights(const char* path, int* found, FileName* lastName, struct stat* status) {
  RootWalk walk;
  if (const FileError error = WalkAsRoot(path, &walk)) return error;
  FileError error;
  if (!walk.pathRootsAlone || !WritableByRootAlone(walk.directory))
    error = Refusal::kWritableByOthers;
  else if (S_ISREG(walk.status.st_mode) && walk.status.st_uid != 0)
    error = Refusal::kAnotherUsersFile;
  else if (S_ISREG(walk.status.st_mode) && walk.status.st_nlink > 1)
    error = Refusal::kMoreThanOneName;
  if (error) {
    close(walk.descriptor);
    return error;
  }
  *found = walk.descriptor;
  *lastName = walk.lastName;
  *status = walk.status;
  return 0;
}

}  // namespace

bool WritableByRootAlone(const struct stat& status) {
  if (status.st_uid != 0) return false;
  const bool groupMayWrite = (status.st_mode & S_IWGRP) && status.st_gid != 0;
  return !groupMayWrite && !(status.st_mode & S_IWOTH);
}

// An entry of a sticky directory can be moved only by its owner, the directory's and root.
bool PassableByRoot(const struct stat& status) {
  return status.st_uid == 0 && (WritableByRootAlone(status) || (status.st_mode & S_ISVTX));
}

namespace {

// A step from what holds into what is reached that a user other than root could have steered:
// root's directories may lead anywhere, another user's only to that user's own.
bool UnsafeTransition(const struct stat& from, const struct stat& to) {
  return from.st_uid != 0 && from.st_uid != to.st_uid;
}

bool workingPathRootsAlone = true;

}  // namespace

bool WorkingPathRootsAlone() { return workingPathRootsAlone; }

void NoteWorkingPathRootsAlone(bool rootsAlone, bool relative) {
  workingPathRootsAlone = rootsAlone && (!relative || workingPathRootsAlone);
}

namespace {

void CloseDirectory(int directory) {
  if (directory != AT_FDCWD) close(directory);
}

}  // namespace

FileError WalkAsRoot(const char* path, RootWalk* walk) {
  // What is left to walk lies at the end of the buffer, so that a link's target goes in front.
  // Static, as a tool walks one path at a time: the stack frame of a buffer this size is probed
  // page by page, where static storage touches only the page that holds the path.
  static char buffer[2 * PATH_MAX];
  const std::size_t length = std::strlen(path);
  if (length >= PATH_MAX) return ENAMETOOLONG;  // as the kernel's own walk
  std::memcpy(buffer + sizeof buffer - length, path, length);
  std::string_view rest(buffer + sizeof buffer - length, length);
  // A relative path starts from the working directory itself, which only this process could
  // change: its status is enough, with no descriptor of its own.
  int directory = AT_FDCWD;
  if (rest.starts_with('/')) {
    if (const int error = OpenPath(AT_FDCWD, "/", O_DIRECTORY, &directory)) return error;
  }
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
  walk->pathRootsAlone = true;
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
    if (S_ISLNK(nextStatus.st_mode)) {
      // The target is read into the room in front of what is left, then moved up against it.
      const std::size_t room = static_cast<std::size_t>(rest.data() - buffer);
      ssize_t targetLength = -1;
      errno = ENAMETOOLONG;
      if (room > 0) targetLength = readlinkat(next, "", buffer, room);
      close(next);
      // The kernel's rule for sticky directories, in every directory: only the directory's owner
      // chooses where a name in it leads.
      if (nextStatus.st_uid != directoryStatus.st_uid) {
        error = Refusal::kLinkOfAnotherUser;
        break;
      }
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

FileError OpenBoardFile(const char* path, std::string_view boardName, BoardAccess access, BoardFileHandle* handle) {
  int found = -1;
  FileName lastName;
  struct stat status;
  const FileError sought = geteuid() == 0 ? FindWithRootsRights(path, &found, &lastName, &status)
                                          : FindWithOwnRights(path, &found, &lastName, &status);
  if (sought) return sought;
  FileError error;
  if (!S_ISREG(status.st_mode))
    error = Refusal::kNotRegularFile;
  else if (OnPseudoFileSystem(found, &error))
    error = Refusal::kOnPseudoFileSystem;
  else if (!error && !EndsWithIgnoringCase(lastName.view(), boardName))
    error = Refusal::kNotNamedAsBoardFile;
  else if (!error && access == BoardAccess::kReadAndWrite && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    error = Refusal::kNobodyMayWrite;
  if (!error) {
    // The very file that was checked, opened again for its data: no name is looked up anew, so
    // nothing put in its place meanwhile is opened.
    const DescriptorPath reopen = PathOfDescriptor("/proc/self/fd/", found);
    const int flags = (access == BoardAccess::kReadAndWrite ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC;
    const int fd = RetryInterrupted([&] { return open(reopen.text, flags); });
    if (fd < 0)
      error = errno;
    else
      *handle = fd;
  }
  close(found);
  return error;
}

namespace {

// One transfer at a place in the file, going on after partial transfers and interruptions; a
// transfer of nothing (the end of the file, a full disk) ends it short.
template <typename Call>
BoardTransfer Transfer(std::size_t count, Call call) {
  BoardTransfer transfer{0, 0};
  while (transfer.done < count) {
    const ssize_t moved = call(transfer.done);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return {errno, transfer.done};
    if (moved == 0) break;
    transfer.done += static_cast<std::size_t>(moved);
  }
  return transfer;
}

}  // namespace

BoardTransfer ReadBoardBytes(BoardFileHandle handle, std::size_t offset, uint8_t* bytes, std::size_t count) {
  return Transfer(count, [&](std::size_t at) {
    return pread(static_cast<int>(handle), bytes + at, count - at, static_cast<off_t>(offset + at));
  });
}

BoardTransfer WriteBoardBytes(BoardFileHandle handle, std::size_t offset, const uint8_t* bytes, std::size_t count) {
  return Transfer(count, [&](std::size_t at) {
    return pwrite(static_cast<int>(handle), bytes + at, count - at, static_cast<off_t>(offset + at));
  });
}

int FlushBoardFile(BoardFileHandle handle) {
  return RetryInterrupted([&] { return fdatasync(static_cast<int>(handle)); }) == 0 ? 0 : errno;
}

// statx asked for the size and the link count alone, which a file system may give without
// reading anything else; fstat where the kernel or a sandbox has no statx.
FileError CheckBoardFileWhole(BoardFileHandle handle, std::size_t size) {
  constexpr unsigned kWanted = STATX_SIZE | STATX_NLINK;
  struct statx asked;
  const int descriptor = static_cast<int>(handle);
  const int result = RetryInterrupted([&] { return statx(descriptor, "", AT_EMPTY_PATH, kWanted, &asked); });
  if (result == 0 && (asked.stx_mask & kWanted) == kWanted)
    return asked.stx_nlink > 0 && asked.stx_size >= size ? FileError() : Refusal::kNoLongerWhole;
  if (result != 0 && errno != ENOSYS && errno != EPERM) return errno;
  struct stat status;
  if (RetryInterrupted([&] { return fstat(descriptor, &status); }) != 0) return errno;
  if (status.st_nlink == 0 || static_cast<std::size_t>(status.st_size) < size) return Refusal::kNoLongerWhole;
  return {};
}

// The kernel refuses a write that starts at or past the limit whole (EFBIG) and cuts one that runs
// past it short, so only a write of more than one byte needs the limit looked at.
int CheckFileSizeLimit(std::size_t offset, std::size_t width) {
  if (width <= 1) return 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return errno;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= offset + width ? 0 : EFBIG;
}

void CloseBoardFile(BoardFileHandle* handle) {
  if (*handle != kNoBoardFile) close(static_cast<int>(*handle));
  *handle = kNoBoardFile;
}
