// Record 0 of the board's two files: open existing only, locked, read and rewritten in place and flushed, never created or resized.
#include "lib/hostfiles/hostfiles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/dosfs/drives.h"
#include "lib/dosfs/dospath.h"
#include "lib/hostfiles/doserrors.h"
#include "platform/dosfs.h"
#include "platform/filelock.h"
#include "platform/interrupted.h"
#include "platform/process.h"
#include "platform/signals.h"

NodeRecord nodeRecord;
SystemRecord systemRecord;

namespace {

constexpr std::size_t kPathVariableLimit = 255;
constexpr std::size_t kDirectoryTextLimit = 127;
constexpr std::size_t kFileNameLimit = 79;
constexpr int kClosed = -1;

// by HostFile: record size, where its read, its write and the wait for its lock fail
struct HostFileFacts {
  std::size_t recordSize;
  ErrorLocation read;
  ErrorLocation write;
  ErrorLocation lock;
};
constexpr HostFileFacts kHostFileFacts[] = {
    {kNodeRecordSize, ErrorLocation::kNodeRead, ErrorLocation::kNodeWrite, ErrorLocation::kNodeLock},
    {kSystemRecordSize, ErrorLocation::kSystemRead, ErrorLocation::kSystemWrite, ErrorLocation::kSystemLock},
};

// A host file's descriptors during the run.
struct HostFileState {
  int descriptor = kClosed;      // the handle of the read or of the rewrite
  struct stat opened;            // that handle's file as the open found it
  int lockDescriptor = kClosed;  // holds the lock on record 0
  struct stat locked;            // the file the lock is on
};
HostFileState hostFiles[2];

const HostFileFacts& FactsOf(HostFile file) { return kHostFileFacts[static_cast<int>(file)]; }
HostFileState& StateOf(HostFile file) { return hostFiles[static_cast<int>(file)]; }

// Held open rather than named: a return reaches them however deep they lie.
DosDirectoryMark startDirectory;
// The node directory the first change reached, so that the rewrite goes to the file that was read
// even where SFPATH is relative.
DosDirectoryMark nodeDirectory;
bool nodeDirectoryEntered;
// The name the last failed open tried and why it failed, for the line on standard error.
struct FailedOpen {
  std::string name;
  int error = 0;                  // the errno value, or kNoSuchDrive
  const char* refusal = nullptr;  // or why a file that did open is refused
} failedOpen;

// Texts reach the platform as DOS strings do: they end at their first NUL byte.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

void ChangeDirectoryByRule(std::string_view text, ErrorLocation location) {
  text = UpToNul(text.substr(0, kDirectoryTextLimit));
  if (text.empty()) return;
  if (text.size() >= 2 && text[1] == ':') {
    const char drive = UpperAscii(text[0]);
    DosSelectDrive(drive);
    if (DosCurrentDrive() != drive) HaltRuntimeError(kDosInvalidDrive, location);
    if (text.size() == 2) return;
  }
  const std::string path(text);
  if (const int error = DosChangeDirectory(path.c_str()))
    HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), location);
}

void EnterNodeDirectory() {
  if (nodeDirectoryEntered) {
    if (const int error = DosReturnToMark(nodeDirectory))
      HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), ErrorLocation::kNodeDirectoryChange);
    return;
  }
  const char* value = ProcessEnvironment("SFPATH");
  ChangeDirectoryByRule(std::string_view(value ? value : "").substr(0, kPathVariableLimit),
                        ErrorLocation::kNodeDirectoryChange);
  // Where the directory reached cannot be held, a second change could not be trusted to reach it
  // again: the rewrite then stops here, before anything is written.
  if (const int error = DosMarkDirectory(".", &nodeDirectory))
    HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), ErrorLocation::kNodeDirectoryChange);
  nodeDirectoryEntered = true;
}

void Close(int& descriptor) {
  if (descriptor != kClosed) close(descriptor);
  descriptor = kClosed;
}

// A failed open, noted for the line on standard error; where the open itself worked, its
// descriptor is closed again.
[[noreturn]] void FailOpen(HostFile file, FailedOpen failure, int descriptor = kClosed) {
  failedOpen = std::move(failure);
  Close(descriptor);
  HaltMissingFile(file);
}

