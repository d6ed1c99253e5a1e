// Record 0 of the board's two files: open existing only, one handle each, locked, read, the changed bytes written back in place and flushed.
#include "lib/hostfiles/hostfiles.h"
#include "lib/hostfiles/hostfiles_testhooks.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "lib/dosfs/dospath.h"
#include "lib/dosfs/drives.h"
#include "lib/dosfs/drives_testhooks.h"
#include "lib/exits/doserrors.h"
#include "lib/exits/exits.h"
#include "platform/hostfile.h"
#include "platform/dosfs.h"
#include "platform/filelock.h"
#include "platform/process.h"
#include "platform/rights.h"
#include "platform/signals.h"

namespace {

constexpr std::size_t kDirectoryTextLimit = 127;
constexpr std::size_t kFileNameLimit = 79;

// by HostFile: file name, record size, where its read, its write and the wait for its lock fail
struct HostFileFacts {
  std::string_view name;
  std::size_t recordSize;
  ErrorLocation read;
  ErrorLocation write;
  ErrorLocation lock;
};
constexpr HostFileFacts kHostFileFacts[] = {
    {"SFNODE.DAT", kNodeRecordSize, ErrorLocation::kNodeRead, ErrorLocation::kNodeWrite, ErrorLocation::kNodeLock},
    {"SFSYSTEM.DAT", kSystemRecordSize, ErrorLocation::kSystemRead, ErrorLocation::kSystemWrite,
     ErrorLocation::kSystemLock},
};

// A board file's name as the run tried it, for the lines on standard error: at most 79 of the
// board's characters, each at most three bytes once held as this system holds names.
struct TriedFileName {
  char text[3 * kFileNameLimit + 1] = {};
  std::size_t length = 0;
  std::string_view view() const { return {text, length}; }
  const char* c_str() const { return text; }
  void Assign(std::string_view name) {
    length = name.copy(text, sizeof text - 1);
    text[length] = '\0';
  }
};

// A host file during the run: its one handle, and the name it was opened by.
struct HostFileState {
  HostFileHandle handle = kNoHostFile;
  TriedFileName name;
  HostFileAccess access = HostFileAccess::kReadAndWrite;  // as the file was last opened
};
// The host files' run state, one instance for the run, so that a fresh run is one assignment:
// the two records, the two files, whether the node directory was entered, and the file the last
// record write was made to (which the system log's line names).
struct HostFilesRun {
  NodeRecord nodeRecord{};
  SystemRecord systemRecord{};
  HostFileState files[2];
  bool nodeDirectoryEntered = false;
  HostFile writtenFile = HostFile::kNode;
};
constinit HostFilesRun hostRun;

const HostFileFacts& FactsOf(HostFile file) { return kHostFileFacts[static_cast<int>(file)]; }
HostFileState& StateOf(HostFile file) { return hostRun.files[static_cast<int>(file)]; }

// The name a failed open tried and why it failed, for the line on standard error.
struct FailedOpen {
  TriedFileName name;
  FileError error;                // why the open failed
  const char* refusal = nullptr;  // or why the name itself is refused
  const char* note = nullptr;     // what else the operator should know of the name
};

// Texts reach the platform as DOS strings do: they end at their first NUL byte.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// The working directory as the system gives it.
std::string WorkingDirectoryPath() {
  std::string directory;
  if (GetWorkingDirectory(&directory) != 0) directory = "?";
  return directory;
}

// The working directory, for the lines on standard error, as the system writes paths.
std::string WorkingDirectoryText() { return PathAsWritten(WorkingDirectoryPath()); }

// A name as the tool tried it: a bare name inside the working directory, a path with its own
// directories as written and the directory it was resolved from.
std::string TriedName(const TriedFileName& tried) {
  const std::string name(tried.view());
  if (name.starts_with('/')) return name;
  if (name.find_first_of("/\\:") != std::string::npos) return name + " from " + WorkingDirectoryText();
  const std::string directory = WorkingDirectoryPath();
  return PathAsWritten(directory + (directory.ends_with('/') ? "" : "/") + name);
}

void ChangeDirectoryByRule(std::string_view text, ErrorLocation location) {
  text = UpToNul(text);
  if (text.empty()) return;
  // Cut short, the text could name another directory (NODE12 would become NODE1): it is refused.
  if (DirectoryTextLength(text) > kDirectoryTextLimit)
    HaltRuntimeError(kDosPathNotFound, location,
                     "cannot change to " + std::string(text) + " (SFPATH): longer than " +
                         std::to_string(kDirectoryTextLimit) + " characters, the most a directory may have");
  // As this system holds names, a character may take up to three bytes (a pair of UTF-16 units four).
  char path[3 * kDirectoryTextLimit + 1];
  path[text.copy(path, sizeof path - 1)] = '\0';
  if (text.size() >= 2 && text[1] == ':') {
    const char drive = UpperAscii(text[0]);
    const FileError selected = DosSelectDrive(drive);
    // A drive whose directory root does not take is refused as every such step is.
    if (selected && selected.refusal != Refusal::kNoSuchDrive)
      HaltRuntimeError(DosErrorNumber(selected, HostStep::kOther), location,
                       "cannot change to " + std::string(text) + " (SFPATH): " + DosWhyNoDrive(text[0]));
    if (DosCurrentDrive() != drive)
      HaltRuntimeError(kDosInvalidDrive, location,
                       "cannot change to " + std::string(text) + " (SFPATH): " + DosWhyNoDrive(text[0]));
    if (text.size() == 2) return;
  }
  if (const FileError error = DosChangeDirectory(path))
    HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), location,
                     "cannot change to " + std::string(text) + " (SFPATH) from " + WorkingDirectoryText() + ": " +
                         FileErrorText(error));
}

