// DOS file system on Linux: drive letters mapped by SWDRIVES, either separator, names in any case.
#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int kDriveCount = 26;
constexpr int kNoDrive = -1;

// A drive letter's state for the run.
struct Drive {
  std::string mappedDirectory;   // the directory as SWDRIVES gives it; empty: the letter is no drive
  std::string root;              // that directory as a canonical Linux path; empty while it is missing
  std::string currentDirectory;  // the drive's own current directory, a Linux path inside root
};

Drive drives[kDriveCount];
bool drivesLoaded = false;  // SWDRIVES is read at the first step that needs a drive, not at start
bool anyDriveMapped = false;
// The drive chosen last. It stays the current drive while it holds the working directory, so
// that a drive mapped inside another drive's directory does not take over from the one in use.
int chosenDrive = kNoDrive;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

int ReadWorkingDirectory(std::string* path) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return errno;
  *path = buffer;
  return 0;
}

// Whether a Linux path lies in the directory root or below it; both are canonical.
bool Holds(const std::string& root, const std::string& path) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

void AppendName(std::string* path, std::string_view name) {
  if (path->empty() || path->back() != '/') *path += '/';
  *path += name;
}

// One level up, never above the first floorLength bytes: ".." does not leave a drive's root.
void RemoveLastName(std::string* path, std::size_t floorLength) {
  const std::size_t slash = path->rfind('/');
  path->resize(slash == 0 ? 1 : (slash < floorLength ? floorLength : slash));
}

// A drive exists while its mapped directory does; a directory that appears during the run counts.
bool DriveExists(int drive) {
  Drive& mapping = drives[drive];
  if (!mapping.root.empty()) return true;
  if (mapping.mappedDirectory.empty()) return false;
  char resolved[PATH_MAX];
  struct stat status;
  if (!realpath(mapping.mappedDirectory.c_str(), resolved) || stat(resolved, &status) != 0 ||
      !S_ISDIR(status.st_mode))
    return false;
  mapping.root = resolved;
  if (mapping.currentDirectory.empty()) mapping.currentDirectory = mapping.root;
  return true;
}

// The drive the working directory belongs to: the chosen one while it holds it, else the deepest
// mapping that does; kNoDrive outside every drive.
int DriveHolding(const std::string& workingDirectory) {
  if (chosenDrive != kNoDrive && Holds(drives[chosenDrive].root, workingDirectory)) return chosenDrive;
  int deepest = kNoDrive;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    const std::string& root = drives[drive].root;
    if (Holds(root, workingDirectory) && (deepest == kNoDrive || root.size() > drives[deepest].root.size()))
      deepest = drive;
  }
  return deepest;
}

// After the working directory has moved: it becomes the current directory of the drive it is on.
// Before the drives are first needed there is nothing to note; loading notes where the run is.
void NoteWorkingDirectory(int preferredDrive) {
  if (!anyDriveMapped) return;
  std::string workingDirectory;
  if (ReadWorkingDirectory(&workingDirectory) != 0) return;
  if (preferredDrive != kNoDrive) chosenDrive = preferredDrive;
  chosenDrive = DriveHolding(workingDirectory);
  if (chosenDrive != kNoDrive) drives[chosenDrive].currentDirectory = workingDirectory;
}

// SWDRIVES: entries LETTER=DIRECTORY separated by ";". Blanks in front of an entry are skipped;
// the directory runs to the next ";" and must be absolute. Anything else is ignored, so a typing
// error costs one drive (error 15 where it is used), never the others; a later entry for the same
// letter replaces an earlier one.
void LoadDrives() {
  if (drivesLoaded) return;
  drivesLoaded = true;
  const char* table = getenv("SWDRIVES");
  if (!table) return;
  std::string_view rest = table;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    std::string_view entry = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    const char letter = entry.empty() ? '\0' : UpperAscii(entry[0]);
    if (entry.size() < 3 || letter < 'A' || letter > 'Z' || entry[1] != '=' || entry[2] != '/') continue;
    drives[letter - 'A'].mappedDirectory = entry.substr(2);
    anyDriveMapped = true;
  }
  for (int drive = 0; drive < kDriveCount; ++drive) DriveExists(drive);
  NoteWorkingDirectory(kNoDrive);
}

