// End to end: every runtime error says on standard error, where no terminal shows the screen, what was tried and why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "tests/host_board.h"
#include "testing/screencheck.h"

namespace {

using hostboard::Board;

// Columns: title, tool, what the case arranges (it may replace the options), the whole stderr
// line, with @ for the board's root, the exit code.
struct ErrorLineCase {
  const char* title;
  const char* tool;
  // Runs after the default options are built and before the tool starts, so a case can change the
  // board's files on disk, the options, or both.
  std::function<void(Board&, ptyscreen::PtyOptions&)> arrange;
  // Not a plain C string, because one line is put together with Dots(). Each @ in it is replaced
  // by the root, so an expected line cannot hold an @ of its own.
  std::string line;
  // The same number the line names as its runtime error: "Runtime error 003" goes with 3, "Runtime
  // error 160" with 160. A new case has to keep the two in step.
  int exitCode;
};

// The board's node directory by a text of more than 127 characters: "/." 60 times behind it.
std::string Dots() {
  // A "/." stays in the directory before it, so the long text still names the node directory and
  // only its length can be refused. The dots give 120 characters and "/node" 5 more, so a root of
  // three characters already makes 128.
  std::string dots;
  for (int i = 0; i < 60; ++i) dots += "/.";
  return dots;
}

// Replaces the whole environment instead of adding to it: a case has to name each variable it
// relies on. That is how the drive letter case gets a run without SWDRIVES, by passing SFPATH
// alone.
void Environment(ptyscreen::PtyOptions& options, std::vector<std::string> variables) {
  options.environment = ptyscreen::EnvironmentWithPath(std::move(variables));
}

// Several cases sit right at a limit. A system file of 255 bytes is one short of its 256-byte
// record. A size limit of 4 allows bytes 0 to 3, so byte 4 is the first one refused; a limit of 9
// allows byte 8 but not byte 9, which would cut the two-byte speed in half, and the line expected
// is that nothing was written.
const ErrorLineCase kCases[] = {
    {"a missing SFPATH directory", "SWCOLR",
     [](Board& board, ptyscreen::PtyOptions& o) { Environment(o, {"SFPATH=" + board.PathOf("NODE9")}); },
     "SWCOLR: cannot change to @/NODE9 (SFPATH) from @/home: No such file or directory (Runtime error 003 at "
     "0001:0010)\n",
     3},
    {"an SFPATH longer than 127 characters, though it names the node directory", "SWCOLR",
     [](Board& board, ptyscreen::PtyOptions& o) { Environment(o, {"SFPATH=" + board.NodeDirectory() + Dots()}); },
     "SWCOLR: cannot change to @/node" + Dots() +
         " (SFPATH): longer than 127 characters, the most a directory may have (Runtime error 003 at 0001:0010)\n",
     3},
    {"control bytes, DEL, an overlong ESC and a right-to-left override in SFPATH", "SWCOLR",
     [](Board& board, ptyscreen::PtyOptions& o) {
       // The literal is split before the 1 because a hex escape takes in all hex digits that
       // follow: "\xae1" would be read as one escape too large for a char. The expected line has
       // these bytes as visible \x text, while the printable "[2J" between them stays as it is.
       Environment(o, {"SFPATH=" + board.PathOf("N\x1b[2J\x7f\xc0\x9b\xc2\x9b\xe2\x80\xae" "1")});
     },
     "SWCOLR: cannot change to @/N\\x1b[2J\\x7f\\xc0\\x9b\\xc2\\x9b\\xe2\\x80\\xae1 (SFPATH) from @/home: No such "
     "file or directory (Runtime error 003 at 0001:0010)\n",
     3},
    {"a drive letter without SWDRIVES", "SWNMS",
     [](Board&, ptyscreen::PtyOptions& o) { Environment(o, {"SFPATH=C:\\SF\\NODE1"}); },
     "SWNMS: cannot change to C:\\SF\\NODE1 (SFPATH): SWDRIVES is not set, so there are no drives (Runtime error 015 "
     "at 0001:0010)\n",
     15},
    {"a ~ in SWDRIVES", "SWNMS",
     [](Board&, ptyscreen::PtyOptions& o) { Environment(o, {"SFPATH=C:\\SF\\NODE1", "SWDRIVES=C=~/dosbox/c"}); },
     "SWNMS: SWDRIVES entry \"C=~/dosbox/c\" is not LETTER=DIRECTORY, such as C=/home/sysop/dosbox/c, entries "
     "separated by \";\": the directory is not absolute (the tools expand no ~ or variable); nothing was opened "
     "(Runtime error 015 at 0001:0010)\n",
     15},
    {"a drive SWDRIVES does not map", "SWNMS",
     [](Board& board, ptyscreen::PtyOptions& o) { Environment(o, {"SFPATH=D:\\", "SWDRIVES=C=" + board.Root()}); },
     "SWNMS: cannot change to D:\\ (SFPATH): SWDRIVES maps no drive D: (Runtime error 015 at 0001:0010)\n", 15},
    {"a node file shorter than one record", "SWBUZZ",
     [](Board& board, ptyscreen::PtyOptions&) { ASSERT_EQ(truncate(board.NodeFile().c_str(), 100), 0); },
     "SWBUZZ: @/node/SFNODE.DAT is shorter than one record (512 bytes) (Runtime error 100 at 0001:0020)\n", 100},
    {"a system file shorter than one record", "SWGFX",
     [](Board& board, ptyscreen::PtyOptions&) { ASSERT_EQ(truncate(board.SystemFile().c_str(), 255), 0); },
     "SWGFX: @/sys/SFSYSTEM.DAT is shorter than one record (256 bytes) (Runtime error 100 at 0001:0040)\n", 100},
    {"a full disk at the write", "SWLOWSPD",
     hostboard::Injecting("SWLOWSPD", "9600", "inject=pwrite64:error=ENOSPC"),
     "SWLOWSPD: cannot write record 0 of @/node/SFNODE.DAT: No space left on device (Runtime error 101 at "
     "0001:0030)\n",
     101},
    {"a flush that fails", "SWDOORPW",
     hostboard::Injecting("SWDOORPW", "ON", "inject=fdatasync:error=EIO"),
     "SWDOORPW: cannot flush record 0 of @/sys/SFSYSTEM.DAT to the disk: Input/output error (Runtime error 160 at "
     "0001:0050)\n",
     160},
    {"a file size limit at the tool's byte", "SWCOLR", [](Board&, ptyscreen::PtyOptions& o) { o.fileSizeLimit = 4; },
     "SWCOLR: the file size limit (ulimit -f) lies before the end of byte 4 of record 0 of @/node/SFNODE.DAT; nothing "
     "was written (Runtime error 101 at 0001:0030)\n",
     101},
    {"a file size limit between the two bytes of the speed", "SWLOWSPD",
     [](Board&, ptyscreen::PtyOptions& o) { o.fileSizeLimit = 9; },
     "SWLOWSPD: the file size limit (ulimit -f) lies before the end of bytes 8 to 9 of record 0 of @/node/SFNODE.DAT; "
     "nothing was written (Runtime error 101 at 0001:0030)\n",
     101},
    {"a write that moves nothing", "SWCOLR", hostboard::Injecting("SWCOLR", "ON", "inject=pwrite64:retval=0"),
     "SWCOLR: only 0 of the 1 bytes to write (byte 4) reached record 0 of @/node/SFNODE.DAT (Runtime error 101 at "
     "0001:0030)\n",
     101},
};

std::string WithRoot(std::string text, const std::string& root) {
  // The search goes on behind the root just put in. Starting again at the front would find an @
  // inside the root itself and replace it without end.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
    text.replace(at, 1, root);
  return text;
}

TEST(StderrLines, EachRuntimeErrorSaysWhatWasTriedAndWhy) {
  for (const ErrorLineCase& c : kCases) {
    SCOPED_TRACE(c.title);
    Board board;
    // SWLOWSPD takes a speed where the other tools here take ON. These are only defaults: they
    // have to be built before the case is arranged, or they would overwrite what it changes.
    ptyscreen::PtyOptions options = hostboard::Options(board, c.tool, std::string(c.tool) == "SWLOWSPD" ? "9600" : "ON");
    // A failed ASSERT inside an arranging lambda leaves only that lambda. The test still runs the
    // tool, so further failures may follow from the first.
    c.arrange(board, options);
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_EQ(run.exitCode, c.exitCode) << ptyscreen::DescribeRun(run);
    // Compared whole, so a second line, a missing newline or stray output on standard error fails
    // too.
    EXPECT_EQ(run.stderrBytes, WithRoot(c.line, board.Root()));
    // Fourteen characters are "Runtime error " up to the number; the number itself is covered by
    // the exit code and the line above.
    EXPECT_EQ(run.stdoutBytes.substr(0, 14), "Runtime error ") << "the report on standard output stays";
  }
}

// A systemPath without a separator at its end runs into SFSYSTEM.DAT, as the board joins it: the
// joined name is opened, and where it is missing the line says there was no separator.
TEST(StderrLines, ASystemPathWithoutSeparatorIsJoinedAndSaidWhereTheFileIsMissing) {
  Board board;
  const std::string joined = board.Directory(testkit::Record::kSystem) + "SFSYSTEM.DAT";  // @/sysSFSYSTEM.DAT
  const std::string systemPath = board.Directory(testkit::Record::kSystem);
  // The path is stored as a length byte followed by its characters: "/tmp/b/sys" gives 10 and then
  // ten bytes. Whatever the record held behind them stays, so the length alone marks the new end.
  board.node[testkit::kSystemPathAt] = static_cast<uint8_t>(systemPath.size());
  std::copy(systemPath.begin(), systemPath.end(), board.node.begin() + testkit::kSystemPathAt + 1);
  // The path was changed only in memory; it has to reach the file before the first run.
  board.Write();
  ptyscreen::PtyRun run = ptyscreen::RunOnPty(hostboard::Options(board, "SWDOORPW", "ON"));
  // The board's own file still lies inside the directory, yet the run has to fail: the tool must
  // not put in the separator and open that one.
  EXPECT_EQ(run.exitCode, 255) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(run.stderrBytes, WithRoot("SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/sysSFSYSTEM.DAT: No such file or "
                                      "directory; no separator ends the node record's systemPath, so its last name "
                                      "runs into SFSYSTEM.DAT)\n",
                                      board.Root()));
  EXPECT_FALSE(board.Written(testkit::Record::kNode));
  EXPECT_FALSE(board.Written(testkit::Record::kSystem));

  // The same command again, now with the system record under the joined name, has to succeed and
  // change that file.
  testkit::WriteFileBytes(joined, board.system);
  run = ptyscreen::RunOnPty(hostboard::Options(board, "SWDOORPW", "ON"));
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  // The full image with just the byte for ON changed, so the comparison also catches a write to a
  // neighbouring byte.
  testkit::Bytes expected = board.system;
  expected[168] = 1;
  testkit::ExpectSameBytes(testkit::ReadFileBytes(joined), expected, "sysSFSYSTEM.DAT");
  EXPECT_FALSE(board.Written(testkit::Record::kSystem)) << "SFSYSTEM.DAT itself was written";
}

// With a terminal the screen says it: the report, and below it the line standard error would get,
// once; where standard error goes elsewhere (2> file) while the terminal shows the screen, it gets
// the line too. A read-only SFNODE.DAT that exists is no longer only "Was Not Found!".
TEST(StderrLines, WhereATerminalShowsTheScreenTheLineStandsBelowIt) {
  // what the case arranges, exit code, the row the line begins on, the line with @ for the root
  const struct {
    const char* title;
    std::function<void(Board&, ptyscreen::PtyOptions&)> arrange;
    // Also picks the colours expected below: 255 stands for the cleared missing-file screen, any
    // other code for a runtime error.
    int exitCode;
    int row;
    // May be only the beginning of the line. The read-only case stops before the reason, so the
    // check below is for a prefix.
    std::string line;
  } cases[] = {
      {"a missing SFPATH directory",
       [](Board& board, ptyscreen::PtyOptions& o) {
         o.environment = screencheck::ToolEnvironment({"SFPATH=" + board.PathOf("NODE9")});
       },
       3, 7,
       "SWCOLR: cannot change to @/NODE9 (SFPATH) from @/home: No such file or directory (Runtime error 003 at "
       "0001:0010)"},
      {"a read-only SFNODE.DAT",
       [](Board& board, ptyscreen::PtyOptions&) { ASSERT_EQ(chmod(board.NodeFile().c_str(), 0444), 0); }, 255, 5,
       "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: "},
  };
  for (const auto& c : cases) {
    for (bool toFile : {false, true}) {
      SCOPED_TRACE(std::string(c.title) + (toFile ? ", 2> file" : ""));
      Board board;
      ptyscreen::PtyOptions options = screencheck::ToolOptions(
          "SWCOLR", {"ON"}, screencheck::ToolEnvironment({"SFPATH=" + board.NodeDirectory()}), hostboard::Home(board));
      c.arrange(board, options);
      const std::string errors = board.Root() + ".err";  // beside the board, not in it
      if (toFile) {
        // With sh -c the first word after the script becomes $0, here the tool, and the next one
        // $1, the file. The exec puts the tool in the shell's place, so the exit code is the
        // tool's own. The new argv drops the earlier one, which is why ON is written into the
        // script.
        options.argv = {"sh", "-c", "exec \"$0\" ON 2>\"$1\"", options.program, errors};
        // Only after argv has taken the tool's path from this field; the other way round the shell
        // would start itself.
        options.program = "/bin/sh";
      }
      const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
      screencheck::ExpectExit(run, c.exitCode);
      const std::string line = WithRoot(c.line, board.Root());
      // The missing-file screen is cleared in yellow on black; a runtime error clears nothing.
      const bool cleared = c.exitCode == 255;
      // The text as read from the screen, including any reason the case leaves open. It is what
      // the redirected file is compared with further down.
      const std::string shown =
          screencheck::ExpectReasonLine(run, c.row, line, cleared ? screencheck::kYellow : screencheck::kStartForeground,
                                        cleared ? screencheck::kBlack : screencheck::kStartBackground);
      EXPECT_TRUE(shown.starts_with(line)) << shown;
      // The second search starts one past the first hit. If there is no hit at all, npos + 1 wraps
      // to 0 and the search again finds nothing, so a missing line is caught by the prefix check
      // and not here.
      EXPECT_EQ(ptyscreen::ScreenText(run).find("SWCOLR:", ptyscreen::ScreenText(run).find("SWCOLR:") + 1),
                std::string::npos)
          << "the line twice on the screen";
      if (toFile) {
        const testkit::Bytes written = testkit::ReadFileBytes(errors);
        // Exactly one line and its newline: the file and the screen have to agree to the last
        // character.
        EXPECT_EQ(std::string(written.begin(), written.end()), shown + "\n");
        std::remove(errors.c_str());
      }
    }
  }
}

}  // namespace
