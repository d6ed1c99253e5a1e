// Test toolkit: scratch directories, boards, file bytes, the clock.
#include "testing/testkit.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  fchmodat(parent, name, 0700, 0);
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

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

Bytes PatternBytes(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed * 17) % 251 + 2);
  return bytes;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

void ExpectSameBytes(const Bytes& actual, const Bytes& expected, std::string_view what) {
  if (actual.size() != expected.size()) {
    ADD_FAILURE() << what << ": " << actual.size() << " bytes, expected " << expected.size();
    return;
  }
  const auto [actualByte, expectedByte] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (actualByte != actual.end())
    ADD_FAILURE() << what << ": byte " << (actualByte - actual.begin()) << " is " << int(*actualByte) << ", expected "
                  << int(*expectedByte);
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

std::string ScratchDirectory::PathOf(std::string_view relative) const {
  return relative.empty() ? path_ : path_ + "/" + std::string(relative);
}

void ScratchDirectory::MakeDirectory(std::string_view relative) const {
  std::error_code error;
  std::filesystem::create_directories(PathOf(relative), error);
  EXPECT_FALSE(error) << PathOf(relative) << ": " << error.message();
}

void ScratchDirectory::Enter() {
  if (previousDirectory_.empty()) previousDirectory_ = WorkingDirectory();
  EXPECT_EQ(chdir(path_.c_str()), 0) << path_;
}

Bytes NodeFileBytes(std::size_t size, std::string_view systemPath, unsigned seed) {
  Bytes bytes = PatternBytes(size, seed);
  if (size < kSystemPathAt + 1 + systemPath.size() || systemPath.size() > 255) {
    ADD_FAILURE() << "a node file of " << size << " bytes cannot hold systemPath " << systemPath;
    return bytes;
  }
  bytes[kSystemPathAt] = static_cast<uint8_t>(systemPath.size());
  std::copy(systemPath.begin(), systemPath.end(), bytes.begin() + kSystemPathAt + 1);
  return bytes;
}

Board::Board(const BoardLayout& layout) : scratch_(layout.scratchPrefix), layout_(layout) {
  for (Record record : {Record::kNode, Record::kSystem})
    if (!RelativePath(record).empty()) MakeDirectory(DirectoryPart(RelativePath(record)));
  const std::string systemPath = layout_.systemPath ? layout_.systemPath : Directory(Record::kSystem) + "/";
  node = NodeFileBytes(layout_.nodeSize, systemPath, 1);
  system = PatternBytes(layout_.systemSize, 2);
  Write();
}

const std::string& Board::RelativePath(Record record) const {
  return record == Record::kNode ? layout_.nodeFile : layout_.systemFile;
}

std::string Board::File(Record record) const { return PathOf(RelativePath(record)); }

std::string Board::Directory(Record record) const { return PathOf(DirectoryPart(RelativePath(record))); }

void Board::Write() const {
  for (Record record : {Record::kNode, Record::kSystem}) {
    if (RelativePath(record).empty()) continue;
    WriteFileBytes(File(record), Contents(record));
    SetOldTime(File(record));
  }
}

}  // namespace testkit
