// The Windows calls under the DOS file system: working directory, listings, canonical paths, names as UTF-8, paths with "/".
#include "platform/dosfs.h"

#include <windows.h>

#include <cerrno>

#include "platform/winsupport.h"

namespace {

int LastErrno() { return ErrnoFromWindowsError(GetLastError()); }

// Opens a file or a directory for asking about it alone: it is neither read nor written.
HANDLE OpenForQuestions(const char* path) {
  return CreateFileW(WideFromText(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The path the handle's file has now, links resolved, in the form the drives compare: "D:/dosbox/c",
// "C:/" for a drive's root, "//server/share/folder" on the network.
int FinalPathOf(HANDLE handle, std::string* path) {
  std::wstring wide(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, wide.data(), static_cast<DWORD>(wide.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return LastErrno();
    if (length < wide.size()) {
      wide.resize(length);
      break;
    }
    wide.resize(length + 1);
  }
  if (wide.starts_with(L"\\\\?\\UNC\\"))
    wide.replace(0, 8, L"\\\\");
  else if (wide.starts_with(L"\\\\?\\"))
    wide.erase(0, 4);
  for (wchar_t& c : wide)
    if (c == L'\\') c = L'/';
  *path = TextFromWide(wide);
  return 0;
}

}  // namespace

bool IsAbsoluteSystemPath(std::string_view path) {
  const auto separator = [](char c) { return c == '/' || c == '\\'; };
  const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && separator(path[2]);
  const bool network = path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
  return drive || network;
}

std::string NameFromBoardText(std::string_view text) { return TextFromOem(text); }

std::size_t DirectoryTextLength(std::string_view text) { return WideFromText(text).size(); }

std::string PathAsWritten(std::string_view path) {
  std::string written(path);
  for (char& c : written)
    if (c == '/') c = '\\';
  return written;
}

// Windows has drives of its own: a letter SWDRIVES leaves alone is the system's drive.
std::string SystemDriveDirectory(int drive) {
  if (drive < 0 || drive >= 26 || !(GetLogicalDrives() >> drive & 1)) return {};
  return std::string(1, static_cast<char>('A' + drive)) + ":/";
}

int GetWorkingDirectory(std::string* path) {
  const HANDLE handle = OpenForQuestions(".");
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  const int error = FinalPathOf(handle, path);
  CloseHandle(handle);
  return error;
}

FileError ChangeWorkingDirectory(const char* path) {
  return SetCurrentDirectoryW(WideFromText(path).c_str()) ? 0 : LastErrno();
}

FileError NameExists(const char* path) {
  return GetFileAttributesW(WideFromText(path).c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : LastErrno();
}

FileError ListDirectory(const char* path, NameVisitor visit, void* context) {
  std::wstring pattern = WideFromText(path);
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'/';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return LastErrno();
  do visit(context, TextFromWide(found.cFileName));
  while (FindNextFileW(search, &found));
  const DWORD end = GetLastError();
  FindClose(search);
  return end == ERROR_NO_MORE_FILES ? 0 : ErrnoFromWindowsError(end);
}

FileError CanonicalDirectory(const char* path, std::string* canonical) {
  const HANDLE handle = OpenForQuestions(path);
  if (handle == INVALID_HANDLE_VALUE) return LastErrno();
  BY_HANDLE_FILE_INFORMATION information;
  int error = GetFileInformationByHandle(handle, &information) ? 0 : LastErrno();
  if (error == 0 && !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) error = ENOTDIR;
  if (error == 0) error = FinalPathOf(handle, canonical);
  CloseHandle(handle);
  return error;
}
