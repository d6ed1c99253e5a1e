// Test toolkit on Windows: scratch folders under the temporary folder, the tick count, modification times by SetFileTime, the environment.
#include "testing/testkit.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <system_error>

namespace testkit {
namespace {

namespace fs = std::filesystem;

// 2001, as a FILETIME: hundreds of nanoseconds since 1601.
constexpr ULONGLONG kOldTime = (1000000000ULL + 11644473600ULL) * 10000000ULL;

// Read-only files and folders are made writable first, so that a test that marked them still
// leaves nothing behind.
void RemoveTree(const std::string& path) {
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(path, ignored))
    SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(path, ignored);
}

}  // namespace

long long NowMs() { return static_cast<long long>(GetTickCount64()); }

std::string WorkingDirectory() {
  std::error_code error;
  const fs::path path = fs::current_path(error);
  return error ? std::string() : path.generic_string();
}

// There is no strace on Windows; no test there traces.
std::vector<std::string> Tracer() { return {}; }

void SetEnvironment(const char* name, const char* value) {
  _putenv_s(name, value ? value : "");
  SetEnvironmentVariableA(name, value);
}

void SetOldTime(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  FILETIME old{static_cast<DWORD>(kOldTime), static_cast<DWORD>(kOldTime >> 32)};
  EXPECT_TRUE(file != INVALID_HANDLE_VALUE && SetFileTime(file, nullptr, &old, &old)) << path;
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool HasOldTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime) ==
         kOldTime;
}

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  for (unsigned n = 0; !error; ++n) {
    const fs::path candidate =
        base / (std::string(prefix) + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n));
    if (fs::create_directory(candidate, error)) {
      path_ = fs::canonical(candidate, error).generic_string();
      break;
    }
  }
  if (error || path_.empty()) {
    // Nothing a test does could be trusted without its directory, and nothing may be removed.
    ADD_FAILURE() << "no scratch directory: " << error.message();
    std::abort();
  }
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code error;
  if (!previousDirectory_.empty()) fs::current_path(previousDirectory_, error);
  if (error) ADD_FAILURE() << "cannot go back to " << previousDirectory_;
  RemoveTree(path_);
}

void ScratchDirectory::Enter() {
  if (previousDirectory_.empty()) previousDirectory_ = WorkingDirectory();
  std::error_code error;
  fs::current_path(path_, error);
  EXPECT_FALSE(error) << path_;
}

}  // namespace testkit