// The SFPATH directory, entered once: every board file is opened from there. A root run chooses
// whose rights it works with before it opens anything, and a choice that fails ends it there.
void EnterNodeDirectory() {
  if (hostRun.nodeDirectoryEntered) return;
  // A SWDRIVES with a typing error could send a board path to another board: nothing is opened.
  if (const std::string fault = DosDriveMapFault(); !fault.empty())
    HaltRuntimeError(kDosInvalidDrive, ErrorLocation::kNodeDirectoryChange, fault + "; nothing was opened");
  const char* value = ProcessEnvironment("SFPATH");
  // Not cut before the limit is applied: a cut of the bytes could leave a shorter text that names
  // another directory, where a character takes more than one byte.
  ChangeDirectoryByRule(std::string_view(value ? value : ""),
                        ErrorLocation::kNodeDirectoryChange);
  if (const FileError error = TakeRightsForBoard()) {
    uint32_t startedBy = 0, workingAs = 0;
    UsersOfRun(&startedBy, &workingAs);
    const std::string directory = WorkingDirectoryText();
    if (error.refusal == Refusal::kWritableByOthers)
      HaltRuntimeError(kDosAccessDenied, ErrorLocation::kNodeDirectoryChange,
                       directory + " and its SFNODE.DAT are root's, but users other than root may write them or a "
                                   "directory on the way (a write bit of any group or of others, or an ACL entry); "
                                   "root works on no such board, nothing was opened");
    if (error.refusal != Refusal::kNone)
      HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), ErrorLocation::kNodeDirectoryChange,
                       "the way to the working directory " + directory + " ($PWD, else the path from /): " +
                           FileErrorText(error) + "; nothing was opened");
    if (workingAs == startedBy)
      HaltRuntimeError(kDosAccessDenied, ErrorLocation::kNodeDirectoryChange,
                       "cannot look at " + directory + " to choose whose rights root works with: " +
                           FileErrorText(error) + "; nothing was opened");
    HaltRuntimeError(kDosAccessDenied, ErrorLocation::kNodeDirectoryChange,
                     "cannot take the rights of uid " + std::to_string(workingAs) + " for " + directory + ": " +
                         FileErrorText(error) + "; nothing was opened");
  }
  hostRun.nodeDirectoryEntered = true;
}