// How a board file is opened: for reading and writing, as every tool that changes a setting
// opens both files, or for reading only, by a tool that only shows them.
enum class Access { kReadAndWrite, kReadOnly };

// Opens an existing board file. A device, a pipe or a directory is no board file, and a file
// without any write permission is read-only for everybody, root included (an emulator shows the
// DOS read-only attribute that way): all of them are refused like a file that cannot be opened,
// the last one only where the file is to be written. The platform opens without waiting, so that
// a pipe or a terminal cannot hold the tool up.
int OpenRegularFile(const std::string& path, HostFile file, struct stat* status, Access access) {
  int descriptor = kClosed;
  const int error = path.empty()                   ? ENOENT
                    : access == Access::kReadOnly ? DosOpenExistingForReading(path.c_str(), &descriptor)
                                                  : DosOpenExisting(path.c_str(), &descriptor);
  if (error != 0) FailOpen(file, {path, error});
  if (RetryInterrupted([&] { return fstat(descriptor, status); }) != 0) FailOpen(file, {path, errno}, descriptor);
  if (!S_ISREG(status->st_mode)) FailOpen(file, {path, 0, "not a regular file"}, descriptor);
  if (access == Access::kReadAndWrite && (status->st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    FailOpen(file, {path, 0, "read-only, nobody may write to it"}, descriptor);
  return descriptor;
}

// The screen's words, then the file the open tried, from the directory it was resolved in, and
// why it failed: "SFNODE.DAT Was Not Found! (/srv/board/NODE1/SFNODE.DAT: No such file or directory)".
std::string MissingFileMessage(std::string_view screenWords) {
  std::string message(screenWords);
  if (failedOpen.error == 0 && !failedOpen.refusal) return message;
  std::string directory;
  if (DosGetLinuxDirectory(&directory) != 0) directory = "?";
  const std::string& name = failedOpen.name;
  const std::string tried = name.starts_with('/') ? name
                            : name.find_first_of("/\\:") != std::string::npos
                                ? name + " from " + directory
                                : directory + (directory.ends_with('/') ? "" : "/") + name;
  const char* why = failedOpen.refusal                ? failedOpen.refusal
                    : failedOpen.error == kNoSuchDrive ? "no such drive"
                                                       : std::strerror(failedOpen.error);
  return message + " (" + tried + ": " + why + ")";
}

// The lock's descriptor is opened by the same name as the handles; a wait that runs out, or a
// break that ends it, comes before anything is written.
void TakeLock(HostFile file, const std::string& path, LockKind kind, Access access) {
  HostFileState& state = StateOf(file);
  state.lockDescriptor = OpenRegularFile(path, file, &state.locked, access);
  const int result = LockFileBytes(state.lockDescriptor, kind, 0, static_cast<off_t>(FactsOf(file).recordSize),
                                   kLockWaitMilliseconds, ActOnBreakRequest);
  if (result == 0) return;
  if (result == kLockTimedOut || result == kLockBroken) HaltRuntimeError(kDosLockViolation, FactsOf(file).lock);
  HaltRuntimeError(DosErrorNumber(result, HostStep::kOther), FactsOf(file).lock);
}

void ReleaseLock(HostFile file) { Close(StateOf(file).lockDescriptor); }

// The handle of a read or a rewrite, under the lock, which is taken first where it is not held.
void OpenLocked(HostFile file, std::string_view name, LockKind kind, Access access = Access::kReadAndWrite) {
  const std::string path(UpToNul(name.substr(0, kFileNameLimit)));
  HostFileState& state = StateOf(file);
  if (state.lockDescriptor == kClosed) TakeLock(file, path, kind, access);
  state.descriptor = OpenRegularFile(path, file, &state.opened, access);
  // O_NONBLOCK served the open alone; the transfers go as usual (a network or user-space file
  // system may be told of the flag).
  if (RetryInterrupted([&] { return fcntl(state.descriptor, F_SETFL, 0); }) != 0)
    FailOpen(file, {path, errno}, std::exchange(state.descriptor, kClosed));
}

// The handle names the file the lock is on: no other program has put a file of the same name in
// its place since.
bool HandleIsOnLockedFile(const HostFileState& state) {
  return state.opened.st_dev == state.locked.st_dev && state.opened.st_ino == state.locked.st_ino;
}

// Exactly one record at offset 0; a partial transfer goes on, only what still falls short fails.
void TransferRecord(HostStep step, int descriptor, uint8_t* record, std::size_t size, ErrorLocation location) {
  std::size_t done = 0;
  while (done < size) {
    const auto offset = static_cast<off_t>(done);
    const ssize_t count = step == HostStep::kRead ? pread(descriptor, record + done, size - done, offset)
                                                  : pwrite(descriptor, record + done, size - done, offset);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) HaltRuntimeError(DosErrorNumber(errno, step), location);
    if (count == 0) HaltRuntimeError(step == HostStep::kRead ? kDosShortRead : kDosShortWrite, location);
    done += static_cast<std::size_t>(count);
  }
}

void ReadRecord(HostFile file, uint8_t* record) {
  const HostFileState& state = StateOf(file);
  const HostFileFacts& facts = FactsOf(file);
  if (!HandleIsOnLockedFile(state)) HaltRuntimeError(kDosSharingViolation, facts.read);
  TransferRecord(HostStep::kRead, state.descriptor, record, facts.recordSize, facts.read);
}

// The largest file the process may write, or RLIM_INFINITY.
rlim_t FileSizeLimit(ErrorLocation location) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) HaltRuntimeError(DosErrorNumber(errno, HostStep::kWrite), location);
  return limit.rlim_cur;
}

