// The process on Windows: the command line from GetCommandLineW, the environment and the names in the OEM code page, stdout, exit.
#include "platform/process.h"
#include "platform/process_testhooks.h"

#include <windows.h>
#include <shellapi.h>

#include <map>
#include <string>

#include "platform/winsupport.h"

namespace {

std::string commandLine;
std::string programName;
ProcessExitHook exitHook;
// Each variable looked up, in the OEM code page, kept for the run so that its text stays valid.
std::map<std::string, std::string, std::less<>> environmentValues;

// The name as typed, without its folder and without ".exe" in any case, as the Linux tools name
// themselves.
std::string NameOfProgram(std::string_view path) {
  path = path.substr(path.find_last_of("/\\") + 1);
  if (path.size() > 4 && CompareStringOrdinal(WideFromOem(path.substr(path.size() - 4)).c_str(), -1, L".exe", -1, TRUE) == CSTR_EQUAL)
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

// The words as Windows splits them (quotes taken off, as a Linux shell does), each in the OEM
// code page, joined with single blanks, so that one splitting rule serves both systems. Arguments
// other than the process's own (a test's) are taken as they are.
void ProcessStart(int argc, char** argv) {
  commandLine.clear();
  programName.clear();
  int count = 0;
  LPWSTR* words = argv == __argv ? CommandLineToArgvW(GetCommandLineW(), &count) : nullptr;
  if (!words) {
    programName = NameOfProgram(argc > 0 && argv[0] ? argv[0] : "");
    for (int i = 1; i < argc; ++i) commandLine.append(i > 1 ? " " : "").append(argv[i]);
    return;
  }
  programName = NameOfProgram(OemFromWide(words[0]));
  for (int i = 1; i < count; ++i) commandLine.append(i > 1 ? " " : "").append(OemFromWide(words[i]));
  LocalFree(words);
}

std::string_view ProcessCommandLine() { return commandLine; }

std::string_view ProcessName() { return programName; }

const char* ProcessEnvironment(const char* name) {
  const std::wstring wideName = WideFromOem(name);
  // The size with the terminating NUL: 1 for a variable that is set and empty, 0 where it is unset.
  const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (size == 0) return nullptr;
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wideName.c_str(), value.data(), size));
  std::string& kept = environmentValues[name];
  const std::string converted = OemFromWide(value);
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

void ProcessWriteStandardOutput(const char* bytes, std::size_t count) { WriteAllBytes(1, bytes, count); }

void ProcessWriteStandardError(const char* bytes, std::size_t count) { WriteAllBytes(2, bytes, count); }

void SetProcessExitHook(ProcessExitHook hook) { exitHook = hook; }

void ProcessExit(int exitCode) {
  if (exitHook) exitHook(exitCode);
  ExitProcess(static_cast<UINT>(exitCode));
}