// The missing-file screen, with what was tried and why where that is known.
[[noreturn]] void FailOpen(HostFile file, const FailedOpen& failure) {
  if (!failure.error && !failure.refusal) HaltMissingFile(FactsOf(file).name, {});
  std::string why = failure.refusal ? failure.refusal : FileErrorText(failure.error);
  if (failure.error.refusal == Refusal::kNoSuchDrive && failure.name.length >= 2)
    why += " (" + DosWhyNoDrive(failure.name.text[0]) + ")";
  if (failure.note) why += std::string("; ") + failure.note;
  HaltMissingFile(FactsOf(file).name, TriedName(failure.name) + ": " + why);
}

// A name the board's rules produce is the board file's only while its last name still ends in the
// file's name once it is cut at its first NUL byte and at 79 characters: a path stored in the node
// record must not become the name of another file by being cut. Uncut, the name may run on from a
// systemPath without a separator at its end (SYS gives SYSSFSYSTEM.DAT), as the board joins it.
const char* RefusalOfCutName(std::string_view joined, std::string_view cut, std::string_view boardName) {
  if (EndsWithIgnoringCase(cut, boardName)) return nullptr;
  if (cut.size() < joined.size() && cut.size() == joined.find('\0'))
    return "the name ends at a NUL byte and no longer ends in the board file's name";
  if (cut.size() < joined.size()) return "the name is cut at 79 characters and no longer ends in the board file's name";
  return "not the board file's name";
}

// A missing file whose last name is longer than the board file's was joined to a systemPath that
// ends in no separator, which the operator may not have meant.
const char* NoteOnMissingName(std::string_view name, std::string_view boardName, FileError error) {
  const std::size_t lastName = name.find_last_of("/\\:") + 1;
  if (error.errnoValue != ENOENT || name.size() - lastName <= boardName.size()) return nullptr;
  return "no separator ends the node record's systemPath, so its last name runs into SFSYSTEM.DAT";
}

// The bound a lock was waited for, in words: "10 seconds" (or the tests' shorter one).
std::string LockBoundText() {
  const int bound = WaitBoundMilliseconds(kLockWaitMilliseconds);
  return bound % 1000 == 0 ? std::to_string(bound / 1000) + " seconds" : std::to_string(bound) + " milliseconds";
}

// What a run that ends before its write has not done: a run that only reads (SWSHOW's) would have
// written nothing anyway, so it has shown nothing.
const char* NotDoneText(HostFileAccess access) { return access == HostFileAccess::kReadOnly ? "shown" : "written"; }

[[noreturn]] void HaltStillLocked(HostFile file, ErrorLocation location) {
  const HostFileState& state = StateOf(file);
  HaltRuntimeError(kDosLockViolation, location,
                   "record 0 of " + TriedName(state.name) + " stayed locked by another program for " + LockBoundText() +
                       "; nothing was " + NotDoneText(state.access));
}