// A DOS text as a Linux path: the names as written behind a directory that exists
// (the first knownLength bytes), so that only the names need to be looked up in any case.
struct LinuxPath {
  std::string path;
  std::size_t knownLength = 0;
  int drive = kNoDrive;  // the drive a drive prefix named
};

int TranslateDosText(const char* text, LinuxPath* out) {
  if (text[0] == '\0') return ENOENT;
  std::string_view rest = text;
  std::string& path = out->path;
  std::size_t floorLength = 1;  // the Linux root
  bool fromWorkingDirectory = false;
  if (text[1] == ':') {
    const char letter = UpperAscii(text[0]);
    if (letter < 'A' || letter > 'Z') return kNoSuchDrive;
    LoadDrives();
    const int drive = letter - 'A';
    if (!DriveExists(drive)) return kNoSuchDrive;
    rest.remove_prefix(2);
    out->drive = drive;
    path = drives[drive].root;
    floorLength = path.size();
    if (rest.empty() || !IsSeparator(rest.front())) path = drives[drive].currentDirectory;
  } else if (text[0] == '/') {
    path = "/";
  } else if (text[0] == '\\') {
    LoadDrives();
    std::string workingDirectory;
    const int drive = ReadWorkingDirectory(&workingDirectory) == 0 ? DriveHolding(workingDirectory) : kNoDrive;
    path = drive == kNoDrive ? "/" : drives[drive].root;
    floorLength = path.size();
  } else {
    fromWorkingDirectory = true;
  }

  // Dots are settled on the text alone, as DOS does: ".." takes back the name before it, and
  // only those that climb above the text's first name reach the directory it starts from.
  std::string names;
  int climbs = 0;
  while (!rest.empty()) {
    while (!rest.empty() && IsSeparator(rest.front())) rest.remove_prefix(1);
    std::size_t length = 0;
    while (length < rest.size() && !IsSeparator(rest[length])) ++length;
    const std::string_view name = rest.substr(0, length);
    rest.remove_prefix(length);
    if (name.empty() || name == ".") continue;
    if (name != "..") {
      AppendName(&names, name);
    } else if (names.empty()) {
      ++climbs;
    } else {
      names.resize(names.rfind('/'));
    }
  }

  if (fromWorkingDirectory) {
    if (climbs == 0) {
      path = ".";
    } else {
      LoadDrives();
      if (int rc = ReadWorkingDirectory(&path)) return rc;
      const int drive = DriveHolding(path);
      floorLength = drive == kNoDrive ? 1 : drives[drive].root.size();
    }
  }
  while (climbs-- > 0) RemoveLastName(&path, floorLength);
  out->knownLength = path.size();
  if (!names.empty()) AppendName(&path, std::string_view(names).substr(1));
  return 0;
}

