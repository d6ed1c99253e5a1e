// DOS drives over Linux: SWDRIVES read at the first need, each drive's current directory, names found in any case.
#include "lib/dosfs/drives.h"
#include "lib/dosfs/drives_testhooks.h"

#include <cerrno>
#include <new>
#include <string>

#include "base/ascii.h"
#include "lib/dosfs/dospath.h"
#include "platform/process.h"

namespace {

// Each drive letter's state for the run, in one place, so that a fresh run is one assignment.
struct DriveState {
  DriveMap entries;                             // SWDRIVES as the sysop wrote it
  std::string mappedDirectories[kDriveCount];   // as SWDRIVES gives them; empty: the letter is no drive
  std::string roots[kDriveCount];               // canonical; empty while the mapped directory is missing
  std::string currentDirectories[kDriveCount];  // each drive's own current directory, inside its root
  FileError refusals[kDriveCount];              // why a root run does not take the mapped directory
  bool loaded = false;  // SWDRIVES is read at the first step that needs a drive, not at start
  bool anyDriveMapped = false;
  // The drive chosen last. It stays the current drive while it holds the working directory, so
  // that a drive mapped inside another drive's directory does not take over from the one in use.
  int chosenDrive = kNoDrive;
};

// Made at the first step that asks for it and never destroyed, so that neither the start nor the
// end of a run pays for the strings of the 26 letters.
alignas(DriveState) unsigned char driveStateStorage[sizeof(DriveState)];
DriveState* driveState;

DriveState& Drives() {
  if (!driveState) driveState = new (driveStateStorage) DriveState;
  return *driveState;
}

// A drive exists while its mapped directory does; a directory that appears during the run counts.
// One that a root run refuses to take is no drive either, and the refusal says why.
bool DriveExists(int drive) {
  DriveState& drives = Drives();
  if (!drives.roots[drive].empty()) return true;
  const std::string& mapped = drives.mappedDirectories[drive];
  if (mapped.empty()) return false;
  const FileError error = CanonicalDirectory(mapped.c_str(), &drives.roots[drive]);
  drives.refusals[drive] = error.refusal != Refusal::kNone ? error : FileError();
  if (error) {
    drives.roots[drive].clear();
    return false;
  }
  if (drives.currentDirectories[drive].empty()) drives.currentDirectories[drive] = drives.roots[drive];
  return true;
}

// What a drive letter that names no drive fails with: root's refusal of its directory, where
// that is why.
FileError NoDrive(int drive) {
  const FileError refusal = Drives().refusals[drive];
  return refusal ? refusal : FileError(Refusal::kNoSuchDrive);
}

// The drive the working directory is on, and the directory itself where a drive holds it. Without
// any drive mapped there is nothing to ask Linux.
int WorkingDrive(std::string* workingDirectory) {
  DriveState& drives = Drives();
  if (!drives.anyDriveMapped || GetWorkingDirectory(workingDirectory) != 0) return kNoDrive;
  return DriveHolding(drives.roots, drives.chosenDrive, *workingDirectory);
}

// After the working directory has moved: it becomes the current directory of the drive it is on.
// Before the drives are first needed there is nothing to note; loading notes where the run is.
void NoteWorkingDirectory(int preferredDrive) {
  if (!driveState || !driveState->anyDriveMapped) return;
  DriveState& drives = *driveState;
  std::string workingDirectory;
  if (GetWorkingDirectory(&workingDirectory) != 0) return;
  if (preferredDrive != kNoDrive) drives.chosenDrive = preferredDrive;
  drives.chosenDrive = DriveHolding(drives.roots, drives.chosenDrive, workingDirectory);
  if (drives.chosenDrive != kNoDrive) drives.currentDirectories[drives.chosenDrive] = workingDirectory;
}

bool SystemHasDrives() {
  for (int drive = 0; drive < kDriveCount; ++drive)
    if (!SystemDriveDirectory(drive).empty()) return true;
  return false;
}

void LoadDrives() {
  DriveState& drives = Drives();
  if (drives.loaded) return;
  drives.loaded = true;
  const char* value = ProcessEnvironment("SWDRIVES");
  drives.entries = ParseDriveMap(value ? value : "");
  // A SWDRIVES that cannot be read whole leaves every letter without a drive, the system's own
  // included: the letter a typing error lost must not reach another board.
  if (!drives.entries.fault.empty()) return;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    // A letter SWDRIVES does not name is the system's own drive, where the system has drive
    // letters; one it names in an entry it cannot take is missing, as everywhere.
    std::string mapped = drives.entries.named[drive] ? drives.entries.directory[drive] : SystemDriveDirectory(drive);
    if (mapped.empty()) continue;
    drives.mappedDirectories[drive] = std::move(mapped);
    drives.anyDriveMapped = true;
    DriveExists(drive);
  }
  NoteWorkingDirectory(kNoDrive);
}

