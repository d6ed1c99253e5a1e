// Support of the host-file safety tests: the records after a run, runs with no terminal on a board, strace traces.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"
#include "testing/testkit.h"
#include "testing/toolbytes.h"

namespace hostboard {

using testkit::Board;
using testkit::Bytes;
using testkit::Record;

using testkit::kToolBytes;
using testkit::ToolByte;
using testkit::ToolByteOf;
// A record's bytes after a run of the tool with the word: ON 1, OFF 0, SWLOWSPD its decimal
// number; unchanged where the tool stores into the other record.
Bytes Changed(Bytes bytes, Record record, const std::string& tool, const std::string& word);
// What the run makes of the board's file as the board holds it.
Bytes After(const Board& board, Record record, const std::string& tool, const std::string& word);

// The directory the tools are started from, inside the board's scratch directory (made by the
// first call).
std::string Home(const Board& board);
std::string ToolPath(const std::string& tool);

// A run of the tool with the word, no terminal, SFPATH at the node directory, from Home.
ptyscreen::PtyOptions Options(const Board& board, const std::string& tool, const std::string& word);
// The same run under strace with these options before the tool.
ptyscreen::PtyOptions TracedOptions(const Board& board, const std::string& tool, const std::string& word,
                                   const std::vector<std::string>& straceOptions);
// The number, among a clean run's pread64 calls, of the read of record 0 of the file (what
// strace's when= counts); 0 where the run reads no such record.
int RecordReadOccurrence(const Board& board, const std::string& tool, const std::string& word, const std::string& file);
// The board's directories and files handed to another user, as a board run by a DOS emulator
// under its own account is; the scratch root stays root's but may be passed through. Whether
// every file was handed over.
bool HandBoardTo(const Board& board, unsigned user, unsigned group);

// What a table of cases arranges for the run of the tool with the word under strace, which
// injects a fault into its calls on the board's two files ("inject=pwrite64:error=ENOSPC").
std::function<void(Board&, ptyscreen::PtyOptions&)> Injecting(const char* tool, const char* word, const char* injection);
// Every path below the board's root, Home included, sorted: a file made by a run shows.
std::vector<std::string> Tree(const Board& board);

// One system call of a run as strace -y showed it, and its number among the calls of its name
// (what strace's when= counts).
struct TraceEntry {
  std::string name;
  int occurrence;
  std::string line;
};
// The calls of a clean run of the tool with the word; the files are written back afterwards.
std::vector<TraceEntry> TraceCleanRun(const Board& board, const std::string& tool, const std::string& word);
// The calls of a trace strace wrote into path (with -o), which is then removed.
std::vector<TraceEntry> ReadTrace(const std::string& path);
// The calls by which the run-time library maps and unmaps memory, not the run's own.
bool IsMemoryCall(const std::string& name);

// "Runtime error NNN at 0001:LLLL.\r\n"
std::string Report(int number, int location);

}  // namespace hostboard
