// The DOS path rules over Linux directories, with no system call: SWDRIVES, DOS texts, names in any case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "platform/dosfs.h"


inline constexpr int kDriveCount = 26;
inline constexpr int kNoDrive = -1;

// SWDRIVES: the directory each drive letter is mapped to, as written; empty where the letter is no drive.
struct DriveMap {
  std::string directory[kDriveCount];
  bool named[kDriveCount] = {};
  // Why the value cannot be read whole, in a sysop's words; empty where it can. A value with a
  // fault maps no drive at all: a typing error must never leave a letter to another drive.
  std::string fault;
};
// Entries LETTER=DIRECTORY separated by ";", the letter in either case directly followed by "=",
// the directory absolute on this system (IsAbsoluteSystemPath) and running to the next ";".
// Blanks and tabs in front of an entry are skipped, and an entry of nothing names nothing. Any
// other entry (a colon after the letter, quotes, blanks around "=", an empty or relative
// directory) and a letter given twice are a fault.
DriveMap ParseDriveMap(std::string_view value);

// Where the names of a DOS text start.
enum class PathStart {
  kEmpty,             // "": names nothing
  kNoDriveLetter,     // a drive prefix whose first character is no letter ("1:")
  kDriveRoot,         // "C:\SF"
  kDriveCurrent,      // "C:", "C:SF": the drive's own current directory
  kCurrentDriveRoot,  // "\SF": the root of the drive the working directory is on; the Linux root on none
  kLinuxRoot,         // "/srv/board": a Linux path
  kNetwork,           // "\\server\share\SF": a network path, on a system that has them
  kWorkingDirectory,  // "SF", "..\SF"
};

// The names of a text, as views into it: in place for any path a board or a sysop writes, on the
// heap only past kInPlace of them.
struct DosNames {
  static constexpr std::size_t kInPlace = 32;
  std::string_view inPlace[kInPlace];
  std::vector<std::string_view> beyond;  // every name, once there are more than kInPlace
  std::size_t count = 0;

  const std::string_view* begin() const { return beyond.empty() ? inPlace : beyond.data(); }
  const std::string_view* end() const { return begin() + count; }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const std::string_view& operator[](std::size_t i) const { return begin()[i]; }
  void push_back(std::string_view name);
  void pop_back();
};

struct DosText {
  PathStart start = PathStart::kEmpty;
  int drive = kNoDrive;  // the drive a prefix names
  DosNames names;        // between the separators ("\" and "/"), "." and ".." kept
};
DosText SplitDosText(std::string_view text);

// Whether the translation needs the working directory and its drive: a rooted text starts at that
// drive's root, the dots of a relative one follow that drive's rule, and a drive's current
// directory that is the working directory is named relative to it (its path may exceed PATH_MAX).
bool NeedsWorkingDirectory(const DosText& text);

// What a translation needs to know of the file system, as the caller found it.
struct DriveView {
  const std::string* roots = nullptr;               // kDriveCount canonical roots; "" where no drive is
  const std::string* currentDirectories = nullptr;  // kDriveCount; each canonical, inside its root
  int workingDrive = kNoDrive;                      // the drive the working directory is on
  std::string_view workingDirectory;                // canonical, or empty where it is not known
};

// A DOS text as Linux sees it: a directory that exists as written, and the names behind it, each
// still to be found in any case (views into the text). A known "", "." or ".."s are relative to
// the working directory.
struct LinuxPath {
  std::string known;
  DosNames names;
};
std::string FullPath(const LinuxPath& path);
// The same path written into out as a NUL-terminated text where it fits in size bytes; returns
// its length either way, so that a length of size or more means it did not fit.
std::size_t WriteFullPath(const LinuxPath& path, char* out, std::size_t size);
// Appends a name to a Linux path with one "/" between them.
void AppendName(std::string* path, std::string_view name);

// On a drive, dots are settled on the text as DOS does: ".." takes back the name before it (a name
// followed by ".." need not exist), and never climbs above the drive's root. Everywhere else (a
// text that begins with "/", or one that starts outside every drive) the names go to Linux as
// written, so ".." after a symbolic link means what it means to Linux.
// Returns 0, Refusal::kNoSuchDrive, or ENOENT for an empty text.
FileError TranslateDosText(const DosText& text, const DriveView& view, LinuxPath* out);

// Whether a canonical Linux path lies in the directory root or below it.
bool Holds(std::string_view root, std::string_view path);
// The drive a canonical Linux path belongs to: the preferred one while it holds it, else the
// deepest mapping that does; kNoDrive outside every drive.
int DriveHolding(const std::string* roots, int preferredDrive, std::string_view path);

// The name a directory's listing holds for a DOS name: the name itself where it is there, else the
// one that differs from it only in the case of the letters A to Z, the first in byte order where
// several do. Offer every listed name in turn, in any order.
struct NameChoice {
  std::string name;
  bool found = false;
  bool exact = false;
};
void OfferListedName(std::string_view wanted, std::string_view listed, NameChoice* choice);
