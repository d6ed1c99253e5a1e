// The process on Windows: the command line from GetCommandLineW and the environment as UTF-8, standard output and error, exit.
#include "platform/process.h"
#include "platform/process_testhooks.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "platform/winsupport.h"

namespace {

// The process's state for the run, in one place, so that a start is one assignment.
struct ProcessState {
  std::string programName;
  std::string commandLine;
};
ProcessState process;

// The tests' hook, which outlives the runs they start.
ProcessExitHook exitHook;
// Each variable looked up, as UTF-8, kept for the run so that its text stays valid.
std::map<std::string, std::string, std::less<>> environmentValues;

// The name as typed, without its folder and without ".exe" in any case, as the Linux tools name
// themselves.
std::string NameOfProgram(std::string_view path) {
  path = path.substr(path.find_last_of("/\\") + 1);
  if (path.size() > 4 && CompareStringOrdinal(WideFromText(path.substr(path.size() - 4)).c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL)
    path.remove_suffix(4);
  return std::string(path);
}

HANDLE HandleOf(int descriptor) {
  switch (descriptor) {
    case 1:
      return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return GetStdHandle(STD_ERROR_HANDLE);
    default:
      return INVALID_HANDLE_VALUE;
  }
}

}  // namespace

// The words as Windows splits them (quotes taken off, as a Linux shell does), each as UTF-8,
// joined with single blanks, so that one splitting rule serves both systems. Arguments
// other than the process's own (a test's) are taken as they are.
void ProcessStart(int argc, char** argv) {
  ProcessState started;
  int count = 0;
  LPWSTR* words = argv == __argv ? CommandLineToArgvW(GetCommandLineW(), &count) : nullptr;
  if (words) {
    started.programName = NameOfProgram(TextFromWide(words[0]));
    for (int i = 1; i < count; ++i) started.commandLine.append(i > 1 ? " " : "").append(TextFromWide(words[i]));
    LocalFree(words);
  } else {
    started.programName = NameOfProgram(argc > 0 && argv[0] ? argv[0] : "");
    for (int i = 1; i < argc; ++i) started.commandLine.append(i > 1 ? " " : "").append(argv[i]);
  }
  process = std::move(started);
}

std::string_view ProcessCommandLine() { return process.commandLine; }

std::string_view ProcessName() { return process.programName; }

const char* ProcessEnvironment(const char* name) {
  const std::wstring wideName = WideFromText(name);
  // The size with the terminating NUL: 1 for a variable that is set and empty, 0 where it is unset.
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return nullptr;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
  std::string& kept = environmentValues[name];
  const std::string converted = TextFromWide(value);
  if (kept != converted || kept.empty()) kept = converted;  // an earlier answer stays valid while it holds
  return kept.c_str();
}

bool WriteAllBytes(int descriptor, const char* bytes, std::size_t count) {
  const HANDLE handle = HandleOf(descriptor);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0) return false;
    bytes += written;
    count -= written;
  }
  return true;
}

namespace {

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                           wide.data(), static_cast<int>(wide.size()))));
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

namespace {

// A text line for a file or a pipe: UTF-8, as every line the tools write there, each line
// ending in CR LF.
std::string WithCrLf(std::string_view text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  return lines;
}

// To a console the text goes in pieces of at most 1024 characters, never between the halves of a
// surrogate pair: the consoles of Windows 7 and earlier refuse a write larger than their buffer.
bool WriteToConsole(HANDLE console, std::string_view text) {
  const std::wstring wide = WideFromText(text);
  for (std::size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - at, 1024));
    if (piece > 1 && IS_HIGH_SURROGATE(wide[at + piece - 1])) --piece;
    if (!WriteConsoleW(console, wide.data() + at, piece, &written, nullptr) || written == 0) {
      errno = ErrnoFromWindowsError(GetLastError());
      return false;
    }
    at += written;
  }
  return true;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

}  // namespace

// One encoding for every stream that is no console: the help, SWSHOW's lines and the lines on
// standard error all reach a file or a pipe as UTF-8, so that no letter becomes a look-alike or a
// question mark of a code page; a console gets UTF-16 and shows every character.
bool ProcessWriteText(std::string_view text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(output)) return WriteToConsole(output, WithCrLf(text));
  const std::string lines = WithCrLf(text);
  if (WriteAllBytes(1, lines.data(), lines.size())) return true;
  errno = ErrnoFromWindowsError(GetLastError());
  return false;
}

std::string ProcessFileBesideProgram(std::string_view name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.resize(path.find_last_of(L"\\/") + 1);
  path += WideFromUtf8(name);
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return {};
  return Utf8FromWide(path);
}

void ProcessWriteStandardOutput(const char* bytes, std::size_t count) { WriteAllBytes(1, bytes, count); }

// Lines on standard error are UTF-8 with CR LF line ends; a console is given them as UTF-16, so
// that a name shows as it is whatever the console's code page.
void ProcessWriteStandardError(const char* bytes, std::size_t count) {
  const HANDLE handle = HandleOf(2);
  if (IsConsole(handle)) {
    WriteToConsole(handle, std::string_view(bytes, count));
    return;
  }
  const std::string lines = WithCrLf(std::string_view(bytes, count));
  WriteAllBytes(2, lines.data(), lines.size());
}

void SetProcessExitHook(ProcessExitHook hook) { exitHook = hook; }

void ProcessExit(int exitCode) {
  if (exitHook) exitHook(exitCode);
  ExitProcess(static_cast<UINT>(exitCode));
}
