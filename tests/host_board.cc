// The records after a run, runs with no terminal on a board, and clean runs traced by strace, for the host-file safety tests.
#include "tests/host_board.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/ptyscreen.h"

namespace hostboard {

// Works on its own copy and does no bounds check, so the bytes must reach past the tool's offset,
// by two for a word-wide value.
Bytes Changed(Bytes bytes, Record record, const std::string& tool, const std::string& word) {
  const ToolByte& changed = ToolByteOf(tool);
  // Lets a caller pass both records through for any tool in the table: only the one the tool
  // stores into comes out different.
  if (changed.record != record) return bytes;
  if (changed.width == 2) {
    // Keeps the low 16 bits and stores the low byte first: 9600 is 0x2580, so 0x80 goes to the
    // offset and 0x25 after it. A word that does not start with a number makes stoul throw.
    const unsigned long value = std::stoul(word) & 0xFFFF;
    bytes[changed.offset] = static_cast<uint8_t>(value & 0xFF);
    bytes[changed.offset + 1] = static_cast<uint8_t>(value >> 8);
  } else if (word == "ON" || word == "OFF") {
    bytes[changed.offset] = word == "ON" ? 1 : 0;
  }
  return bytes;
}

Bytes After(const Board& board, Record record, const std::string& tool, const std::string& word) {
  return Changed(board.Contents(record), record, tool, word);
}

std::string Home(const Board& board) {
  board.MakeDirectory("home");
  return board.PathOf("home");
}

std::string ToolPath(const std::string& tool) { return std::string(SW_BIN_DIR) + "/" + tool; }


ptyscreen::PtyOptions Options(const Board& board, const std::string& tool, const std::string& word) {
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = {ToolPath(tool), word};
  // No line in the system log: these runs are about the board's files, and a machine's /dev/log
  // would add calls of its own to every trace.
  options.environment = ptyscreen::EnvironmentWithPath({"SFPATH=" + board.NodeDirectory(), "SWLOG=0"});
  options.workingDirectory = Home(board);
  return options;
}

ptyscreen::PtyOptions TracedOptions(const Board& board, const std::string& tool, const std::string& word,
                                   const std::vector<std::string>& straceOptions) {
  ptyscreen::PtyOptions options = Options(board, tool, word);
  std::vector<std::string> argv = testkit::Tracer();
  argv.insert(argv.end(), straceOptions.begin(), straceOptions.end());
  // The tool and its word must come last, since strace takes its first non-option argument as the
  // program to run.
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  return options;
}

int RecordReadOccurrence(const Board& board, const std::string& tool, const std::string& word, const std::string& file) {
  int read = 0;
  // The last matching read wins. The number counts pread64 calls on other files too, as strace's
  // does, and stays 0 when the clean run failed and gave an empty trace.
  for (const TraceEntry& entry : TraceCleanRun(board, tool, word))
    if (entry.name == "pread64" && entry.line.find(file) != std::string::npos) read = entry.occurrence;
  return read;
}

bool HandBoardTo(const Board& board, unsigned user, unsigned group) {
  chmod(board.Root().c_str(), 0711);
  bool handed = true;
  for (const char* part : {"node", "sys", "node/SFNODE.DAT", "sys/SFSYSTEM.DAT"})
    handed = chown(board.PathOf(part).c_str(), user, group) == 0 && handed;
  return handed;
}

// The lambda captures the pointers, not the text, so the strings must outlive it, as literals do.
std::function<void(Board&, ptyscreen::PtyOptions&)> Injecting(const char* tool, const char* word, const char* injection) {
  // Only the calls on the board's files: a dynamically linked build's loader reads with the same calls.
  return [=](Board& board, ptyscreen::PtyOptions& o) {
    // Replaces the options whole; changes made to them earlier are lost.
    o = TracedOptions(board, tool, word,
                      {"-o", "/dev/null", "-P", board.NodeFile(), "-P", board.SystemFile(), "-e", injection});
  };
}

std::vector<std::string> Tree(const Board& board) {
  // Makes the directory first, so that a list taken before a run does not differ from a later one
  // by Home itself.
  Home(board);
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(board.Root())) paths.push_back(entry.path());
  // Directory iteration has no set order, and sorted lists can be compared directly.
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<TraceEntry> TraceCleanRun(const Board& board, const std::string& tool, const std::string& word) {
  const std::string tracePath = board.Root() + ".trace";  // beside the board, not in it
  // With -y strace prints the path beside each descriptor, which is what RecordReadOccurrence
  // searches for.
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(TracedOptions(board, tool, word, {"-y", "-o", tracePath}));
  // Undoes the run's change before the exit check, so the files are restored after a failed run
  // too.
  board.Write();
  if (!run.exited || run.exitCode != 0) {
    std::remove(tracePath.c_str());
    return {};
  }
  return ReadTrace(tracePath);
}

std::vector<TraceEntry> ReadTrace(const std::string& tracePath) {
  std::vector<TraceEntry> entries;
  std::ifstream trace(tracePath);
  std::string line;
  while (std::getline(trace, line)) {
    const std::size_t open = line.find('(');
    // Keeps only lines that start with a call's name: signal and exit lines, or ones with a
    // process number in front, have a space, plus or minus before any parenthesis.
    if (open == std::string::npos || open == 0 || line.find_first_of(" +-") < open) continue;
    const std::string name = line.substr(0, open);
    // Counts the earlier calls of this name, so a third pread64 finds two and gets number 3.
    const auto count = std::count_if(entries.begin(), entries.end(), [&](const TraceEntry& e) { return e.name == name; });
    entries.push_back({name, static_cast<int>(count) + 1, line});
  }
  std::remove(tracePath.c_str());
  return entries;
}

bool IsMemoryCall(const std::string& name) {
  for (const char* memory : {"brk", "mmap", "munmap", "mremap", "mprotect", "madvise"})
    if (name == memory) return true;
  return false;
}

// Pads the number to three decimal digits and the location to four hex digits: 33 and 0x70 give
// "033" and "0070".
std::string Report(int number, int location) {
  char text[40];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0001:%04X.\r\n", number, location);
  return text;
}

}  // namespace hostboard