// The drive that holds the working directory, where there may be drives: without SWDRIVES, on a
// system of no drive letters, there are none, and no drive state is made to find that out.
int WorkingDriveIfAny(std::string* workingDirectory) {
  const char* value = ProcessEnvironment("SWDRIVES");
  if (!driveState && (!value || !*value) && !SystemHasDrives()) return kNoDrive;
  LoadDrives();
  return WorkingDrive(workingDirectory);
}

// How a text's leading "/" is read: always as the Linux root (the sysop's own SFPATH), or, where
// the working directory is on a drive, as that drive's root (a path the board holds).
enum class SlashRoot { kLinux, kDriveWhereOnOne };

FileError TranslateText(const char* text, SlashRoot slashRoot, LinuxPath* linuxPath, int* drive) {
  DosText dosText = SplitDosText(text);
  // A network path ("\\server\share") names its share wherever the working directory is; only a
  // text that begins with "/" alone may stand for a drive's root.
  if (dosText.start == PathStart::kLinuxRoot && slashRoot == SlashRoot::kDriveWhereOnOne) {
    std::string workingDirectory;
    if (WorkingDriveIfAny(&workingDirectory) != kNoDrive) dosText.start = PathStart::kCurrentDriveRoot;
  }
  *drive = dosText.drive;
  if (dosText.drive != kNoDrive) {
    LoadDrives();
    if (!DriveExists(dosText.drive)) return NoDrive(dosText.drive);
  }
  std::string workingDirectory;
  int workingDrive = kNoDrive;
  if (NeedsWorkingDirectory(dosText)) workingDrive = WorkingDriveIfAny(&workingDirectory);
  // A text that named no drive, where no drive holds the working directory, reads no drive's
  // state, which is then never made.
  const DriveView view{driveState ? driveState->roots : nullptr, driveState ? driveState->currentDirectories : nullptr,
                       workingDrive, workingDirectory};
  return TranslateDosText(dosText, view, linuxPath);
}

void OfferName(void* context, std::string_view listed) {
  auto* lookup = static_cast<std::pair<std::string_view, NameChoice>*>(context);
  OfferListedName(lookup->first, listed, &lookup->second);
}

// Finds, one by one, the names behind the known directory: the exact name where it is there,
// else the one its directory holds in another case.
FileError FindNamesInAnyCase(const LinuxPath& linuxPath, std::string* path) {
  *path = linuxPath.known;
  for (std::string_view name : linuxPath.names) {
    const std::size_t parentLength = path->size();
    AppendName(path, name);
    const FileError exists = NameExists(path->c_str());
    if (!exists) continue;
    if (exists != ENOENT) return exists;
    path->resize(parentLength);
    std::pair<std::string_view, NameChoice> lookup{name, {}};
    if (const FileError error = ListDirectory(path->empty() ? "." : path->c_str(), OfferName, &lookup)) return error;
    if (!lookup.second.found) return ENOENT;
    AppendName(path, lookup.second.name);
  }
  return 0;
}