// Opens a board file by the name the rules produce and takes the tools' lock for its record 0 on
// that one handle; a wait that runs out, or a break that ends it, comes before anything is written.
void OpenLocked(HostFile file, std::string_view joined, LockKind kind, HostFileAccess access) {
  const HostFileFacts& facts = FactsOf(file);
  HostFileState& state = StateOf(file);
  state.name.Assign(UpToNul(joined.substr(0, kFileNameLimit)));
  state.access = access;
  if (const char* refusal = RefusalOfCutName(joined, state.name.view(), facts.name))
    FailOpen(file, {state.name, {}, refusal});
  // Cut in the board's own characters, then as this system holds names.
  state.name.Assign(NameFromBoardText(state.name.view()));
  const FileResult<HostFileHandle> opened = DosOpenHostFile(state.name.c_str(), facts.name, access);
  if (const FileError error = opened.error)
    FailOpen(file, {state.name, error, nullptr, NoteOnMissingName(state.name.view(), facts.name, error)});
  state.handle = opened.reached;
  const LockResult locked =
      LockHostFileRecord(&state.handle, kind, facts.recordSize, kLockWaitMilliseconds, EndOnBreakBeforeWait);
  if (locked.outcome == LockOutcome::kLocked) return;
  const std::string what = "record 0 of " + TriedName(state.name);
  const std::string seconds = LockBoundText() + "; nothing was " + NotDoneText(access);
  if (locked.outcome == LockOutcome::kTimedOut) HaltStillLocked(file, facts.lock);
  if (locked.outcome == LockOutcome::kHeldOpen)
    HaltRuntimeError(kDosLockViolation, facts.lock,
                     TriedName(state.name) +
                         " stayed open in another program that shares it with no writer (or with no one), for " +
                         seconds);
  if (locked.outcome == LockOutcome::kBroken) HaltRuntimeError(kDosLockViolation, facts.lock);
  HaltRuntimeError(DosErrorNumber(locked.errnoValue, HostStep::kOther), facts.lock,
                   "cannot lock " + what + ": " + FileErrorText(locked.errnoValue));
}

// Whether the handle's file still holds a whole record under a name: no other program has cut
// it short, written a new file under its name or removed it since it was opened.
void CheckWhole(HostFile file, ErrorLocation location) {
  const HostFileState& state = StateOf(file);
  const FileError error = CheckHostFileWhole(state.handle, FactsOf(file).recordSize);
  if (error.refusal == Refusal::kNoLongerWhole)
    HaltRuntimeError(kDosSharingViolation, location,
                     TriedName(state.name) +
                         " was replaced, removed or cut shorter than one record by another program; nothing was "
                         "written, run the tool again");
  if (error)
    HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), location,
                     "cannot check " + TriedName(state.name) + ": " + FileErrorText(error));
}

// Exactly one record from offset 0; only what still falls short at the end of the file fails.
void ReadRecord(HostFile file) {
  const HostFileState& state = StateOf(file);
  const HostFileFacts& facts = FactsOf(file);
  const FileResult<std::size_t> read = ReadHostFileBytes(state.handle, 0, RecordOf(file), facts.recordSize);
  if (read.error == kTransferLockedOut) HaltStillLocked(file, facts.read);
  if (read.error)
    HaltRuntimeError(DosErrorNumber(read.error, HostStep::kRead), facts.read,
                     "cannot read record 0 of " + TriedName(state.name) + ": " + FileErrorText(read.error));
  if (read.reached < facts.recordSize)
    HaltRuntimeError(kDosShortRead, facts.read,
                     TriedName(state.name) + " is shorter than one record (" + std::to_string(facts.recordSize) +
                         " bytes)");
}

// A record read for itself alone, its handle given up at once: the record must come from the
// file that still bears the name, and the lock goes with the handle.
void ReadAndClose(HostFile file) {
  ReadRecord(file);
  CheckWhole(file, FactsOf(file).read);
  CloseHostFile(&StateOf(file).handle);
}

// "byte 4", "bytes 8 to 9": where a field lies in its record.
std::string BytesText(RecordField field) {
  if (field.width == 1) return "byte " + std::to_string(field.offset);
  return "bytes " + std::to_string(field.offset) + " to " + std::to_string(field.offset + field.width - 1);
}

// The node record's systemPath, exactly as stored, directly followed by the file's name.
std::string SystemFileName() {
  const std::size_t length = hostRun.nodeRecord.bytes[kSystemPathOffset];
  return std::string(reinterpret_cast<const char*>(hostRun.nodeRecord.bytes + kSystemPathOffset + 1), length) + "SFSYSTEM.DAT";
}

}  // namespace

std::string WrittenFileLogName() {
  const std::string_view name = StateOf(hostRun.writtenFile).name.view();
  if (name.starts_with('/') || (name.size() >= 2 && name[1] == ':')) return std::string(name);
  const std::string directory = WorkingDirectoryText();
  return directory + (directory.ends_with('/') ? "" : "/") + std::string(name);
}

