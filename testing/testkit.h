// Test toolkit: scratch directories that remove themselves, boards of pattern bytes, file bytes, the clock, strace.
//
// Shared by the in-process tests and the end-to-end tests; it knows nothing of the tools' own
// code, so that what the tests expect stays an oracle of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

// Milliseconds of the monotonic clock.
long long NowMs();

// size bytes of 2 to 252, never 0 or 1, each different from the one before it: a byte the tool
// zeroes, sets to a switch value or shifts shows in a comparison. Other seeds give other bytes.
Bytes PatternBytes(std::size_t size, unsigned seed);

// The whole file; empty where it cannot be read.
Bytes ReadFileBytes(const std::string& path);
// Replaces the file's contents (creating it); a failure is a test failure.
void WriteFileBytes(const std::string& path, const Bytes& bytes);

// The two are the same bytes; a failure names the length or the first byte that differs rather
// than printing both.
void ExpectSameBytes(const Bytes& actual, const Bytes& expected, std::string_view what);

// The working directory, resolved; empty where it cannot be read.
std::string WorkingDirectory();

// Sets an environment variable of this process, or unsets it where value is nullptr.
void SetEnvironment(const char* name, const char* value);

// strace and its first options, started without address-space randomisation: the number of calls
// a run-time library makes before the tool's own (a sanitizer reads /proc/self/maps in pieces)
// then stays the same from run to run, and with it what strace's when= counts.
std::vector<std::string> Tracer();

// Linux: a user and group id that no account and no group of this machine has, picked at run
// time and never the same twice in one process, for files handed to "another user".
uint32_t PickFreeId();

// A modification time long past (2001), so that a later write to the file shows.
void SetOldTime(const std::string& path);
bool HasOldTime(const std::string& path);

// A fresh directory under $TMPDIR (or /tmp), its path resolved (no symbolic link in it), removed
// with everything in it when the object goes: entries are unlinked one by one, symbolic links
// never followed, directories made writable first. Enter() makes it the working directory until
// the object goes, then the one before comes back.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "swtools");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // Path()/relative; Path() itself for "".
  std::string PathOf(std::string_view relative) const;
  // Makes Path()/relative and every directory above it that is missing.
  void MakeDirectory(std::string_view relative) const;
  void Enter();

 private:
  std::string path_;
  std::string previousDirectory_;
};

// Makes a chain of directories below the scratch directory, each name nameLength bytes long,
// deeper than PATH_MAX, and makes the bottom one the working directory (each step from the one
// above, since Linux takes no such path in one call). Returns its path; the scratch directory's
// removal takes the chain with it.
std::string EnterDirectoryDeeperThanPathMax(const ScratchDirectory& scratch, std::size_t nameLength);

// Byte offset in the node record of systemPath: a length byte, then that many characters.
inline constexpr std::size_t kSystemPathAt = 18;

// A node file of size pattern bytes holding systemPath.
Bytes NodeFileBytes(std::size_t size, std::string_view systemPath, unsigned seed = 1);

enum class Record { kNode, kSystem };

// Where a board's two files lie in its scratch directory, how long they are, and the systemPath
// of the node file.
struct BoardLayout {
  std::string nodeFile = "node/SFNODE.DAT";
  std::string systemFile = "sys/SFSYSTEM.DAT";  // empty: the board has none
  std::size_t nodeSize = 700;    // record 0 and a part of record 1
  std::size_t systemSize = 300;  // record 0 and a part of record 1
  const char* systemPath = nullptr;  // nullptr: the system file's directory, absolute, with "/"
  const char* scratchPrefix = "swboard";
};

// A board in a scratch directory of its own: both files of pattern bytes (never 0 or 1, so no
// switch byte holds a switch value before a test gives it one), systemPath in the node file.
class Board {
 public:
  explicit Board(const BoardLayout& layout = {});

  const std::string& Root() const { return scratch_.Path(); }
  std::string PathOf(std::string_view relative) const { return scratch_.PathOf(relative); }
  void MakeDirectory(std::string_view relative) const { scratch_.MakeDirectory(relative); }
  std::string File(Record record) const;
  std::string Directory(Record record) const;  // without a trailing "/"
  std::string NodeFile() const { return File(Record::kNode); }
  std::string SystemFile() const { return File(Record::kSystem); }
  std::string NodeDirectory() const { return Directory(Record::kNode); }
  void Enter() { scratch_.Enter(); }

  // What Write() puts into the files; the board as written is what a test compares against.
  Bytes node;
  Bytes system;
  Bytes& Contents(Record record) { return record == Record::kNode ? node : system; }
  const Bytes& Contents(Record record) const { return record == Record::kNode ? node : system; }

  // Writes both files as node and system hold them, with the old modification time.
  void Write() const;
  Bytes Read(Record record) const { return ReadFileBytes(File(record)); }
  // The file was written since Write() (or since it was made, by someone else).
  bool Written(Record record) const { return !HasOldTime(File(record)); }

 private:
  const std::string& RelativePath(Record record) const;

  ScratchDirectory scratch_;
  BoardLayout layout_;
};

}  // namespace testkit
