// Fuzz target: a whole tool run, in process, on a fuzzed node record, environment and command line.
//
// Input: a selector byte (bits 0-3 the tool, the catalogue's row modulo its size; bit 4 SFPATH
// unset; bit 5 SWDRIVES unset; bit 6 SFNODE.DAT one byte short of a record; bit 7 SFSYSTEM.DAT
// one byte short), then SFPATH, SWDRIVES, LC_ALL and the command line, parted by NUL bytes ("@"
// in SFPATH and SWDRIVES stands for the scratch directory), then the node record's bytes from
// offset 18 on, systemPath's length byte first, running on round to bytes 0 to 17.
//
// The run starts in <scratch>/home beside a board laid out as an emulator's C: drive:
//   c/Sf/Node1/sfnode.dat (600 bytes)   c/Sf/SfSystem.Dat (300 bytes)   c/link -> Sf
// Whatever the input, a run ends with an exit code the tools use, creates and resizes nothing,
// changes at most the tool's own byte (two for SWLOWSPD) in record 0 of one file, to the value
// its word stands for, and nothing at all when it fails or only answers --help (-h, -?, /?) or --version.
// Paths may lead anywhere: Landlock keeps every write inside the scratch directory and the
// fuzzer's own output directories.
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/references.h"
#include "lib/console/console.h"
#include "lib/exits/doserrors.h"
#include "lib/hostfiles/hostfiles.h"
#include "lib/console/console_testhooks.h"
#include "lib/hostfiles/hostfiles_testhooks.h"
#include "platform/process.h"
#include "platform/process_testhooks.h"
#include "platform/rights_testhooks.h"
#include "platform/speaker_testhooks.h"
#include "testing/toolbytes.h"
#include "tools/lowspeed/lowspeed.h"
#include "tools/switch/catalogue.h"
#include "tools/switch/switch.h"

namespace {

constexpr std::size_t kNodeFileLength = 600;
constexpr std::size_t kSystemFileLength = 300;
constexpr const char* kDirectories[] = {"home", "c", "c/Sf", "c/Sf/Node1"};
constexpr const char* kNodeFile = "c/Sf/Node1/sfnode.dat";
constexpr const char* kSystemFile = "c/Sf/SfSystem.Dat";
// Every number a run may end with: success and the missing-file screen, then the DOS numbers.
constexpr int kExitCodes[] = {0,
                              255,
                              kDosPathNotFound,
                              kDosAccessDenied,
                              kDosInvalidDrive,
                              kDosSharingViolation,
                              kDosLockViolation,
                              kDosShortRead,
                              kDosShortWrite,
                              kDosWriteProtected,
                              kDosDriveNotReady,
                              kDosWriteFault,
                              kDosReadFault,
                              kDosGeneralFailure};

std::string scratch;
std::string home;
int nodeFile = -1;
int systemFile = -1;
// The scratch directories held open, and their modification times: a name made or removed in one
// of them shows as a new time.
int heldDirectories[std::size(kDirectories)];
timespec modifiedAtStart[std::size(kDirectories)];

// Standard error as it was at the start, before libFuzzer closed it for the runs.
int reportDescriptor = STDERR_FILENO;

void Say(const std::string& what) {
  const std::string line = "toolrun_fuzzer: " + what + "\n";
  WriteAllBytes(reportDescriptor, line.data(), line.size());
}

// A broken rule: said, then a crash for libFuzzer to keep the input of.
void Check(bool holds, const char* what) {
  if (holds) return;
  Say(what);
  std::abort();
}

// A step of the harness itself that failed: no finding, the fuzzing cannot go on.
void Need(bool done, const char* what) {
  if (done) return;
  Say(std::string(what) + ": " + std::strerror(errno));
  std::exit(1);
}

// The directory the fuzzer started in, where its relative paths lead: every run ends back there.
int fuzzerDirectory = -1;
struct BackToFuzzerDirectory {
  ~BackToFuzzerDirectory() { Need(fchdir(fuzzerDirectory) == 0, "fchdir"); }
};

struct ProcessEnded {
  int exitCode;
};
[[noreturn]] void ThrowOnExit(int exitCode) { throw ProcessEnded{exitCode}; }

constexpr ToneOps kSilence{[](unsigned) {}, [] {}, [](unsigned) {}};

bool NamesUnchanged() {
  for (std::size_t i = 0; i < std::size(kDirectories); ++i) {
    struct stat status;
    Need(fstat(heldDirectories[i], &status) == 0, "fstat");
    if (status.st_mtim.tv_sec != modifiedAtStart[i].tv_sec || status.st_mtim.tv_nsec != modifiedAtStart[i].tv_nsec)
      return false;
  }
  return true;
}

std::vector<uint8_t> Contents(int descriptor) {
  struct stat status;
  Need(fstat(descriptor, &status) == 0, "fstat");
  std::vector<uint8_t> bytes(static_cast<std::size_t>(status.st_size));
  Need(pread(descriptor, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "pread");
  return bytes;
}

void Lay(int descriptor, const std::vector<uint8_t>& bytes) {
  struct stat status;
  Need(fstat(descriptor, &status) == 0, "fstat");
  if (status.st_size != static_cast<off_t>(bytes.size()))
    Need(ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0, "ftruncate");
  Need(pwrite(descriptor, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()), "pwrite");
}

std::string WithScratch(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '@')
      out += scratch;
    else
      out += c;
  }
  return out;
}