// Appends to directory the name in it that equals name but for letter case, the first in byte
// order where there are several. The directory is read afresh: a file made meanwhile is seen.
int AppendNameInAnyCase(std::string* directory, std::string_view name) {
  int fd;
  do fd = open(directory->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  char best[NAME_MAX + 1] = "";
  bool found = false;
  // getdents64 rather than opendir: a buffer on the stack instead of one on the heap per name.
  alignas(dirent64) char buffer[8192];
  for (;;) {
    const ssize_t filled = getdents64(fd, buffer, sizeof buffer);
    if (filled < 0 && errno == EINTR) continue;
    if (filled <= 0) break;
    for (ssize_t at = 0; at < filled;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (EqualIgnoringCase(entry->d_name, name) && (!found || std::strcmp(entry->d_name, best) < 0)) {
        std::memcpy(best, entry->d_name, name.size() + 1);
        found = true;
      }
    }
  }
  close(fd);
  if (!found) return ENOENT;
  AppendName(directory, best);
  return 0;
}

// Looks up, one by one, the names behind the known directory: the exact name where it exists,
// else the one that differs only in case.
int FindNamesInAnyCase(LinuxPath* linuxPath) {
  const std::string names = linuxPath->path.substr(linuxPath->knownLength);
  std::string& path = linuxPath->path;
  path.resize(linuxPath->knownLength);
  std::string_view rest = names;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty()) continue;
    const std::size_t parentLength = path.size();
    AppendName(&path, name);
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) continue;
    if (errno != ENOENT) return errno;
    path.resize(parentLength);
    if (int rc = AppendNameInAnyCase(&path, name)) return rc;
  }
  return 0;
}

using PathStep = int (*)(const char* linuxPath, int* descriptor);

// Runs the step on the text's names as written and, only where one is missing, on the names the
// directories hold; most runs name their files exactly and pay one system call.
int ApplyToDosText(const char* text, PathStep step, int* descriptor, int* drive) {
  LinuxPath linuxPath;
  if (int rc = TranslateDosText(text, &linuxPath)) return rc;
  *drive = linuxPath.drive;
  const int rc = step(linuxPath.path.c_str(), descriptor);
  if (rc != ENOENT) return rc;
  if (int lookup = FindNamesInAnyCase(&linuxPath)) return lookup;
  return step(linuxPath.path.c_str(), descriptor);
}

int EnterDirectory(const char* linuxPath, int*) { return chdir(linuxPath) == 0 ? 0 : errno; }

int OpenForReadingAndWriting(const char* linuxPath, int* descriptor) {
  int fd;
  do fd = open(linuxPath, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *descriptor = fd;
  return 0;
}

}  // namespace

int DosSelectDrive(char letter) {
  if (letter < 'A' || letter > 'Z') return kNoSuchDrive;
  LoadDrives();
  const int drive = letter - 'A';
  if (!DriveExists(drive)) return kNoSuchDrive;
  // A drive whose own directory has gone since is taken up at its root.
  Drive& mapping = drives[drive];
  if (chdir(mapping.currentDirectory.c_str()) != 0) {
    mapping.currentDirectory = mapping.root;
    if (chdir(mapping.root.c_str()) != 0) return kNoSuchDrive;
  }
  chosenDrive = drive;
  return 0;
}

char DosCurrentDrive() {
  LoadDrives();
  if (!anyDriveMapped) return 0;
  std::string workingDirectory;
  if (ReadWorkingDirectory(&workingDirectory) != 0) return 0;
  const int drive = DriveHolding(workingDirectory);
  return drive == kNoDrive ? '\0' : static_cast<char>('A' + drive);
}

// A drive prefix makes that drive current as well, as the board's own directory change does.
int DosChangeDirectory(const char* text) {
  int drive = kNoDrive;
  if (int rc = ApplyToDosText(text, EnterDirectory, nullptr, &drive)) return rc;
  NoteWorkingDirectory(drive);
  return 0;
}

int DosOpenExisting(const char* name, int* descriptor) {
  int drive = kNoDrive;
  return ApplyToDosText(name, OpenForReadingAndWriting, descriptor, &drive);
}

int DosGetLinuxDirectory(std::string* path) { return ReadWorkingDirectory(path); }

int DosEnterLinuxDirectory(const char* path) {
  if (int rc = EnterDirectory(path, nullptr)) return rc;
  NoteWorkingDirectory(kNoDrive);
  return 0;
}

void DosResetDrives() {
  for (Drive& drive : drives) drive = Drive();
  drivesLoaded = false;
  anyDriveMapped = false;
  chosenDrive = kNoDrive;
}
