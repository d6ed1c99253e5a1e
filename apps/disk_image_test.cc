// End to end on a board inside a FAT disk image, mounted through FUSE with fusefat: many tools at once, batch after batch.
//
// An emulator that boots DOS from a disk image keeps the board's files inside the image; to
// change a setting the sysop stops the emulator, mounts the image with fusefat and runs the tools
// with SWDRIVES naming the mount as drive C:. The image here is made with mkfs.fat and mcopy from
// the sample board, and what the tools leave is read both through the mount and, after it is gone,
// out of the image itself with mcopy, as the emulator would read it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "apps/host_board.h"
#include "testing/ptyscreen.h"

namespace {

using hostboard::Bytes;
using hostboard::Record;

const std::string kSampleBoard = SW_SOURCE_DIR "/sample/board";
const std::string kMkfsFat = "/usr/sbin/mkfs.fat";
const std::string kMmd = "/usr/bin/mmd";
const std::string kMcopy = "/usr/bin/mcopy";
const std::string kFusefat = "/usr/bin/fusefat";
// fuse's fusermount, or fuse3's where that is the one installed.
const std::string kFusermount =
    access("/usr/bin/fusermount", X_OK) == 0 ? "/usr/bin/fusermount" : "/usr/bin/fusermount3";

constexpr int kBatches = 12;
constexpr int kCopiesOfEachTool = 2;  // 24 tools at once

// Why the test cannot run here; empty where it can.
std::string WhyNoFuseFat() {
  for (const std::string& program : {kMkfsFat, kMmd, kMcopy, kFusefat, kFusermount})
    if (access(program.c_str(), X_OK) != 0)
      return program + " is not installed (scripts/test installs dosfstools, mtools and fusefat)";
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "FUSE is not available here: /dev/fuse cannot be opened";
  close(fuse);
  return "";
}

// The program's run with the arguments; empty where it ended with 0, else how it went.
std::string RunProgram(const std::vector<std::string>& argv) {
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = argv;
  options.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "MTOOLS_SKIP_CHECK=1"};
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  return run.exited && run.exitCode == 0 ? "" : argv.front() + ": " + ptyscreen::DescribeRun(run);
}

// Whether some process still has the file open (the FUSE daemon goes on writing its image for a
// moment after the unmount).
bool OpenBySomeone(const std::string& path) {
  const std::filesystem::path target = std::filesystem::canonical(path);
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    std::error_code unreadable;
    for (const auto& descriptor : std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
      std::error_code gone;
      if (std::filesystem::read_symlink(descriptor.path(), gone) == target) return true;
    }
  }
  return false;
}

