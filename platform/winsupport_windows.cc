// Text in the OEM code page and Windows error codes as errno values, for the other Windows files of the platform.
#include "platform/winsupport.h"

#include <cerrno>

std::wstring WideFromOem(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string OemFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  std::string oem(
      static_cast<std::size_t>(WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), size, oem.data(), static_cast<int>(oem.size()), nullptr, nullptr);
  return oem;
}

namespace {

// Windows error code, errno value
struct ErrorMapping {
  DWORD windowsError;
  int error;
};
constexpr ErrorMapping kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},    {ERROR_PATH_NOT_FOUND, ENOENT},     {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},      {ERROR_INVALID_DRIVE, ENOENT},      {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_DIRECTORY, ENOTDIR},        {ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    {ERROR_ACCESS_DENIED, EACCES},     {ERROR_SHARING_VIOLATION, EACCES},  {ERROR_LOCK_VIOLATION, EACCES},
    {ERROR_PRIVILEGE_NOT_HELD, EPERM}, {ERROR_DISK_FULL, ENOSPC},          {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_WRITE_PROTECT, EROFS},      {ERROR_NOT_READY, ENXIO},           {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_CRC, EIO},                  {ERROR_READ_FAULT, EIO},            {ERROR_WRITE_FAULT, EIO},
    {ERROR_GEN_FAILURE, EIO},          {ERROR_IO_DEVICE, EIO},             {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
};

}  // namespace

int ErrnoFromWindowsError(DWORD error) {
  for (const ErrorMapping& mapping : kErrorTable)
    if (mapping.windowsError == error) return mapping.error;
  return EINVAL;
}
