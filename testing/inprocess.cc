// Support for the in-process tests.
#include "testing/inprocess.h"

#include <ftw.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "lib/console/console.h"
#include "platform/process.h"

namespace inprocess {
namespace {

struct ProcessEnded {
  int exitCode;
};
[[noreturn]] void ThrowOnExit(int exitCode) { throw ProcessEnded{exitCode}; }

}  // namespace

int ExitCodeOf(const std::function<void()>& step) {
  SetProcessExitHook(ThrowOnExit);
  int exitCode = -1;
  try {
    step();
  } catch (const ProcessEnded& ended) {
    exitCode = ended.exitCode;
  }
  SetProcessExitHook(nullptr);
  return exitCode;
}

void StartProcessWithCommandLine(const std::string& commandLine) {
  std::string programName = "TOOL";
  std::string line = commandLine;
  char* argv[] = {programName.data(), line.data(), nullptr};
  ProcessStart(commandLine.empty() ? 1 : 2, argv);
}

Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed) % 251 + 2);
  return bytes;
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ScreenRowText(int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) text += static_cast<char>(ScreenCell(column, row).glyph);
  return text;
}

std::string MakeScratchDirectory() {
  char name[] = "/tmp/swtools_test.XXXXXX";
  return mkdtemp(name) ? name : "";
}

void RemoveScratchDirectory(const std::string& path) {
  nftw(
      path.c_str(), [](const char* name, const struct stat*, int, FTW*) { return remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

}  // namespace inprocess
