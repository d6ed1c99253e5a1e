// End to end beside a real DOS emulator: dosbox runs a DOS program of ours as the board while the tools run from Linux.
//
// Each row starts Debian's dosbox headless on a scratch copy of the sample board, mounted as
// drive C: with the board in C:\SF. The DOS program (testing/dos/boardop.asm) runs the row's list
// of operations on one board file, and the two sides take turns through marker files: the DOS
// side makes Mk and waits for Gk, and the test runs the row's step k when Mk appears and then makes
// Gk, so no fixed sleep orders them. What the emulator does not give (fresh reads while the board
// keeps a file open, record locks, share modes) is pinned as rows too, so that an emulator that
// behaves otherwise shows up as a changed row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_board.h"
#include "testing/ptyscreen.h"

namespace {

using hostboard::Bytes;
using hostboard::Record;

const std::string kDosbox = "/usr/bin/dosbox";
const std::string kTimeout = "/usr/bin/timeout";
const std::string kBoardOp = SW_BOARDOP;  // BOARDOP.COM as nasm made it
const std::string kSampleBoard = SW_SOURCE_DIR "/sample/board";

constexpr int kEmulatorSeconds = 40;  // `timeout` ends an emulator run that goes on longer
constexpr int kMarkerWaitMs = 25000;  // the DOS side gives up its own waits after 20 s
constexpr int kWindowMicroseconds = 2000000;  // how long strace holds a tool between its read and its write

// The emulator's own settings: no sound or other devices, and a fixed speed, so that it idles
// between its emulated milliseconds rather than spinning while the DOS side waits (several
// emulators run side by side).
const char kSettings[] =
    "[sdl]\nfullscreen=false\noutput=surface\n"
    "[dosbox]\nmemsize=4\n"
    "[cpu]\ncore=normal\ncycles=fixed 10000\n"
    "[mixer]\nnosound=true\n"
    "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
    "[sblaster]\nsbtype=none\n"
    "[gus]\ngus=false\n"
    "[midi]\nmpu401=none\nmididevice=none\n"
    "[joystick]\njoysticktype=none\n"
    "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
    "[dos]\nems=false\n"
    "[ipx]\nipx=false\n";

// Why the rows cannot run here; empty where they can.
std::string WhyNoEmulator() {
  if (access(kDosbox.c_str(), X_OK) != 0) return "dosbox is not installed (scripts/test installs it)";
  if (access(kTimeout.c_str(), X_OK) != 0) return "timeout (coreutils) is not installed";
  if (access(kBoardOp.c_str(), R_OK) != 0) return "the DOS program was not assembled: nasm was missing at build time";
  return "";
}

// A row's own world in a scratch directory: drive/ is the emulator's drive C:, holding the sample
// board in C:\SF (C:\SF\NODE1\SFNODE.DAT and C:\SF\SFSYSTEM.DAT, systemPath "../"); home/ is the
// emulator's HOME, where it writes a settings file of its own; work/ is where the tools start.
class Site {
 public:
  explicit Site(const char* systemPath = nullptr) {
    scratch_.MakeDirectory("drive");
    scratch_.MakeDirectory("home");
    scratch_.MakeDirectory("work");
    std::filesystem::copy(kSampleBoard, Drive() + "/SF", std::filesystem::copy_options::recursive);
    if (systemPath) {
      Bytes node = testkit::ReadFileBytes(File(Record::kNode));
      const std::string path = systemPath;
      node[testkit::kSystemPathAt] = static_cast<uint8_t>(path.size());
      std::copy(path.begin(), path.end(), node.begin() + testkit::kSystemPathAt + 1);
      testkit::WriteFileBytes(File(Record::kNode), node);
    }
    std::ofstream(scratch_.PathOf("dosbox.conf")) << kSettings;
    laid_[0] = testkit::ReadFileBytes(File(Record::kNode));
    laid_[1] = testkit::ReadFileBytes(File(Record::kSystem));
  }

