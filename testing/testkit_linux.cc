// Test toolkit on Linux: scratch directories removed however deep, the monotonic clock, modification times, strace, the environment.
#include "testing/testkit.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <vector>

namespace testkit {
namespace {

constexpr time_t kOldTime = 1000000000;  // 2001

// Depth first, never through a symbolic link, each level by a descriptor of its directory, so
// that a tree deeper than PATH_MAX goes too; a directory is made writable and searchable before it
// is read, so that a test that took those rights away still leaves nothing behind.
void RemoveEntry(int parent, const char* name) {
  struct stat status;
  if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(status.st_mode)) {
    unlinkat(parent, name, 0);
    return;
  }
  // Where the rights cannot be given back, the open below fails and the removal with it.
  if (fchmodat(parent, name, 0700, 0) != 0) {
  }
  const int directory = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory >= 0) {
    std::vector<std::string> names;
    if (DIR* listing = fdopendir(dup(directory))) {
      while (const dirent* entry = readdir(listing))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
          names.emplace_back(entry->d_name);
      closedir(listing);
    }
    for (const std::string& entry : names) RemoveEntry(directory, entry.c_str());
    close(directory);
  }
  unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveTree(const std::string& path) { RemoveEntry(AT_FDCWD, path.c_str()); }

}  // namespace

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::string WorkingDirectory() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

std::vector<std::string> Tracer() { return {"/usr/bin/setarch", "--addr-no-randomize", "/usr/bin/strace", "-qq"}; }

void SetOldTime(const std::string& path) {
  const timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool HasOldTime(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && info.st_mtim.tv_sec == kOldTime && info.st_mtim.tv_nsec == 0;
}

void SetEnvironment(const char* name, const char* value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  char resolved[PATH_MAX];
  if (!mkdtemp(pattern.data()) || !realpath(pattern.c_str(), resolved)) {
    // Nothing a test does could be trusted without its directory, and nothing may be removed.
    std::perror(("scratch directory " + pattern).c_str());
    std::abort();
  }
  path_ = resolved;
}

std::string EnterDirectoryDeeperThanPathMax(const ScratchDirectory& scratch, std::size_t nameLength) {
  const std::string name(nameLength, 'd');
  std::string path = scratch.Path();
  EXPECT_EQ(chdir(path.c_str()), 0) << path;
  for (; path.size() <= PATH_MAX; path += "/" + name) {
    EXPECT_EQ(mkdir(name.c_str(), 0755), 0);
    EXPECT_EQ(chdir(name.c_str()), 0);
  }
  return path;
}

ScratchDirectory::~ScratchDirectory() {
  if (!previousDirectory_.empty() && chdir(previousDirectory_.c_str()) != 0)
    ADD_FAILURE() << "cannot go back to " << previousDirectory_;
  RemoveTree(path_);
}

void ScratchDirectory::Enter() {
  if (previousDirectory_.empty()) previousDirectory_ = WorkingDirectory();
  EXPECT_EQ(chdir(path_.c_str()), 0) << path_;
}

uint32_t PickFreeId() {
  // Far from the ids useradd hands out, and apart for processes that run at the same time.
  static uint32_t next = 40000 + static_cast<uint32_t>(getpid() % 10000) * 2;
  while (getpwuid(next) || getgrgid(next)) ++next;
  return next++;
}

}  // namespace testkit