// Runs the step on the text's names as written and, only where one is missing, on the names the
// directories hold; most runs name their files exactly and pay one system call.
template <typename Step>
FileError ApplyToDosText(const char* text, SlashRoot slashRoot, int* drive, Step step) {
  LinuxPath linuxPath;
  if (const FileError error = TranslateText(text, slashRoot, &linuxPath, drive)) return error;
  char inPlace[512];  // room for the paths of every board seen; a longer one goes on the heap
  const bool fits = WriteFullPath(linuxPath, inPlace, sizeof inPlace) < sizeof inPlace;
  const FileError result = fits ? step(inPlace) : step(FullPath(linuxPath).c_str());
  if (result.errnoValue != ENOENT) return result;
  std::string found;
  if (const FileError error = FindNamesInAnyCase(linuxPath, &found)) return error;
  return step(found.c_str());
}

}  // namespace

FileError DosSelectDrive(char letter) {
  DriveState& drives = Drives();
  if (letter < 'A' || letter > 'Z') return Refusal::kNoSuchDrive;
  LoadDrives();
  const int drive = letter - 'A';
  if (!DriveExists(drive)) return NoDrive(drive);
  // Where the drive's own directory is the working directory, there is nothing to change (and its
  // path may be too long to change to). A drive whose own directory has gone since is taken up at
  // its root; one that is there but cannot be entered is no drive to select.
  std::string workingDirectory;
  const std::string& current = drives.currentDirectories[drive];
  const bool there = GetWorkingDirectory(&workingDirectory) == 0 && workingDirectory == current;
  const FileError error = there ? FileError() : ChangeWorkingDirectory(current.c_str());
  if (error.errnoValue == ENOENT || error.errnoValue == ENOTDIR) {
    drives.currentDirectories[drive] = drives.roots[drive];
    if (ChangeWorkingDirectory(drives.roots[drive].c_str())) return Refusal::kNoSuchDrive;
  } else if (error) {
    return Refusal::kNoSuchDrive;
  }
  drives.chosenDrive = drive;
  return 0;
}

std::string DosWhyNoDrive(char letter) {
  DriveState& drives = Drives();
  const std::string drive = std::string(1, letter) + ":";
  if (UpperAscii(letter) < 'A' || UpperAscii(letter) > 'Z') return "\"" + drive + "\" names no drive letter";
  LoadDrives();
  if (!drives.entries.fault.empty()) return drives.entries.fault;
  const char* value = ProcessEnvironment("SWDRIVES");
  const int index = UpperAscii(letter) - 'A';
  const bool named = drives.entries.named[index];
  const std::string& mapped = drives.mappedDirectories[index];
  if (!named && !mapped.empty()) return "the system's drive " + drive + " is not ready";
  if (!named && SystemHasDrives())
    return "the system has no drive " + drive + (value ? ", and SWDRIVES maps none" : ", and SWDRIVES is not set");
  if (!value) return "SWDRIVES is not set, so there are no drives";
  if (const FileError refusal = drives.refusals[index])
    return "SWDRIVES maps " + drive + " to " + mapped + ", which root does not take: " + FileErrorText(refusal);
  if (!named) return "SWDRIVES maps no drive " + drive;
  return "SWDRIVES maps " + drive + " to " + mapped + ", which is missing or no directory";
}

std::string DosDriveMapFault() {
  const char* value = ProcessEnvironment("SWDRIVES");
  return value ? ParseDriveMap(value).fault : std::string();
}

char DosCurrentDrive() {
  LoadDrives();
  std::string workingDirectory;
  const int drive = WorkingDrive(&workingDirectory);
  return drive == kNoDrive ? '\0' : static_cast<char>('A' + drive);
}

// A drive prefix makes that drive current as well, as the board's own directory change does.
FileError DosChangeDirectory(const char* text) {
  int drive = kNoDrive;
  if (const FileError error = ApplyToDosText(text, SlashRoot::kLinux, &drive, ChangeWorkingDirectory)) return error;
  NoteWorkingDirectory(drive);
  return 0;
}

FileResult<HostFileHandle> DosOpenHostFile(const char* name, std::string_view boardName, HostFileAccess access) {
  int drive = kNoDrive;
  FileResult<HostFileHandle> opened{{}, kNoHostFile};
  opened.error = ApplyToDosText(name, SlashRoot::kDriveWhereOnOne, &drive, [&](const char* linuxPath) {
    opened = OpenHostFile(linuxPath, boardName, access);
    return opened.error;
  });
  return opened;
}


void DosResetDrives() { Drives() = {}; }