  std::string Drive() const { return scratch_.PathOf("drive"); }
  std::string Home() const { return scratch_.PathOf("home"); }
  std::string Work() const { return scratch_.PathOf("work"); }
  std::string Settings() const { return scratch_.PathOf("dosbox.conf"); }
  std::string Trace() const { return scratch_.PathOf("tool.trace"); }
  std::string File(Record record) const {
    return Drive() + (record == Record::kNode ? "/SF/NODE1/SFNODE.DAT" : "/SF/SFSYSTEM.DAT");
  }
  static std::string DosFile(Record record) {
    return record == Record::kNode ? "C:\\SF\\NODE1\\SFNODE.DAT" : "C:\\SF\\SFSYSTEM.DAT";
  }
  std::string Marker(const std::string& name) const { return Drive() + "/" + name; }
  // The file as the site laid it.
  const Bytes& Laid(Record record) const { return laid_[record == Record::kNode ? 0 : 1]; }
  // What the DOS program wrote, its lines ended by "\n".
  std::string Transcript() const {
    std::string text;
    for (const uint8_t byte : testkit::ReadFileBytes(Marker("OUT.TXT")))
      if (byte != '\r') text += static_cast<char>(byte);
    return text;
  }
  bool HasTranscript() const { return access(Marker("OUT.TXT").c_str(), F_OK) == 0; }