// The image mounted on a folder for as long as the object lives.
class Mount {
 public:
  Mount(const std::string& image, const std::string& folder) : image_(image), folder_(folder) {
    std::filesystem::create_directory(folder);
    failure_ = RunProgram({kFusefat, "-o", "rw+", image, folder});
  }
  ~Mount() { Unmount(); }
  const std::string& Failure() const { return failure_; }
  // Unmounts, and waits until the daemon has let go of the image.
  std::string Unmount() {
    if (!failure_.empty() || unmounted_) return "";
    unmounted_ = true;
    const std::string failure = RunProgram({kFusermount, "-u", folder_});
    for (int waited = 0; waited < 10000 && OpenBySomeone(image_); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return failure;
  }

 private:
  std::string image_;
  std::string folder_;
  std::string failure_;
  bool unmounted_ = false;
};

// Both records' files, at their places in the sample board (NODE1/SFNODE.DAT, SFSYSTEM.DAT).
const char* SamplePath(Record record) { return record == Record::kNode ? "NODE1/SFNODE.DAT" : "SFSYSTEM.DAT"; }

// Twelve tools, two of each, started at once and batch after batch on the mounted image, each
// batch storing values that differ from the batch before: after every batch, every byte of both
// files is the sample's except the tools' own, which hold the batch's values; and so it is in the
// image once the mount is gone.
TEST(DiskImage, ToolsAtOnceOnAMountedFatImageLeaveEveryOtherByte) {
  if (const std::string why = WhyNoFuseFat(); !why.empty()) GTEST_SKIP() << why;
  testkit::ScratchDirectory scratch("swfatimage");
  const std::string image = scratch.PathOf("board.img");
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{kMkfsFat, "-C", image, "1440"}, {kMmd, "-i", image, "::NODE1"},
        {kMcopy, "-i", image, kSampleBoard + "/NODE1/SFNODE.DAT", "::NODE1/"},
        {kMcopy, "-i", image, kSampleBoard + "/SFSYSTEM.DAT", "::"}})
    ASSERT_EQ(RunProgram(step), "");
  const std::string drive = scratch.PathOf("drive");
  Mount mount(image, drive);
  if (!mount.Failure().empty()) GTEST_SKIP() << "fusefat cannot mount here: " << mount.Failure();

  Bytes expectedNode = testkit::ReadFileBytes(kSampleBoard + "/" + SamplePath(Record::kNode));
  Bytes expectedSystem = testkit::ReadFileBytes(kSampleBoard + "/" + SamplePath(Record::kSystem));
  const auto expectBoard = [&](const std::string& nodeFile, const std::string& systemFile, const std::string& where) {
    testkit::ExpectSameBytes(testkit::ReadFileBytes(nodeFile), expectedNode, "SFNODE.DAT " + where);
    testkit::ExpectSameBytes(testkit::ReadFileBytes(systemFile), expectedSystem, "SFSYSTEM.DAT " + where);
  };
  for (int batch = 0; batch < kBatches; ++batch) {
    int gate[2];
    ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
    std::vector<ptyscreen::RunningProgram> running;
    std::vector<std::string> words;
    for (const hostboard::ToolByte& tool : hostboard::kToolBytes) {
      const std::string word =
          std::string(tool.name) == "SWLOWSPD" ? std::to_string(1200 + batch) : batch % 2 ? "ON" : "OFF";
      for (int copy = 0; copy < kCopiesOfEachTool; ++copy) {
        ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
        options.argv = {hostboard::ToolPath(tool.name), word};
        options.environment = ptyscreen::EnvironmentWithPath({"SWDRIVES=C=" + drive, "SFPATH=C:\\NODE1"});
        options.workingDirectory = scratch.Path();
        options.gate = gate[0];
        running.push_back(ptyscreen::StartProgram(options));
        words.push_back(word);
      }
      expectedNode = hostboard::Changed(expectedNode, Record::kNode, tool.name, word);
      expectedSystem = hostboard::Changed(expectedSystem, Record::kSystem, tool.name, word);
    }
    close(gate[0]);
    const std::string go(running.size(), 'g');
    ASSERT_EQ(write(gate[1], go.data(), go.size()), static_cast<ssize_t>(go.size()));
    close(gate[1]);
    for (std::size_t i = 0; i < running.size(); ++i) {
      const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running[i]);
      EXPECT_EQ(run.exitCode, 0) << "batch " << batch << ", " << hostboard::kToolBytes[i / kCopiesOfEachTool].name
                                 << " " << words[i] << ": " << ptyscreen::DescribeRun(run);
    }
    expectBoard(drive + "/" + SamplePath(Record::kNode), drive + "/" + SamplePath(Record::kSystem),
                "through the mount after batch " + std::to_string(batch));
  }

  ASSERT_EQ(mount.Unmount(), "");
  const std::string node = scratch.PathOf("SFNODE.OUT");
  const std::string system = scratch.PathOf("SFSYSTEM.OUT");
  ASSERT_EQ(RunProgram({kMcopy, "-n", "-i", image, "::NODE1/SFNODE.DAT", node}), "");
  ASSERT_EQ(RunProgram({kMcopy, "-n", "-i", image, "::SFSYSTEM.DAT", system}), "");
  expectBoard(node, system, "in the image after the unmount");
}

}  // namespace
