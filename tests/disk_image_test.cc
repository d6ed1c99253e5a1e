// End to end on a board inside a FAT disk image: fusefat's misplaced writes shown and refused, the kernel's vfat taking many tools at once.
//
// An emulator that boots DOS from a disk image keeps the board's files inside the image. Mounted
// with fusefat, the image takes a write made after a read on the same handle at the wrong place
// wherever a cluster is larger than the file (every image larger than a floppy): the test shows
// that, and that the tools refuse such a mount. Mounted through the kernel's vfat on a loop
// device (as root, where the kernel has vfat), the tools run on it as on any disk. The images are
// made with mkfs.fat and mcopy from the sample board, and what is left is read out of the image
// itself with mcopy, as the emulator would read it. The safe way without a mount, the example
// swtools-image, has its own test beside it in examples/.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host_board.h"
#include "testing/ptyscreen.h"

namespace {

using hostboard::Bytes;
using hostboard::Record;

const std::string kSampleBoard = SW_SOURCE_DIR "/sample/board";
const std::string kMkfsFat = "/usr/sbin/mkfs.fat";
const std::string kMmd = "/usr/bin/mmd";
const std::string kMcopy = "/usr/bin/mcopy";
const std::string kFusefat = "/usr/bin/fusefat";
const std::string kMount = "/usr/bin/mount";
const std::string kUmount = "/usr/bin/umount";
// fuse's fusermount, or fuse3's where that is the one installed.
const std::string kFusermount =
    access("/usr/bin/fusermount", X_OK) == 0 ? "/usr/bin/fusermount" : "/usr/bin/fusermount3";

constexpr int kBatches = 12;
constexpr int kCopiesOfEachTool = 2;  // 24 tools at once

// An image whose clusters (2 KB) are larger than SFNODE.DAT (1 KB), and one of a floppy's whose
// clusters (512 bytes) are not. Columns: mkfs.fat's FAT size, the image's size in KB.
struct ImageKind {
  const char* fatBits;
  const char* kilobytes;
};
constexpr ImageKind kLargeFat16 = {"16", "16384"};
constexpr ImageKind kFloppyFat12 = {"12", "1440"};

// Why the test cannot run here; empty where it can.
std::string WhyMissing(const std::vector<std::string>& programs) {
  for (const std::string& program : programs)
    if (access(program.c_str(), X_OK) != 0)
      return program + " is not installed (scripts/test installs dosfstools, mtools and fusefat)";
  return "";
}
std::string WhyNoFuseFat() {
  if (std::string why = WhyMissing({kMkfsFat, kMmd, kMcopy, kFusefat, kFusermount}); !why.empty()) return why;
  const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return "FUSE is not available here: /dev/fuse cannot be opened";
  close(fuse);
  return "";
}

// The program's run with the arguments; empty where it ended with 0, else how it went.
std::string RunProgram(const std::vector<std::string>& argv) {
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  options.argv = argv;
  // fusefat rewrites the second FAT's first entry by itself, which mtools would refuse.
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

// The image mounted on a folder for as long as the object lives: with fusefat, read and write,
// or through the kernel's vfat on a loop device.
enum class MountKind { kFuse, kLoopVfat };
class Mount {
 public:
  Mount(MountKind kind, const std::string& image, const std::string& folder)
      : kind_(kind), image_(image), folder_(folder) {
    std::filesystem::create_directory(folder);
    failure_ = kind == MountKind::kFuse ? RunProgram({kFusefat, "-o", "rw+", image, folder})
                                           : RunProgram({kMount, "-t", "vfat", "-o", "loop", image, folder});
  }
  ~Mount() { Unmount(); }
  const std::string& Failure() const { return failure_; }
  // Unmounts, and waits until the daemon or the loop device has let go of the image.
  std::string Unmount() {
    if (!failure_.empty() || unmounted_) return "";
    unmounted_ = true;
    const std::string failure =
        kind_ == MountKind::kFuse ? RunProgram({kFusermount, "-u", folder_}) : RunProgram({kUmount, folder_});
    for (int waited = 0; waited < 10000 && OpenBySomeone(image_); waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return failure;
  }

 private:
  MountKind kind_;
  std::string image_;
  std::string folder_;
  std::string failure_;
  bool unmounted_ = false;
};

// Both records' files, at their places in the sample board (NODE1/SFNODE.DAT, SFSYSTEM.DAT).
const char* SamplePath(Record record) { return record == Record::kNode ? "NODE1/SFNODE.DAT" : "SFSYSTEM.DAT"; }
Bytes SampleBytes(Record record) { return testkit::ReadFileBytes(kSampleBoard + "/" + SamplePath(record)); }

// The sample board in a new image of the kind; empty where that went well, else how it failed.
std::string MakeImage(const std::string& image, ImageKind kind) {
  std::filesystem::remove(image);
  for (const std::vector<std::string>& step :
       {std::vector<std::string>{kMkfsFat, "-C", "-F", kind.fatBits, image, kind.kilobytes},
        {kMmd, "-i", image, "::NODE1"},
        {kMcopy, "-i", image, kSampleBoard + "/NODE1/SFNODE.DAT", "::NODE1/"},
        {kMcopy, "-i", image, kSampleBoard + "/SFSYSTEM.DAT", "::"}})
    if (std::string failure = RunProgram(step); !failure.empty()) return failure;
  return "";
}

// A record's file as the image holds it, read with mcopy; empty where it cannot be read.
Bytes ReadOutOfImage(const std::string& image, Record record) {
  const std::string copy = image + ".out";
  std::filesystem::remove(copy);
  if (!RunProgram({kMcopy, "-n", "-i", image, std::string("::") + SamplePath(record), copy}).empty()) return {};
  return testkit::ReadFileBytes(copy);
}

// fusefat's fault, pinned: a byte written at offset 4 after a read of record 0 on the same
// handle lands there on a floppy's image, but at the file's size minus 4 on a larger image (the
// byte at 4 stays as it was). Where fusefat gets it right one day, this test says so, and the
// tools' refusal of fusefat mounts can be looked at again.
TEST(DiskImage, FusefatPutsAWriteAfterAReadAtTheFileSizeMinusTheOffset) {
  if (const std::string why = WhyNoFuseFat(); !why.empty()) GTEST_SKIP() << why;
  testkit::ScratchDirectory scratch("swfusefat");
  // Columns: the image, where the byte written at 4 lands.
  const struct {
    ImageKind image;
    std::size_t landsAt;
  } cases[] = {{kFloppyFat12, 4}, {kLargeFat16, 1024 - 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("FAT") + c.image.fatBits + ", " + c.image.kilobytes + " KB");
    const std::string image = scratch.PathOf("board.img");
    ASSERT_EQ(MakeImage(image, c.image), "");
    Bytes expected = SampleBytes(Record::kNode);
    ASSERT_EQ(expected.size(), 1024u) << "the sample's SFNODE.DAT";
    {
      Mount mount(MountKind::kFuse, image, scratch.PathOf("drive"));
      if (!mount.Failure().empty()) GTEST_SKIP() << "fusefat cannot mount here: " << mount.Failure();
      const int file = open(scratch.PathOf("drive/NODE1/SFNODE.DAT").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(file, 0);
      uint8_t record[512];
      ASSERT_EQ(pread(file, record, sizeof record, 0), 512);
      const uint8_t value = static_cast<uint8_t>(expected[4] ^ 0x5A);
      ASSERT_EQ(pwrite(file, &value, 1, 4), 1);
      ASSERT_EQ(close(file), 0);
      expected[c.landsAt] = value;
      ASSERT_EQ(mount.Unmount(), "");
    }
    testkit::ExpectSameBytes(ReadOutOfImage(image, Record::kNode), expected, "SFNODE.DAT in the image");
  }
}

// On a fusefat mount every tool meets the missing-file screen (exit 255) for SFNODE.DAT, with a
// line that says why and what to do instead, and the image stays as it was.
TEST(DiskImage, TheToolsRefuseAFusefatMount) {
  if (const std::string why = WhyNoFuseFat(); !why.empty()) GTEST_SKIP() << why;
  testkit::ScratchDirectory scratch("swfusefat");
  const std::string image = scratch.PathOf("board.img");
  ASSERT_EQ(MakeImage(image, kLargeFat16), "");
  const std::string drive = scratch.PathOf("drive");
  {
    Mount mount(MountKind::kFuse, image, drive);
    if (!mount.Failure().empty()) GTEST_SKIP() << "fusefat cannot mount here: " << mount.Failure();
    for (const auto& [tool, word] : std::vector<std::pair<std::string, std::string>>{
             {"SWCOLR", "OFF"}, {"SWDOORPW", "ON"}, {"SWLOWSPD", "9600"}, {"SWSHOW", ""}}) {
      SCOPED_TRACE(tool);
      std::vector<std::string> argv = {hostboard::ToolPath(tool)};
      if (!word.empty()) argv.push_back(word);
      ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions(
          argv, ptyscreen::EnvironmentWithPath({"SWDRIVES=C=" + drive, "SFPATH=C:\\NODE1"}));
      options.workingDirectory = scratch.Path();
      const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
      EXPECT_EQ(run.exitCode, 255) << ptyscreen::DescribeRun(run);
      EXPECT_EQ(run.stderrBytes,
                tool + ": SFNODE.DAT Was Not Found! (" + drive +
                    "/NODE1/SFNODE.DAT: on a fusefat mount, which writes bytes to the wrong place in files on "
                    "images larger than a floppy; unmount it, stop the emulator, copy the files out of the image "
                    "with mcopy, run the tool on the copies and copy back with mcopy -o (the example "
                    "swtools-image does that))\n");
    }
    ASSERT_EQ(mount.Unmount(), "");
  }
  testkit::ExpectSameBytes(ReadOutOfImage(image, Record::kNode), SampleBytes(Record::kNode), "SFNODE.DAT");
  testkit::ExpectSameBytes(ReadOutOfImage(image, Record::kSystem), SampleBytes(Record::kSystem), "SFSYSTEM.DAT");
}

// Twelve tools, two of each, started at once and batch after batch on the mounted image, each
// batch storing values that differ from the batch before: after every batch, every byte of both
// files is the sample's except the tools' own, which hold the batch's values; and so it is in the
// image once the mount is gone.
TEST(DiskImage, ToolsAtOnceOnAVfatLoopMountLeaveEveryOtherByte) {
  if (const std::string why = WhyMissing({kMkfsFat, kMmd, kMcopy, kMount, kUmount}); !why.empty()) GTEST_SKIP() << why;
  if (geteuid() != 0) GTEST_SKIP() << "a loop mount needs root";
  testkit::ScratchDirectory scratch("swfatimage");
  const std::string image = scratch.PathOf("board.img");
  ASSERT_EQ(MakeImage(image, kLargeFat16), "");
  const std::string drive = scratch.PathOf("drive");
  Mount mount(MountKind::kLoopVfat, image, drive);
  if (!mount.Failure().empty())
    GTEST_SKIP() << "the kernel's vfat cannot be loop-mounted here (no vfat, no loop device): " << mount.Failure();

  Bytes expectedNode = testkit::ReadFileBytes(kSampleBoard + "/" + SamplePath(Record::kNode));
  Bytes expectedSystem = testkit::ReadFileBytes(kSampleBoard + "/" + SamplePath(Record::kSystem));
  const auto expectBoard = [&](const Bytes& node, const Bytes& system, const std::string& where) {
    testkit::ExpectSameBytes(node, expectedNode, "SFNODE.DAT " + where);
    testkit::ExpectSameBytes(system, expectedSystem, "SFSYSTEM.DAT " + where);
  };
  for (int batch = 0; batch < kBatches; ++batch) {
    std::vector<ptyscreen::PtyOptions> programs;
    std::vector<std::string> words;
    for (const hostboard::ToolByte& tool : hostboard::kToolBytes) {
      const std::string word =
          std::string(tool.name) == "SWLOWSPD" ? std::to_string(1200 + batch) : batch % 2 ? "ON" : "OFF";
      for (int copy = 0; copy < kCopiesOfEachTool; ++copy) {
        ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({hostboard::ToolPath(tool.name), word},
            ptyscreen::EnvironmentWithPath({"SWDRIVES=C=" + drive, "SFPATH=C:\\NODE1"}));
        options.workingDirectory = scratch.Path();
        programs.push_back(std::move(options));
        words.push_back(word);
      }
      expectedNode = hostboard::Changed(expectedNode, Record::kNode, tool.name, word);
      expectedSystem = hostboard::Changed(expectedSystem, Record::kSystem, tool.name, word);
    }
    const std::vector<ptyscreen::PtyRun> runs = ptyscreen::RunAtOnce(std::move(programs));
    for (std::size_t i = 0; i < runs.size(); ++i)
      EXPECT_EQ(runs[i].exitCode, 0) << "batch " << batch << ", " << hostboard::kToolBytes[i / kCopiesOfEachTool].name
                                     << " " << words[i] << ": " << ptyscreen::DescribeRun(runs[i]);
    expectBoard(testkit::ReadFileBytes(drive + "/" + SamplePath(Record::kNode)),
                testkit::ReadFileBytes(drive + "/" + SamplePath(Record::kSystem)),
                "through the mount after batch " + std::to_string(batch));
  }

  ASSERT_EQ(mount.Unmount(), "");
  expectBoard(ReadOutOfImage(image, Record::kNode), ReadOutOfImage(image, Record::kSystem),
              "in the image after the unmount");
}

}  // namespace