 private:
  testkit::ScratchDirectory scratch_{"swdosbox"};
  Bytes laid_[2];
};

// The emulator, headless, under `timeout`, running the DOS shell's commands.
ptyscreen::PtyOptions EmulatorOptions(const Site& site, int seconds, const std::vector<std::string>& commands) {
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = {kTimeout, "-k", "5", std::to_string(seconds), kDosbox, "-noconsole", "-conf", site.Settings()};
  for (const std::string& command : commands) options.argv.insert(options.argv.end(), {"-c", command});
  options.environment = {"HOME=" + site.Home(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                         "PATH=/usr/bin:/bin"};
  options.timeoutMs = (seconds + 10) * 1000;
  return options;
}

// The emulator running the DOS program on the file with the operations; its output goes to
// C:\OUT.TXT.
ptyscreen::RunningProgram StartBoard(const Site& site, Record file, const std::string& operations) {
  const std::filesystem::path program(kBoardOp);
  return ptyscreen::StartProgram(EmulatorOptions(
      site, kEmulatorSeconds,
      {"mount c \"" + site.Drive() + "\"", "mount d \"" + program.parent_path().string() + "\"", "c:",
       "d:\\" + program.filename().string() + " " + Site::DosFile(file) + " " + operations + " > C:\\OUT.TXT",
       "exit"}));
}

// Whether the process has ended (a zombie counts: the test has not collected it yet).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

// Waits until the condition holds; false where it did not within the bound or the process that
// was to bring it about ended first.
template <typename Condition>
bool AwaitWhile(pid_t running, Condition condition, int timeoutMs = kMarkerWaitMs) {
  for (const long long deadline = testkit::NowMs() + timeoutMs; testkit::NowMs() < deadline;) {
    if (condition()) return true;
    if (Ended(running)) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return condition();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Where the emulator left no transcript at all: why it cannot run here, from a bare start of it,
// or empty where it starts and the fault is the row's.
std::string WhyTheEmulatorDidNotStart(const Site& site) {
  const ptyscreen::PtyRun probe = ptyscreen::RunOnPty(EmulatorOptions(site, 20, {"exit"}));
  if (probe.exited && probe.exitCode == 0) return "";
  std::string last = probe.stderrBytes;
  while (!last.empty() && last.back() == '\n') last.pop_back();
  return "dosbox cannot start here: " + last.substr(last.rfind('\n') + 1);
}

// A tool's run from Linux: with SFPATH at the node folder, or the way a sysop names the
// emulator's drive (SWDRIVES, and SFPATH in DOS form).
ptyscreen::PtyOptions ToolOptions(const Site& site, const std::string& tool, const std::string& word, bool dosPaths) {
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = {hostboard::ToolPath(tool)};
  if (!word.empty()) options.argv.push_back(word);
  options.environment = ptyscreen::EnvironmentWithPath(
      dosPaths ? std::vector<std::string>{"SWDRIVES=C=" + site.Drive(), "SFPATH=C:\\SF\\NODE1"}
               : std::vector<std::string>{"SFPATH=" + site.Drive() + "/SF/NODE1"});
  options.workingDirectory = site.Work();
  return options;
}

struct ByteValue {
  Record record;
  std::size_t offset;
  uint8_t value;
};

Bytes WithValues(Bytes bytes, Record record, const std::vector<ByteValue>& values) {
  for (const ByteValue& changed : values)
    if (changed.record == record) bytes[changed.offset] = changed.value;
  return bytes;
}

// A tool run at one of the DOS side's markers and what it writes to standard output (SWSHOW's
// lines; nothing for the others, which draw on no terminal here). It must end with 0.
struct Step {
  std::string tool;
  std::string word;
  std::string shows;
};

// The sample board's settings as SWSHOW writes them, with SWCOLR as the board left it.
const char kSampleLinesWithAnsiOff[] =
    "SWDOORPW OFF\nSWFORCED OFF\nSWINITCK ON\nSWGFX ON\nSWSECPW ON\nSWNMS ON\nSWCOLR OFF\nSWHCOPY OFF\n"
    "SWNEWF OFF\nSWLOCK OFF\nSWBUZZ ON\nSWLOWSPD 2400\n";

// Columns: the row's name, the board file the DOS program works on, its operations, the tools run
// at its markers M1, M2, ... in turn, whether they name the board in DOS form (SWDRIVES, SFPATH
// C:\SF\NODE1), the systemPath laid into the node record (nullptr: the sample's "../"), what the
// DOS program writes, the bytes of both files that differ at the end from the files as laid.
struct ExchangeRow {
  std::string name;
  Record file;
  std::string operations;
  std::vector<Step> steps;
  bool dosPaths;
  const char* systemPath;
  std::string transcript;
  std::vector<ByteValue> endsWith;
};
void PrintTo(const ExchangeRow& row, std::ostream* out) { *out << row.name; }

const ExchangeRow kExchangeRows[] = {
    // What each side sees of the other's writes.
    {"BoardSeesASwitchToolsChangeOnReopening", Record::kNode, "o0 r4 x mM1 gG1 o0 r4 x", {{"SWCOLR", "OFF", ""}},
     false, nullptr, "o0 ok\nr4 1\nx ok\nmM1 ok\ngG1 ok\no0 ok\nr4 0\nx ok\n", {{Record::kNode, 4, 0}}},
    {"BoardSeesTheMinimumSpeedOnReopening", Record::kNode, "o0 r8 r9 x mM1 gG1 o0 r8 r9 x",
     {{"SWLOWSPD", "9600", ""}}, false, nullptr,
     "o0 ok\nr8 96\nr9 9\nx ok\nmM1 ok\ngG1 ok\no0 ok\nr8 128\nr9 37\nx ok\n",
     {{Record::kNode, 8, 0x80}, {Record::kNode, 9, 0x25}}},
    {"BoardSeesASystemRecordToolsChangeOnReopening", Record::kSystem, "o0 r168 x mM1 gG1 o0 r168 x",
     {{"SWDOORPW", "ON", ""}}, false, nullptr, "o0 ok\nr168 0\nx ok\nmM1 ok\ngG1 ok\no0 ok\nr168 1\nx ok\n",
     {{Record::kSystem, 168, 1}}},
    {"ToolsSeeTheBoardsWriteAfterItsClose", Record::kNode, "o2 w4=0 x mM1 gG1", {{"SWSHOW", "", kSampleLinesWithAnsiOff}},
     false, nullptr, "o2 ok\nw4=0 ok\nx ok\nmM1 ok\ngG1 ok\n", {{Record::kNode, 4, 0}}},
    // The board's write still held in the emulator's buffer when a tool changes another byte:
    // the emulator passes on only the bytes the board wrote, so the tool's change stays.
    {"BoardsHeldWriteKeepsAToolsChangeToAnotherByte", Record::kNode, "o2 r4 w4=0 mM1 gG1 x o0 r3 r4 x",
     {{"SWHCOPY", "ON", ""}}, false, nullptr,
     "o2 ok\nr4 1\nw4=0 ok\nmM1 ok\ngG1 ok\nx ok\no0 ok\nr3 1\nr4 0\nx ok\n",
     {{Record::kNode, 3, 1}, {Record::kNode, 4, 0}}},
    // The board's own DOS path to SFSYSTEM.DAT, followed through SWDRIVES from a DOS-form SFPATH.
    {"DosPathsReachTheEmulatorsDrive", Record::kSystem, "o0 r169 x mM1 gG1 o0 r169 x", {{"SWGFX", "OFF", ""}}, true,
     "C:\\SF\\", "o0 ok\nr169 1\nx ok\nmM1 ok\ngG1 ok\no0 ok\nr169 0\nx ok\n", {{Record::kSystem, 169, 0}}},
    // What dosbox 0.74 does not give. While the board keeps the file open its reads come from the
    // emulator's buffer of the host file, so a tool's change shows only after it opens the file
    // again.
    {"LacksFreshReadsWhileTheBoardKeepsTheFileOpen", Record::kNode, "o0 r4 mM1 gG1 r4 x o0 r4 x",
     {{"SWCOLR", "OFF", ""}}, false, nullptr, "o0 ok\nr4 1\nmM1 ok\ngG1 ok\nr4 1\nx ok\no0 ok\nr4 0\nx ok\n",
     {{Record::kNode, 4, 0}}},
    // The board's write waits in the emulator's buffer: a DOS commit does not pass it on, the
    // board's next read of the file does (and its close, as above).
    {"LacksACommitThatReachesTheHostFile", Record::kNode, "o2 w4=0 mM1 gG1 c mM2 gG2 r5 mM3 gG3 x",
     {{"SWSHOW", "SWCOLR", "ON\n"}, {"SWSHOW", "SWCOLR", "ON\n"}, {"SWSHOW", "SWCOLR", "OFF\n"}}, false, nullptr,
     "o2 ok\nw4=0 ok\nmM1 ok\ngG1 ok\nc ok\nmM2 ok\ngG2 ok\nr5 0\nmM3 ok\ngG3 ok\nx ok\n", {{Record::kNode, 4, 0}}},
    // No record locks (error 1, an unknown function), no SHARE (0: not installed), no share
    // modes (a second deny-all open of the same file succeeds).
    {"LacksRecordLocks", Record::kNode, "o2 l0,512 u0,512 x", {}, false, nullptr,
     "o2 ok\nl0,512 error 1\nu0,512 error 1\nx ok\n", {}},
    {"LacksShare", Record::kNode, "s", {}, false, nullptr, "s 0\n", {}},
    {"LacksShareModes", Record::kNode, "o1 o1 x x", {}, false, nullptr, "o1 ok\no1 ok\nx ok\nx ok\n", {}},
};

// The board opens the file in one of the DOS share modes, tries a record lock on record 0 and
// keeps the file open while a tool changes its byte: the tool ends at once (it would end with 33
// after 10 s had the emulator locked the host file), and the board sees the change once it opens
// the file again. Columns: the mode's name, its number (0 compatibility, 1 deny all, 2 deny write,
// 3 deny read, 4 deny none).
std::vector<ExchangeRow> HeldOpenRows() {
  const struct {
    const char* name;
    const char* mode;
  } modes[] = {{"Compatibility", "0"}, {"DenyAll", "1"}, {"DenyWrite", "2"}, {"DenyRead", "3"}, {"DenyNone", "4"}};
  std::vector<ExchangeRow> rows;
  for (const auto& m : modes) {
    const std::string open = std::string("o") + m.mode;
    rows.push_back({std::string("ToolWorksWhileTheBoardHoldsTheFileIn") + m.name, Record::kNode,
                    open + " l0,512 mM1 gG1 u0,512 x o0 r4 x", {{"SWCOLR", "OFF", ""}}, false, nullptr,
                    open + " ok\nl0,512 error 1\nmM1 ok\ngG1 ok\nu0,512 error 1\nx ok\no0 ok\nr4 0\nx ok\n",
                    {{Record::kNode, 4, 0}}});
  }
  return rows;
}

class ExchangeTest : public ::testing::TestWithParam<ExchangeRow> {};

TEST_P(ExchangeTest, BoardAndToolsSideBySide) {
  if (const std::string why = WhyNoEmulator(); !why.empty()) GTEST_SKIP() << why;
  const ExchangeRow& row = GetParam();
  const Site site(row.systemPath);
  ptyscreen::RunningProgram board = StartBoard(site, row.file, row.operations);
  for (std::size_t k = 1; k <= row.steps.size(); ++k) {
    const Step& step = row.steps[k - 1];
    SCOPED_TRACE("step " + std::to_string(k) + ": " + step.tool + " " + step.word);
    const std::string marker = site.Marker("M" + std::to_string(k));
    if (!AwaitWhile(board.pid, [&] { return Exists(marker); })) break;
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(ToolOptions(site, step.tool, step.word, row.dosPaths));
    EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.stdoutBytes, step.shows);
    std::ofstream(site.Marker("G" + std::to_string(k)));
  }
  const ptyscreen::PtyRun emulator = ptyscreen::FinishProgram(board);
  if (!site.HasTranscript())
    if (const std::string why = WhyTheEmulatorDidNotStart(site); !why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(emulator.exitCode, 0) << ptyscreen::DescribeRun(emulator);
  EXPECT_EQ(site.Transcript(), row.transcript);
  for (const Record record : {Record::kNode, Record::kSystem})
    testkit::ExpectSameBytes(testkit::ReadFileBytes(site.File(record)),
                             WithValues(site.Laid(record), record, row.endsWith),
                             record == Record::kNode ? "SFNODE.DAT" : "SFSYSTEM.DAT");
}

std::string RowName(const ::testing::TestParamInfo<ExchangeRow>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(Rows, ExchangeTest, ::testing::ValuesIn(kExchangeRows), RowName);
INSTANTIATE_TEST_SUITE_P(ShareModes, ExchangeTest, ::testing::ValuesIn(HeldOpenRows()), RowName);

// Columns: the tool, its word, the file it changes, the byte of that file's record 0 that the
// board changes meanwhile (never one of the tool's), the board's value for it.
struct WindowRow {
  const char* tool;
  const char* word;
  Record file;
  std::size_t boardOffset;
  uint8_t boardValue;
};
void PrintTo(const WindowRow& row, std::ostream* out) { *out << row.tool; }

const WindowRow kWindowRows[] = {
    {"SWHCOPY", "ON", Record::kNode, 4, 7},
    {"SWLOWSPD", "9600", Record::kNode, 5, 7},
    {"SWFORCED", "ON", Record::kSystem, 168, 7},
};

class WindowTest : public ::testing::TestWithParam<WindowRow> {};

// The tool is held by strace between its read of record 0 and its write; meanwhile the board
// opens the file, tries a lock on the record (the emulator has none, so it does not wait), writes
// its byte and closes the file, which passes the byte on to the host file. The board's change
// must survive the tool's write, and the tool's own byte must hold the tool's value.
TEST_P(WindowTest, BoardsChangeMadeWhileAToolIsBetweenItsReadAndItsWriteSurvives) {
  if (const std::string why = WhyNoEmulator(); !why.empty()) GTEST_SKIP() << why;
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const WindowRow& row = GetParam();
  const Site site;
  const std::string file = site.File(row.file);
  const std::string recordLength = row.file == Record::kNode ? "512" : "256";
  const std::string boardWrite = "w" + std::to_string(row.boardOffset) + "=" + std::to_string(row.boardValue);
  ptyscreen::RunningProgram board = StartBoard(site, row.file, "mM1 gG1 o2 l0," + recordLength + " " + boardWrite + " x mM2");
  const bool ready = AwaitWhile(board.pid, [&] { return Exists(site.Marker("M1")); });
  if (!ready) {
    ptyscreen::FinishProgram(board);
    if (const std::string why = WhyTheEmulatorDidNotStart(site); !why.empty()) GTEST_SKIP() << why;
    FAIL() << "the DOS program never got going: " << site.Transcript();
  }

  // The tool's first read of the file (its record 0) is held; strace notes it as DELAYED then.
  const std::string trace = site.Trace();
  ptyscreen::PtyOptions options = ToolOptions(site, row.tool, row.word, false);
  std::vector<std::string> argv = testkit::Tracer();
  argv.insert(argv.end(), {"-o", trace, "-P", file, "-e", "trace=read,pread64", "-e",
                           "inject=read,pread64:delay_exit=" + std::to_string(kWindowMicroseconds) + ":when=1"});
  argv.insert(argv.end(), options.argv.begin(), options.argv.end());
  options.argv = argv;
  ptyscreen::RunningProgram tool = ptyscreen::StartProgram(options);
  const bool held = AwaitWhile(tool.pid, [&] {
    std::ifstream in(trace);
    return std::string(std::istreambuf_iterator<char>(in), {}).find("(DELAYED)") != std::string::npos;
  });
  std::ofstream(site.Marker("G1"));
  const bool boardDone = AwaitWhile(board.pid, [&] { return Exists(site.Marker("M2")); });
  const Bytes inWindow = testkit::ReadFileBytes(file);
  const ptyscreen::PtyRun run = ptyscreen::FinishProgram(tool);
  const ptyscreen::PtyRun emulator = ptyscreen::FinishProgram(board);

  ASSERT_TRUE(held) << "the tool was never held at its read: " << ptyscreen::DescribeRun(run);
  ASSERT_TRUE(boardDone) << "the board did not write: " << site.Transcript();
  const std::vector<ByteValue> boardChange = {{row.file, row.boardOffset, row.boardValue}};
  const Bytes boardWrote = WithValues(site.Laid(row.file), row.file, boardChange);
  ASSERT_EQ(inWindow, boardWrote) << "the board's write did not reach the file while the tool was held";
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(emulator.exitCode, 0) << ptyscreen::DescribeRun(emulator);
  EXPECT_EQ(site.Transcript(),
            "mM1 ok\ngG1 ok\no2 ok\nl0," + recordLength + " error 1\n" + boardWrite + " ok\nx ok\nmM2 ok\n");
  testkit::ExpectSameBytes(testkit::ReadFileBytes(file), hostboard::Changed(boardWrote, row.file, row.tool, row.word),
                           "after the tool's write (the board wrote " + std::to_string(row.boardValue) + " into byte " +
                               std::to_string(row.boardOffset) + ")");
  const Record other = row.file == Record::kNode ? Record::kSystem : Record::kNode;
  testkit::ExpectSameBytes(testkit::ReadFileBytes(site.File(other)), site.Laid(other), "the other file");
}

std::string ToolName(const ::testing::TestParamInfo<WindowRow>& row) { return row.param.tool; }
INSTANTIATE_TEST_SUITE_P(Tools, WindowTest, ::testing::ValuesIn(kWindowRows), ToolName);

}  // namespace