void SetVariable(const char* name, bool unset, std::string_view value) {
  if (unset)
    unsetenv(name);
  else
    setenv(name, std::string(value).c_str(), 1);
}

// Writes, removals and new names only beneath these directories, for this process and its children.
void ConfineWrites(const std::vector<std::string>& writable) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) {
    Say("needs Landlock (Linux 5.13 or later) to keep fuzzed paths from writing outside its scratch directory");
    std::exit(1);
  }
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                              LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                              LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                              LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                              LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
  constexpr uint64_t kRefer = 1ULL << 13;     // LANDLOCK_ACCESS_FS_REFER, from ABI 2
  constexpr uint64_t kTruncate = 1ULL << 14;  // LANDLOCK_ACCESS_FS_TRUNCATE, from ABI 3
  if (abi >= 2) ruleset.handled_access_fs |= kRefer;
  if (abi >= 3) ruleset.handled_access_fs |= kTruncate;
  const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
  Need(rules >= 0, "landlock_create_ruleset");
  const auto allow = [rules](const std::string& path, uint64_t access) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = access;
    beneath.parent_fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    Need(beneath.parent_fd >= 0, path.c_str());
    Need(syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0, "landlock_add_rule");
    close(beneath.parent_fd);
  };
  for (const std::string& directory : writable) allow(directory, ruleset.handled_access_fs);
  // libFuzzer closes the runs' output by opening /dev/null over it.
  allow("/dev/null", LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? kTruncate : 0));
  Need(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0, "prctl");
  Need(syscall(SYS_landlock_restrict_self, rules, 0) == 0, "landlock_restrict_self");
  close(rules);
}

// The directories libFuzzer writes to: the corpus directories named on its command line, the
// artifacts' directory and the working directory (its logs).
std::vector<std::string> FuzzerOutputDirectories(int argc, char** argv) {
  std::vector<std::string> directories;
  char working[PATH_MAX];
  Need(getcwd(working, sizeof working) != nullptr, "getcwd");
  directories.push_back(working);
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    struct stat status;
    if (argument.empty()) continue;
    if (argument[0] != '-') {
      if (stat(argv[i], &status) == 0 && S_ISDIR(status.st_mode)) directories.emplace_back(argument);
      continue;
    }
    for (std::string_view flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
      if (argument.substr(0, flag.size()) != flag) continue;
      std::string path(argument.substr(flag.size()));
      if (path.back() != '/') path = path.substr(0, path.rfind('/') + 1);
      if (!path.empty()) directories.push_back(path);
    }
  }
  return directories;
}