namespace {

void OpenNodeFile(LockKind kind, HostFileAccess access) {
  EnterNodeDirectory();
  OpenLocked(HostFile::kNode, "SFNODE.DAT", kind, access);
}

}  // namespace

// SFNODE.DAT is rewritten on one handle under its exclusive lock. A system-record tool reads the
// node record under a shared lock, given up before the system file's lock is taken; the node file
// is opened for reading and writing like every board file a setting tool opens.
void ReadRecordsLockedForChange(HostFile changed) {
  const bool node = changed == HostFile::kNode;
  OpenNodeFile(node ? LockKind::kExclusive : LockKind::kShared, HostFileAccess::kReadAndWrite);
  if (!node) {
    ReadAndClose(HostFile::kNode);
    OpenLocked(HostFile::kSystem, SystemFileName(), LockKind::kExclusive, HostFileAccess::kReadAndWrite);
  }
  ReadRecord(changed);
}

// The checks and the write form one step under the held signals: once the checks pass, no signal
// ends the run before the field's bytes are written. They are on the disk before the status report
// can claim them; the handle, and with it the lock, goes then.
void WriteFieldFlushAndClose(HostFile file, RecordField field) {
  const uint8_t* record = RecordOf(file);
  hostRun.writtenFile = file;
  HostFileState& state = StateOf(file);
  const HostFileFacts& facts = FactsOf(file);
  HoldSignals();
  CheckWhole(file, facts.write);
  // Only the bytes written must lie inside the file size limit, not the whole record.
  const FileError limit = CheckFileSizeLimit(field.offset, field.width);
  if (limit && limit != EFBIG) HaltRuntimeError(DosErrorNumber(limit, HostStep::kWrite), facts.write);
  const auto [error, done] = !limit ? WriteHostFileBytes(state.handle, field.offset, record + field.offset, field.width)
                                    : FileResult<std::size_t>{EFBIG, 0};
  if (error == EFBIG && done == 0)
    HaltRuntimeError(kDosShortWrite, facts.write,
                     "the file size limit (ulimit -f) lies before the end of " + BytesText(field) + " of record 0 of " +
                         TriedName(state.name) + "; nothing was written");
  if (error == kTransferLockedOut && done == 0) HaltStillLocked(file, facts.write);
  if (error)
    HaltRuntimeError(DosErrorNumber(error, HostStep::kWrite), facts.write,
                     "cannot write record 0 of " + TriedName(state.name) + ": " + FileErrorText(error));
  if (done < field.width)
    HaltRuntimeError(kDosShortWrite, facts.write,
                     "only " + std::to_string(done) + " of the " + std::to_string(field.width) + " bytes to write (" +
                         BytesText(field) + ") reached record 0 of " + TriedName(state.name));
  ReleaseSignals();
  if (const FileError flushError = FlushHostFile(state.handle))
    HaltRuntimeError(DosErrorNumber(flushError, HostStep::kWrite), facts.write,
                     "cannot flush record 0 of " + TriedName(state.name) +
                         " to the disk: " + FileErrorText(flushError));
  CloseHostFile(&state.handle);
}

void ReadRecordsToShow(bool withSystemRecord) {
  OpenNodeFile(LockKind::kShared, HostFileAccess::kReadOnly);
  ReadAndClose(HostFile::kNode);
  if (!withSystemRecord) return;
  OpenLocked(HostFile::kSystem, SystemFileName(), LockKind::kShared, HostFileAccess::kReadOnly);
  ReadAndClose(HostFile::kSystem);
}

uint8_t* RecordOf(HostFile file) { return file == HostFile::kNode ? hostRun.nodeRecord.bytes : hostRun.systemRecord.bytes; }

void ResetHostFiles() {
  CloseHostFile(&StateOf(HostFile::kNode).handle);
  CloseHostFile(&StateOf(HostFile::kSystem).handle);
  hostRun = {};
}