// The checks and the write form one step under the held signals: once the checks pass, no signal
// ends the run before the whole record is written. The record is on the disk before the status
// report can claim it, and only then is the lock given up.
void WriteRecord(HostFile file, uint8_t* record) {
  const HostFileState& state = StateOf(file);
  const HostFileFacts& facts = FactsOf(file);
  HoldSignals();
  if (!HandleIsOnLockedFile(state) || static_cast<std::size_t>(state.opened.st_size) < facts.recordSize)
    HaltRuntimeError(kDosSharingViolation, facts.write);
  const rlim_t limit = FileSizeLimit(facts.write);
  if (limit != RLIM_INFINITY && limit < facts.recordSize) HaltRuntimeError(kDosShortWrite, facts.write);
  TransferRecord(HostStep::kWrite, state.descriptor, record, facts.recordSize, facts.write);
  ReleaseSignals();
  if (RetryInterrupted([&] { return fdatasync(state.descriptor); }) != 0)
    HaltRuntimeError(DosErrorNumber(errno, HostStep::kWrite), facts.write);
  ReleaseLock(file);
}

void WriteHexDigits(uint32_t value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
}

// The node record's systemPath, exactly as stored, directly followed by the file's name.
std::string SystemFileName() {
  const std::size_t length = nodeRecord.bytes[kSystemPathOffset];
  return std::string(reinterpret_cast<const char*>(nodeRecord.bytes + kSystemPathOffset + 1), length) + "SFSYSTEM.DAT";
}

// Record 0 read for showing alone: opened for reading only, under a shared lock held for the read
// and given up at once, so that no rewrite by another tool is seen half done.
void ReadForViewing(HostFile file, std::string_view name) {
  OpenLocked(file, name, LockKind::kShared, Access::kReadOnly);
  ReadRecord(file, HostFileOpsOf(file).record);
  Close(StateOf(file).descriptor);
  ReleaseLock(file);
}

void OpenNode(LockKind kind) {
  EnterNodeDirectory();
  OpenLocked(HostFile::kNode, "SFNODE.DAT", kind);
}

void ReadNode(LockKind kind) {
  OpenNode(kind);
  ReadRecord(HostFile::kNode, nodeRecord.bytes);
  CloseNodeFile();
}

}  // namespace

void RememberWorkingDirectory() {
  if (DosMarkDirectory(".", &startDirectory) != 0) DosMarkDirectory("/", &startDirectory);
}

void RestoreWorkingDirectory() {
  // Linux keeps the working directory inside the process, so a return that fails (a start
  // directory this user may not enter, one removed meanwhile) changes nothing the operator
  // could see: the rewrite that came before stands, and so does the run's success.
  DosReturnToMark(startDirectory);
}

void OpenNodeFile() { OpenNode(LockKind::kExclusive); }

void ReadNodeFile() { ReadNode(LockKind::kExclusive); }

