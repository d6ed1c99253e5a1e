// Board files on Linux: found as platform/rootwalk_linux.cc finds names, checked through O_PATH, opened once through /proc/self/fd.
#include "platform/hostfile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "platform/interrupted.h"
#include "platform/mounts_linux.h"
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

// The number that follows "mnt_id:" in a descriptor's /proc/self/fdinfo text; empty where none does.
std::string_view MountIdIn(std::string_view fdinfo) {
  for (std::size_t at = 0; at < fdinfo.size();) {
    const std::string_view line = fdinfo.substr(at, fdinfo.find('\n', at) - at);
    at += line.size() + 1;
    if (!line.starts_with("mnt_id:")) continue;
    std::string_view id = line.substr(7);
    id.remove_prefix(std::min(id.find_first_not_of(" \t"), id.size()));
    return id.substr(0, id.find_first_not_of("0123456789"));
  }
  return {};
}

// The type of the mount that holds the open file ("fuse.fusefat"), from the kernel's own tables;
// empty where they cannot be read.
std::string MountTypeOf(int descriptor) {
  char fdinfo[40] = "/proc/self/fdinfo/";
  std::to_chars(fdinfo + 18, fdinfo + sizeof fdinfo - 1, descriptor);
  const std::string id(MountIdIn(ReadSystemFileWhole(fdinfo)));
  return id.empty() ? std::string() : std::string(MountTypeIn(ReadSystemFileWhole("/proc/self/mountinfo"), id));
}

// Why the file system that holds the file takes no board file: Refusal::kOnPseudoFileSystem for
// one of the kernel's own, Refusal::kOnFuseFat for one that misplaces writes, or an errno value of
// the look.
FileError RefusalOfFileSystem(int descriptor) {
  struct statfs fileSystem;
  if (RetryInterrupted([&] { return fstatfs(descriptor, &fileSystem); }) != 0) return errno;
  for (unsigned long type : kPseudoFileSystems)
    if (static_cast<unsigned long>(fileSystem.f_type) == type) return Refusal::kOnPseudoFileSystem;
  if (fileSystem.f_type == FUSE_SUPER_MAGIC && MisplacesWrites(MountTypeOf(descriptor))) return Refusal::kOnFuseFat;
  return {};
}

// Why the file the walk found is no board file to open: not a regular file, on a file system that
// takes none, named otherwise, or (to be written) with no write bit at all.
FileError RefusalOfFound(const RootWalk& walk, std::string_view boardName, HostFileAccess access) {
  const struct stat& status = walk.status;
  if (!S_ISREG(status.st_mode)) return Refusal::kNotRegularFile;
  if (const FileError error = RefusalOfFileSystem(walk.descriptor)) return error;
  if (!EndsWithIgnoringCase(walk.lastName.view(), boardName)) return Refusal::kNotNamedAsHostFile;
  if (access == HostFileAccess::kReadAndWrite && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return Refusal::kNobodyMayWrite;
  return {};
}

// The file the path names, found with the run's rights. With root's rights it must lie in a
// directory of root's alone, on a way of root's alone, be root's and have one name, so that no
// other user chose it or can change it.
FileError FindBoardFile(const char* path, RootWalk* found) {
  if (const FileError error = FindName(path, found)) return error;
  if (!found->withRootsRights) return {};
  FileError error;
  if (!found->pathRootsAlone || !WritableByRootAlone(found->directory))
    error = Refusal::kWritableByOthers;
  else if (S_ISREG(found->status.st_mode) && found->status.st_uid != 0)
    error = Refusal::kAnotherUsersFile;
  else if (S_ISREG(found->status.st_mode) && found->status.st_nlink > 1)
    error = Refusal::kMoreThanOneName;
  if (error) close(found->descriptor);
  return error;
}

}  // namespace

std::string_view MountTypeIn(std::string_view mountinfo, std::string_view id) {
  for (std::size_t at = 0; at < mountinfo.size();) {
    // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [TAGS...] - TYPE SOURCE OPTIONS
    const std::string_view line = mountinfo.substr(at, mountinfo.find('\n', at) - at);
    at += line.size() + 1;
    const std::size_t dash = line.find(" - ");
    if (line.substr(0, line.find(' ')) != id || dash == std::string_view::npos) continue;
    const std::string_view rest = line.substr(dash + 3);
    return rest.substr(0, rest.find(' '));
  }
  return {};
}

// fusefat puts a write made after a read on the same handle at the file's size minus the offset
// wherever a cluster is larger than the file, which is every image larger than a floppy.
bool MisplacesWrites(std::string_view mountType) {
  return mountType == "fuse.fusefat" || mountType == "fuseblk.fusefat";
}

FileResult<HostFileHandle> OpenHostFile(const char* path, std::string_view boardName, HostFileAccess access) {
  RootWalk walk;
  if (const FileError sought = FindBoardFile(path, &walk)) return {sought, kNoHostFile};
  FileResult<HostFileHandle> opened{RefusalOfFound(walk, boardName, access), kNoHostFile};
  if (!opened.error) {
    // The very file that was checked, opened again for its data: no name is looked up anew, so
    // nothing put in its place meanwhile is opened.
    const int flags = (access == HostFileAccess::kReadAndWrite ? O_RDWR : O_RDONLY) | O_NOCTTY;
    const FileResult<int> again = OpenFoundAgain(walk.descriptor, flags);
    opened = {again.error, again.error ? kNoHostFile : again.reached};
  }
  close(walk.descriptor);
  return opened;
}

namespace {

// One transfer at a place in the file, going on after partial transfers and interruptions; a
// transfer of nothing (the end of the file, a full disk) ends it short.
template <typename Call>
FileResult<std::size_t> Transfer(std::size_t count, Call call) {
  FileResult<std::size_t> transfer{{}, 0};
  while (transfer.reached < count) {
    const ssize_t moved = call(transfer.reached);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) return {errno, transfer.reached};
    if (moved == 0) break;
    transfer.reached += static_cast<std::size_t>(moved);
  }
  return transfer;
}

}  // namespace

FileResult<std::size_t> ReadHostFileBytes(HostFileHandle handle, std::size_t offset, uint8_t* bytes, std::size_t count) {
  return Transfer(count, [&](std::size_t at) {
    return pread(static_cast<int>(handle), bytes + at, count - at, static_cast<off_t>(offset + at));
  });
}

FileResult<std::size_t> WriteHostFileBytes(HostFileHandle handle, std::size_t offset, const uint8_t* bytes,
                                        std::size_t count) {
  return Transfer(count, [&](std::size_t at) {
    return pwrite(static_cast<int>(handle), bytes + at, count - at, static_cast<off_t>(offset + at));
  });
}

FileError FlushHostFile(HostFileHandle handle) {
  return RetryInterrupted([&] { return fdatasync(static_cast<int>(handle)); }) == 0 ? FileError() : errno;
}

// statx asked for the size and the link count alone, which a file system may give without
// reading anything else; fstat where the kernel or a sandbox has no statx.
FileError CheckHostFileWhole(HostFileHandle handle, std::size_t size) {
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
FileError CheckFileSizeLimit(std::size_t offset, std::size_t width) {
  if (width <= 1) return {};
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return errno;
  return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= offset + width ? FileError() : EFBIG;
}

void CloseHostFile(HostFileHandle* handle) {
  if (*handle != kNoHostFile) close(static_cast<int>(*handle));
  *handle = kNoHostFile;
}
