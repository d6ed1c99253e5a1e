// Board files on Windows: CreateFileW shared for reading and writing, regular disk files only, an open a program holds up waited for with the lock, transfers at an offset that wait out a board's lock, FlushFileBuffers.
#include "platform/hostfile.h"

#include <windows.h>

#include <cerrno>
#include <string>

#include "base/ascii.h"
#include "platform/hostfile_testhooks.h"
#include "platform/winsupport.h"

namespace {

HANDLE HandleOf(HostFileHandle handle) { return reinterpret_cast<HANDLE>(handle); }

int LastErrno() { return ErrnoFromWindowsError(GetLastError()); }

// The last name of the path the open file has now, links resolved.
std::wstring FinalName(HANDLE file) {
  wchar_t path[32768];
  const DWORD length = GetFinalPathNameByHandleW(file, path, static_cast<DWORD>(std::size(path)), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= std::size(path)) return {};
  const std::wstring_view whole(path, length);
  return std::wstring(whole.substr(whole.find_last_of(L"\\/") + 1));
}

// Devices answer to names of their own in every folder (NUL, CON, COM1, LPT1) and to "\\.\" paths:
// the full path shows them, before anything is opened.
bool NamesADevice(const std::wstring& path) {
  wchar_t full[32768];
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
  if (length == 0 || length >= std::size(full)) return false;
  const std::wstring_view whole(full, length);
  return whole.starts_with(L"\\\\.\\") || whole.starts_with(L"\\\\?\\");
}

// One transfer of up to count bytes at offset; *moved holds what it moved.
bool TransferAt(HANDLE file, bool write, std::size_t offset, uint8_t* bytes, DWORD count, DWORD* moved) {
  OVERLAPPED at{};
  const auto wideOffset = static_cast<ULONGLONG>(offset);
  at.Offset = static_cast<DWORD>(wideOffset);
  at.OffsetHigh = static_cast<DWORD>(wideOffset >> 32);
  *moved = 0;
  if (write) return WriteFile(file, bytes, count, moved, &at);
  // The end of the file reads as a transfer of nothing.
  return ReadFile(file, bytes, count, moved, &at) || GetLastError() == ERROR_HANDLE_EOF;
}

// A file held open by a program that shares no writing (or no reading), by the handle that only
// asks about it: the rights the open wanted and the path it came by. Two board files at most are
// open at a time.
struct HeldOpen {
  HANDLE asking = nullptr;
  DWORD rights = 0;
  std::wstring path;
};
HeldOpen heldOpens[4];

// The entry of the asking handle; of nullptr, a free entry.
HeldOpen* HeldOpenOf(HANDLE file) {
  for (HeldOpen& held : heldOpens)
    if (held.asking == file) return &held;
  return nullptr;
}

bool SameFile(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION first, second;
  return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// The wait a board file's transfers may take for another program's lock, by handle: two board
// files at most are open at a time.
struct BoardFileWait {
  HANDLE file = nullptr;
  ULONGLONG deadline = 0;
  void (*actOnBreak)() = nullptr;
};
BoardFileWait boardFileWaits[4];

BoardFileWait* WaitOf(HANDLE file) {
  for (BoardFileWait& wait : boardFileWaits)
    if (wait.file == file) return &wait;
  return nullptr;
}

// How long to sleep between two tries of a transfer another program's lock refused.
constexpr DWORD kLockedRetryMilliseconds = 10;

// The tests' stand-in for a program that holds the bytes locked: the next this many transfers fail
// as a lock would fail them.
int lockedTransfersForTest = 0;

bool TransferOnce(HANDLE file, bool write, std::size_t offset, uint8_t* bytes, DWORD count, DWORD* moved) {
  if (lockedTransfersForTest > 0) {
    --lockedTransfersForTest;
    *moved = 0;
    SetLastError(ERROR_LOCK_VIOLATION);
    return false;
  }
  return TransferAt(file, write, offset, bytes, count, moved);
}

// A board program locks record 0 while it rewrites it, and Windows then fails every other handle's
// transfer of those bytes: the transfer is tried again until the file's wait is over.
bool TransferWaitingOutLocks(HANDLE file, bool write, std::size_t offset, uint8_t* bytes, DWORD count, DWORD* moved,
                             int* error) {
  for (;;) {
    if (TransferOnce(file, write, offset, bytes, count, moved)) return true;
    const DWORD failure = GetLastError();
    const BoardFileWait* wait = WaitOf(file);
    if (failure != ERROR_LOCK_VIOLATION) {
      *error = ErrnoFromWindowsError(failure);
      return false;
    }
    if (!wait || GetTickCount64() >= wait->deadline) {
      *error = kTransferLockedOut;
      return false;
    }
    if (wait->actOnBreak) wait->actOnBreak();
    Sleep(kLockedRetryMilliseconds);
  }
}

FileResult<std::size_t> Transfer(HostFileHandle handle, bool write, std::size_t offset, uint8_t* bytes,
                                 std::size_t count) {
  FileResult<std::size_t> transfer{{}, 0};
  while (transfer.reached < count) {
    DWORD moved = 0;
    const std::size_t at = transfer.reached;
    int error = 0;
    if (!TransferWaitingOutLocks(HandleOf(handle), write, offset + at, bytes + at, static_cast<DWORD>(count - at),
                                 &moved, &error))
      return {error, at};
    if (moved == 0) break;
    transfer.reached += moved;
  }
  return transfer;
}

}  // namespace

bool HostFileOpenWaits(HANDLE file) { return HeldOpenOf(file) != nullptr; }

void SetHostFileWait(HANDLE file, ULONGLONG deadline, void (*actOnBreak)()) {
  BoardFileWait* wait = WaitOf(file);
  if (!wait) wait = WaitOf(nullptr);
  if (wait) *wait = {file, deadline, actOnBreak};
}

void FailNextTransfersAsLocked(int count) { lockedTransfersForTest = count; }

// The path leads to the same file still, or the open is refused: a file put in its place meanwhile
// was never checked.
DWORD RetryHeldHostFileOpen(HANDLE* file) {
  HeldOpen* held = HeldOpenOf(*file);
  if (!held) return ERROR_SUCCESS;
  const HANDLE opened = CreateFileW(held->path.c_str(), held->rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return GetLastError();
  if (!SameFile(opened, *file)) {
    CloseHandle(opened);
    return ERROR_FILE_NOT_FOUND;
  }
  CloseHandle(*file);
  *held = {};
  *file = opened;
  return ERROR_SUCCESS;
}

// The file's attributes are asked by name first, which opens nothing: a folder, a device or a
// file marked read-only (the DOS attribute that DOS emulators show) is refused before any open.
// The open shares reading and writing with other programs, as DOS's default mode does, but not
// deleting or renaming: while a tool holds the file, nobody can put another in its place. Where
// another program holds the file and shares no writing (or no reading), the checks are made on
// a handle that only asks about the file, and the open itself waits with the lock.
FileResult<HostFileHandle> OpenHostFile(const char* path, std::string_view boardName, HostFileAccess access) {
  const std::wstring widePath = WideFromText(path);
  if (NamesADevice(widePath)) return {Refusal::kNotRegularFile, kNoHostFile};
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExW(widePath.c_str(), GetFileExInfoStandard, &attributes)) return {LastErrno(), kNoHostFile};
  if (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
    return {Refusal::kNotRegularFile, kNoHostFile};
  if (access == HostFileAccess::kReadAndWrite && (attributes.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
    return {Refusal::kNobodyMayWrite, kNoHostFile};
  const DWORD rights = GENERIC_READ | (access == HostFileAccess::kReadAndWrite ? GENERIC_WRITE : 0);
  HANDLE file = CreateFileW(widePath.c_str(), rights, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
  HeldOpen* freeSlot = HeldOpenOf(nullptr);
  if (held && freeSlot)
    file = CreateFileW(widePath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {LastErrno(), kNoHostFile};
  BY_HANDLE_FILE_INFORMATION information;
  FileError error;
  if (GetFileType(file) != FILE_TYPE_DISK)
    error = Refusal::kNotRegularFile;
  else if (!GetFileInformationByHandle(file, &information))
    error = LastErrno();
  else if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    error = Refusal::kNotRegularFile;
  else if (!EndsWithIgnoringCase(FinalName(file), boardName))
    error = Refusal::kNotNamedAsHostFile;
  if (error) {
    CloseHandle(file);
    return {error, kNoHostFile};
  }
  if (held) *freeSlot = {file, rights, widePath};
  return {{}, reinterpret_cast<HostFileHandle>(file)};
}

FileResult<std::size_t> ReadHostFileBytes(HostFileHandle handle, std::size_t offset, uint8_t* bytes, std::size_t count) {
  return Transfer(handle, false, offset, bytes, count);
}

FileResult<std::size_t> WriteHostFileBytes(HostFileHandle handle, std::size_t offset, const uint8_t* bytes,
                                        std::size_t count) {
  return Transfer(handle, true, offset, const_cast<uint8_t*>(bytes), count);
}

FileError FlushHostFile(HostFileHandle handle) {
  return FlushFileBuffers(HandleOf(handle)) ? FileError() : LastErrno();
}

// Nobody can remove or rename the file while it is open here; a removal asked for earlier still
// shows, as the delete pending on it.
FileError CheckHostFileWhole(HostFileHandle handle, std::size_t size) {
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(HandleOf(handle), FileStandardInfo, &standard, sizeof standard)) return LastErrno();
  const bool whole = !standard.DeletePending && standard.EndOfFile.QuadPart >= static_cast<LONGLONG>(size);
  return whole ? FileError() : Refusal::kNoLongerWhole;
}

// Windows knows no file size limit of a process.
FileError CheckFileSizeLimit(std::size_t, std::size_t) { return {}; }

void CloseHostFile(HostFileHandle* handle) {
  if (HeldOpen* held = HeldOpenOf(HandleOf(*handle))) *held = {};
  if (BoardFileWait* wait = *handle != kNoHostFile ? WaitOf(HandleOf(*handle)) : nullptr) *wait = {};
  if (*handle != kNoHostFile) CloseHandle(HandleOf(*handle));
  *handle = kNoHostFile;
}
