// Names as UTF-8, the board's text in the OEM code page and Windows error codes as errno values, for the other Windows files of the platform.
#include "platform/winsupport.h"

#include <cerrno>

namespace {

// Converts text between UTF-8, UTF-16 and the OEM code page, and maps Windows error codes to errno
// values. DecodeUtf8 and AppendUtf8 handle one code point at a time, and the two public converters
// loop over them. OEM text goes through UTF-16 first and then takes the same way out as names do.
// Nothing here keeps state between calls, and bad input yields a substitute value, U+FFFD or
// EINVAL, rather than a failure report.
void AppendUtf8(std::string* out, char32_t code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | code >> 6));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | code >> 12));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | code >> 18));
    out->push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point of the sequence at the start of text and its length; U+FFFD and 1 for a byte
// that starts no whole, shortest sequence. Surrogates are taken (WTF-8).
char32_t DecodeUtf8(std::string_view text, std::size_t* length) {
  // The cast keeps bytes from 0x80 up positive where char is signed. Text must not be empty, since
  // byte 0 is read unchecked; WideFromText's loop condition ensures that.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  *length = 1;
  if (lead < 0x80) return lead;
  // C0, C1 and F5 to FF get size 0 because they could only begin overlong forms or values past
  // U+10FFFF; so do stray continuation bytes.
  const std::size_t size = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xC2 && lead <= 0xDF ? 2 : 0;
  if (size == 0 || text.size() < size) return U'\xFFFD';
  // Keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t code = lead & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return U'\xFFFD';
    code = code << 6 | (byte(i) & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0 80 80 decodes to 0, below the 0x800 a three-byte form must reach, so it is refused. Length
  // is still 1 here, so the caller resumes at the next byte.
  if (code < kShortest[size] || code > 0x10FFFF) return U'\xFFFD';
  *length = size;
  return code;
}

}  // namespace

std::wstring WideFromText(std::string_view text) {
  std::wstring wide;
  // Enough for any input: a UTF-16 result never has more units than the UTF-8 had bytes.
  wide.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = 0;
    const char32_t code = DecodeUtf8(text.substr(at), &length);
    at += length;
    if (code < 0x10000) {
      wide.push_back(static_cast<wchar_t>(code));
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits 0x3D give 0xD83D, the lower
      // ten 0x200 give 0xDE00.
      wide.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    }
  }
  return wide;
}

std::string TextFromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    // Only a high surrogate directly followed by a low one is joined; any other surrogate is
    // written alone as three bytes.
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] < 0xE000;
    if (pair) {
      AppendUtf8(&out, 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(text[++i]) - 0xDC00));
    } else {
      AppendUtf8(&out, unit);
    }
  }
  return out;
}

// The console's OEM code page (GetOEMCP), which MultiByteToWideChar reads as the system does,
// double-byte characters included.
std::string TextFromOem(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. The explicit size means no terminator is counted, and a result
  // of 0 gives an empty string.
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(GetOEMCP(), 0, text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(GetOEMCP(), 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return TextFromWide(wide);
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
    // a pipe whose reader has gone, as Linux says it
    {ERROR_NO_DATA, EPIPE},            {ERROR_BROKEN_PIPE, EPIPE},         {ERROR_PIPE_NOT_CONNECTED, EPIPE},
};

}  // namespace

int ErrnoFromWindowsError(DWORD error) {
  for (const ErrorMapping& mapping : kErrorTable)
    if (mapping.windowsError == error) return mapping.error;
  // Reached for every code the table does not list, ERROR_SUCCESS included.
  return EINVAL;
}