int OpenHostFile(const char* name, std::size_t length) {
  const int descriptor = open((scratch + "/" + name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  Need(descriptor >= 0, name);
  Lay(descriptor, std::vector<uint8_t>(length, 0));
  return descriptor;
}

constexpr std::string_view kScratchPrefix = "swtools-fuzz.";

// Removes exactly what a scratch directory was given and nothing else; rmdir keeps anything more.
void RemoveScratch(const std::string& directory) {
  for (const char* file : {kNodeFile, kSystemFile, "c/link"}) unlink((directory + "/" + file).c_str());
  for (auto name = std::rbegin(kDirectories); name != std::rend(kDirectories); ++name)
    rmdir((directory + "/" + *name).c_str());
  rmdir(directory.c_str());
}

// libFuzzer ends without running exit handlers, so each start removes the scratch directories of
// the runs that have ended (each is named after its process).
void RemoveEndedScratches(const std::string& parent) {
  DIR* listing = opendir(parent.c_str());
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name.substr(0, kScratchPrefix.size()) != kScratchPrefix) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(entry->d_name + kScratchPrefix.size()));
    if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) RemoveScratch(parent + "/" + entry->d_name);
  }
  closedir(listing);
}

// Bytes that are never 0 or 1, so that any byte a run writes shows.
std::vector<uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>((i * 37 + seed) % 250 + 2);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Thousands of runs a second must not flood the machine's system log with their changes.
  setenv("SWLOG", "0", 1);
  // With -jobs or -fork this process only starts the fuzzing processes, which make their own
  // scratch boards: it must leave them free to.
  for (int i = 1; i < *argc; ++i) {
    const std::string_view argument = (*argv)[i];
    for (std::string_view flag : {"-jobs=", "-fork="})
      if (argument.starts_with(flag) && argument.substr(flag.size()) != "0") return 0;
  }
  const char* temporary = std::getenv("TMPDIR");
  char parent[PATH_MAX];
  Need(realpath(temporary && *temporary ? temporary : "/tmp", parent) != nullptr, "realpath");
  RemoveEndedScratches(parent);
  scratch = std::string(parent) + "/" + std::string(kScratchPrefix) + std::to_string(getpid());
  Need(mkdir(scratch.c_str(), 0700) == 0, scratch.c_str());
  home = scratch + "/home";
  for (const char* directory : kDirectories) Need(mkdir((scratch + "/" + directory).c_str(), 0755) == 0, directory);
  Need(symlink("Sf", (scratch + "/c/link").c_str()) == 0, "symlink");
  nodeFile = OpenHostFile(kNodeFile, kNodeFileLength);
  systemFile = OpenHostFile(kSystemFile, kSystemFileLength);
  for (std::size_t i = 0; i < std::size(kDirectories); ++i) {
    heldDirectories[i] = open((scratch + "/" + kDirectories[i]).c_str(), O_PATH | O_CLOEXEC);
    struct stat status;
    Need(heldDirectories[i] >= 0 && fstat(heldDirectories[i], &status) == 0, kDirectories[i]);
    modifiedAtStart[i] = status.st_mtim;
  }

  fuzzerDirectory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  Need(fuzzerDirectory >= 0, "the working directory");
  reportDescriptor = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  Need(reportDescriptor >= 0, "fcntl");
  // The runtime error reports and the lines a run without a terminal writes to standard error
  // would flood the fuzzer's output: unless told otherwise, libFuzzer closes both for the runs.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char closeOutputs[] = "-close_fd_mask=3";
  if (std::none_of(arguments.begin(), arguments.end(),
                   [](const char* argument) { return std::string_view(argument).starts_with("-close_fd_mask="); })) {
    arguments.insert(arguments.begin() + 1, closeOutputs);
    arguments.push_back(nullptr);
    *argv = arguments.data();
    *argc += 1;
  }

  std::vector<std::string> writable = FuzzerOutputDirectories(*argc, *argv);
  writable.push_back(scratch);
  ConfineWrites(writable);
  KeepRightsForTests();
  SetProcessExitHook(ThrowOnExit);
  SetToneOps(&kSilence);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string_view fields[4];
  for (std::string_view& field : fields) {
    const std::size_t end = rest.find('\0');
    field = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  const SwitchSpec& spec = kSwitchSpecs[(selector & 0x0F) % std::size(kSwitchSpecs)];

  static const std::vector<uint8_t> nodePattern = Pattern(kNodeFileLength, 1);
  static const std::vector<uint8_t> systemPattern = Pattern(kSystemFileLength, 2);
  std::vector<uint8_t> node = nodePattern;
  for (std::size_t i = 0; i < std::min(rest.size(), kNodeRecordSize); ++i)
    node[(kSystemPathOffset + i) % kNodeRecordSize] = static_cast<uint8_t>(rest[i]);
  if (selector & 0x40) node.resize(kNodeRecordSize - 1);
  std::vector<uint8_t> system = systemPattern;
  if (selector & 0x80) system.resize(kSystemRecordSize - 1);
  Lay(nodeFile, node);
  Lay(systemFile, system);
  SetVariable("SFPATH", selector & 0x10, WithScratch(fields[0]));
  SetVariable("SWDRIVES", selector & 0x20, WithScratch(fields[1]));
  SetVariable("LC_ALL", fields[2].empty(), fields[2]);
  const BackToFuzzerDirectory back;
  Need(chdir(home.c_str()) == 0, "chdir");

  std::string program = "TOOL";
  std::string line(fields[3]);
  char* argv[] = {program.data(), line.data(), nullptr};
  ProcessStart(2, argv);
  ResetHostFiles();
  StartConsoleForTest(80, 25, GlyphEncodingFromEnvironment(), ColourModeFromEnvironment());
  int exitCode = -1;
  try {
    if (spec.format == SettingFormat::kSpeed)
      RunLowSpeedTool();
    else
      RunSwitchTool(spec);
  } catch (const ProcessEnded& ended) {
    exitCode = ended.exitCode;
  }
  ResetHostFiles();  // lets go of the files the run held

  Check(std::find(std::begin(kExitCodes), std::end(kExitCodes), exitCode) != std::end(kExitCodes),
        "an exit code no tool uses");
  Check(NamesUnchanged(), "a file was made or removed");
  const std::vector<uint8_t> nodeAfter = Contents(nodeFile);
  const std::vector<uint8_t> systemAfter = Contents(systemFile);
  Check(nodeAfter.size() == node.size() && systemAfter.size() == system.size(), "a board file changed its length");

  const std::string word = reference::FirstWord(line);
  const std::string upper = reference::UpperAToZ(word);
  const bool help = upper == "--HELP" || upper == "-H" || upper == "-?" || upper == "/?";
  if (exitCode != 0 || word.empty() || help || upper == "--VERSION") {
    Check(nodeAfter == node && systemAfter == system, "a board file changed in a run that stored nothing");
    if (exitCode == 255) Check(ScreenCell(1, 3).glyph == 0xFE, "no missing-file screen");
    return 0;
  }
  Check(ScreenCell(2, 6).glyph == 0xFE, "no status report");

  // One file took the change: the system record may come from any file systemPath names.
  const bool nodeChanged = nodeAfter != node;
  Check(!(nodeChanged && systemAfter != system), "both board files changed");
  const std::vector<uint8_t>& before = nodeChanged ? node : system;
  const std::vector<uint8_t>& after = nodeChanged ? nodeAfter : systemAfter;
  const testkit::ToolByte& byte = testkit::ToolByteOf(spec.name);
  for (std::size_t i = 0; i < before.size(); ++i)
    Check(before[i] == after[i] || (i >= byte.offset && i < byte.offset + byte.width), "a byte not the tool's changed");
  if (byte.width == 2) {
    Check(!(systemAfter != system), "SWLOWSPD wrote SFSYSTEM.DAT");
    const uint16_t stored = static_cast<uint16_t>(nodeAfter[byte.offset] | nodeAfter[byte.offset + 1] << 8);
    Check(stored == reference::StoredSpeed(word), "the speed stored is not the word's number");
  } else if (before != after) {
    Check(upper == "ON" || upper == "OFF", "a word other than ON or OFF changed the byte");
    Check(after[byte.offset] == (upper == "ON" ? 1 : 0), "the byte does not hold the word's value");
  }
  return 0;
}
