// Fuzz target: the command line as the tools see it, its first word and the switch tools' command word.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/references.h"
#include "platform/process.h"
#include "tools/switch/switch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // NUL bytes part the input into arguments, since no argument can hold one.
  std::vector<std::string> arguments{"TOOL"};
  std::string line;
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start <= size;) {
    const std::size_t end = std::min(input.find('\0', start), size);
    arguments.push_back(input.substr(start, end - start));
    line += (arguments.size() > 2 ? " " : "") + arguments.back();
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ProcessStart(static_cast<int>(arguments.size()), argv.data());

  if (ProcessCommandLine() != line) std::abort();
  const std::string first = reference::FirstWord(line);
  const CommandLine commandLine = ReadCommandLine();
  if (commandLine.word != first) std::abort();
  if ((commandLine.request == ToolRequest::kNoWord) != first.empty()) std::abort();
  if (SwitchWord(commandLine.word) != reference::UpperAToZ(first)) std::abort();
  return 0;
}