void WriteNodeRecord() { WriteRecord(HostFile::kNode, nodeRecord.bytes); }

void CloseNodeFile() { Close(StateOf(HostFile::kNode).descriptor); }

void OpenSystemFile() { OpenLocked(HostFile::kSystem, SystemFileName(), LockKind::kExclusive); }

void ReadSystemFile() {
  OpenSystemFile();
  ReadRecord(HostFile::kSystem, systemRecord.bytes);
  CloseSystemFile();
}

void WriteSystemRecord() { WriteRecord(HostFile::kSystem, systemRecord.bytes); }

void CloseSystemFile() { Close(StateOf(HostFile::kSystem).descriptor); }

void ReadNodeFileForViewing() {
  EnterNodeDirectory();
  ReadForViewing(HostFile::kNode, "SFNODE.DAT");
}

void ReadSystemFileForViewing() { ReadForViewing(HostFile::kSystem, SystemFileName()); }

namespace {

// The node record is read under a shared lock, given up before the system file's lock is taken.
void ReadNodeAndSystemFiles() {
  ReadNode(LockKind::kShared);
  ReleaseLock(HostFile::kNode);
  ReadSystemFile();
}

// by HostFile: records read, reopen, rewrite, close, buffer
constexpr HostFileOps kHostFileOps[] = {
    {ReadNodeFile, OpenNodeFile, WriteNodeRecord, CloseNodeFile, nodeRecord.bytes},
    {ReadNodeAndSystemFiles, OpenSystemFile, WriteSystemRecord, CloseSystemFile, systemRecord.bytes},
};
static_assert(static_cast<int>(HostFile::kNode) == 0 && static_cast<int>(HostFile::kSystem) == 1);

}  // namespace

const HostFileOps& HostFileOpsOf(HostFile file) { return kHostFileOps[static_cast<int>(file)]; }

void HaltMissingFile(HostFile file) {
  const std::string_view notFound = file == HostFile::kNode ? " SFNODE.DAT Was Not Found!" : " SFSYSTEM.DAT Was Not Found!";
  ReportWhereNoTerminal(MissingFileMessage(notFound.substr(1)));
  ClearScreen();
  SetForeground(kWhite);
  SetBackground(kBlack);
  WriteLine("");
  WriteLine("");
  WriteText("■"_cp437);
  WriteText(notFound);
  WriteLine("");
  WriteText("■"_cp437);
  WriteText(" Halting!!!");
  WriteText("\a");
  WriteLine("");
  EndProgram(255);
}

void ReportWhereNoTerminal(std::string_view message) {
  if (ConsoleReachesTerminal()) return;
  std::string line(ProcessName());
  line.append(": ").append(message).append("\n");
  WriteAllBytes(STDERR_FILENO, line.data(), line.size());
}

std::size_t FormatRuntimeErrorReport(int errorNumber, ErrorLocation location, char* out) {
  constexpr std::string_view kHead = "Runtime error ";
  std::size_t length = kHead.copy(out, kHead.size());
  for (int divisor : {100, 10, 1}) out[length++] = static_cast<char>('0' + errorNumber / divisor % 10);
  length += std::string_view(" at ").copy(out + length, 4);
  const auto where = static_cast<uint32_t>(location);
  WriteHexDigits(where >> 16, 4, out + length);
  out[length + 4] = ':';
  WriteHexDigits(where & 0xFFFF, 4, out + length + 5);
  length += 9;
  length += std::string_view(".\r\n").copy(out + length, 3);
  return length;
}

void HaltRuntimeError(int errorNumber, ErrorLocation location) {
  ActOnBreakRequest();  // a break that is due takes the report's place
  char report[40];
  PrepareStandardOutputLine();
  ProcessWriteStandardOutput(report, FormatRuntimeErrorReport(errorNumber, location, report));
  NoteStandardOutputLine();
  EndProgram(errorNumber);
}

void ResetHostFiles() {
  CloseNodeFile();
  CloseSystemFile();
  ReleaseLock(HostFile::kNode);
  ReleaseLock(HostFile::kSystem);
  nodeRecord = {};
  systemRecord = {};
  DosReleaseMark(&startDirectory);
  DosReleaseMark(&nodeDirectory);
  nodeDirectoryEntered = false;
  failedOpen = {};
  DosResetDrives();
}
