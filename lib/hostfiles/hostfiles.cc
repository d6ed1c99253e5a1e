// Record 0 of the board's two files: open existing only, read and rewrite in place, never create or resize.
#include "lib/hostfiles/hostfiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "lib/console/console.h"
#include "lib/console/cp437.h"
#include "lib/dosfs/drives.h"
#include "lib/hostfiles/doserrors.h"
#include "platform/process.h"
#include "platform/signals.h"

NodeRecord nodeRecord;
SystemRecord systemRecord;

namespace {

constexpr std::size_t kPathVariableLimit = 255;
constexpr std::size_t kDirectoryTextLimit = 127;
constexpr std::size_t kFileNameLimit = 79;
constexpr int kClosed = -1;

int nodeDescriptor = kClosed;
int systemDescriptor = kClosed;
// Held open rather than named: a return reaches them however deep they lie.
DosDirectoryMark startDirectory;
// The node directory the first change reached, so that the rewrite goes to the file that was read
// even where SFPATH is relative.
DosDirectoryMark nodeDirectory;
bool nodeDirectoryEntered;
// The name the last failed open tried and why it failed, for the line on standard error.
struct FailedOpen {
  std::string name;
  int error = 0;
} failedOpen;

// Texts reach the platform as DOS strings do: they end at their first NUL byte.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

void ChangeDirectoryByRule(std::string_view text, ErrorLocation location) {
  text = UpToNul(text.substr(0, kDirectoryTextLimit));
  if (text.empty()) return;
  if (text.size() >= 2 && text[1] == ':') {
    char drive = text[0];
    if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 32);
    DosSelectDrive(drive);
    if (DosCurrentDrive() != drive) HaltRuntimeError(kDosInvalidDrive, location);
    if (text.size() == 2) return;
  }
  const std::string path(text);
  if (const int error = DosChangeDirectory(path.c_str())) HaltRuntimeError(DosErrorNumber(error, HostStep::kOther), location);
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

int OpenOrHalt(std::string_view name, HostFile file) {
  const std::string path(UpToNul(name.substr(0, kFileNameLimit)));
  int descriptor = kClosed;
  const int error = path.empty() ? ENOENT : DosOpenExisting(path.c_str(), &descriptor);
  if (error != 0) {
    failedOpen = {path, error};
    HaltMissingFile(file);
  }
  return descriptor;
}

// The screen's words, then the file the open tried, from the directory it was resolved in, and
// why it failed: "SFNODE.DAT Was Not Found! (/srv/board/NODE1/SFNODE.DAT: No such file or directory)".
std::string MissingFileMessage(std::string_view screenWords) {
  std::string message(screenWords);
  if (failedOpen.error == 0) return message;
  std::string directory;
  if (DosGetLinuxDirectory(&directory) != 0) directory = "?";
  const std::string& name = failedOpen.name;
  const std::string tried = name.starts_with('/') ? name
                            : name.find_first_of("/\\:") != std::string::npos
                                ? name + " from " + directory
                                : directory + (directory.ends_with('/') ? "" : "/") + name;
  const char* why = failedOpen.error == kNoSuchDrive ? "no such drive" : std::strerror(failedOpen.error);
  return message + " (" + tried + ": " + why + ")";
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

void ReadRecord(int descriptor, uint8_t* record, std::size_t size, ErrorLocation location) {
  TransferRecord(HostStep::kRead, descriptor, record, size, location);
}

void WriteRecord(int descriptor, uint8_t* record, std::size_t size, ErrorLocation location) {
  HoldSignals();  // a signal never leaves the record half written
  TransferRecord(HostStep::kWrite, descriptor, record, size, location);
  ReleaseSignals();
}

void Close(int& descriptor) {
  if (descriptor != kClosed) close(descriptor);
  descriptor = kClosed;
}

void WriteHexDigits(uint32_t value, int digits, char* out) {
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789ABCDEF"[value & 0xF];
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

void OpenNodeFile() {
  EnterNodeDirectory();
  nodeDescriptor = OpenOrHalt("SFNODE.DAT", HostFile::kNode);
}

void ReadNodeFile() {
  OpenNodeFile();
  ReadRecord(nodeDescriptor, nodeRecord.bytes, kNodeRecordSize, ErrorLocation::kNodeRead);
  CloseNodeFile();
}

void WriteNodeRecord() { WriteRecord(nodeDescriptor, nodeRecord.bytes, kNodeRecordSize, ErrorLocation::kNodeWrite); }

void CloseNodeFile() { Close(nodeDescriptor); }

void OpenSystemFile() {
  const std::size_t length = nodeRecord.bytes[kSystemPathOffset];
  std::string name(reinterpret_cast<const char*>(nodeRecord.bytes + kSystemPathOffset + 1), length);
  name += "SFSYSTEM.DAT";
  systemDescriptor = OpenOrHalt(name, HostFile::kSystem);
}

void ReadSystemFile() {
  OpenSystemFile();
  ReadRecord(systemDescriptor, systemRecord.bytes, kSystemRecordSize, ErrorLocation::kSystemRead);
  CloseSystemFile();
}

void WriteSystemRecord() {
  WriteRecord(systemDescriptor, systemRecord.bytes, kSystemRecordSize, ErrorLocation::kSystemWrite);
}

void CloseSystemFile() { Close(systemDescriptor); }

namespace {

void ReadNodeAndSystemFiles() {
  ReadNodeFile();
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
  std::string line = program_invocation_short_name;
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
  nodeRecord = {};
  systemRecord = {};
  DosReleaseMark(&startDirectory);
  DosReleaseMark(&nodeDirectory);
  nodeDirectoryEntered = false;
  failedOpen = {};
  DosResetDrives();
}
