// End to end: every runtime error says on standard error, where no terminal shows the screen, what was tried and why.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "apps/host_board.h"
#include "testing/screencheck.h"

namespace {

using hostboard::Board;

// Columns: title, tool, what the case arranges (it may replace the options), the whole stderr
// line, with @ for the board's root, the exit code.
struct ErrorLineCase {
  const char* title;
  const char* tool;
  // Called after the default options are built and before the tool starts, so a case can damage
  // the board's files, change one option or swap the whole set.
  std::function<void(Board&, toolrun::ToolOptions&)> arrange;
  const char* line;
  // The same number that the line carries in its "Runtime error" part: 003 there is exit code 3,
  // 015 is 15.
  int exitCode;
};

// Assigns the list instead of adding to it, so a case has to name SFPATH itself, and SWDRIVES
// where it wants drives.
void Environment(toolrun::ToolOptions& options, std::vector<std::string> variables) {
  options.environment = ptyscreen::EnvironmentWithPath(std::move(variables));
}

const ErrorLineCase kCases[] = {
    {"a missing SFPATH directory", "SWCOLR",
     [](Board& board, toolrun::ToolOptions& o) { Environment(o, {"SFPATH=" + board.PathOf("NODE9")}); },
     "SWCOLR: cannot change to @/NODE9 (SFPATH) from @/home: No such file or directory (Runtime error 003 at "
     "0001:0010)\n",
     3},
    {"control bytes, DEL, an overlong ESC and a right-to-left override in SFPATH", "SWCOLR",
     [](Board& board, toolrun::ToolOptions& o) {
       // The literal is split before the 1 because a hex escape takes every hex digit that
       // follows, and \xae1 would not fit in a char. The expected line escapes byte by byte: ESC
       // becomes \x1b while the printable [2J after it stays as it is.
       Environment(o, {"SFPATH=" + board.PathOf("N\x1b[2J\x7f\xc0\x9b\xc2\x9b\xe2\x80\xae" "1")});
     },
     "SWCOLR: cannot change to @/N\\x1b[2J\\x7f\\xc0\\x9b\\xc2\\x9b\\xe2\\x80\\xae1 (SFPATH) from @/home: No such "
     "file or directory (Runtime error 003 at 0001:0010)\n",
     3},
    {"a drive letter without SWDRIVES", "SWNMS",
     [](Board&, toolrun::ToolOptions& o) { Environment(o, {"SFPATH=C:\\SF\\NODE1"}); },
     "SWNMS: cannot change to C:\\SF\\NODE1 (SFPATH): SWDRIVES is not set, so there are no drives (Runtime error 015 "
     "at 0001:0010)\n",
     15},
    {"a ~ in SWDRIVES", "SWNMS",
     [](Board&, toolrun::ToolOptions& o) { Environment(o, {"SFPATH=C:\\SF\\NODE1", "SWDRIVES=C=~/dosbox/c"}); },
     "SWNMS: cannot change to C:\\SF\\NODE1 (SFPATH): SWDRIVES maps C: to ~/dosbox/c, which is not an absolute "
     "directory (the tools expand no ~ or variable) (Runtime error 015 at 0001:0010)\n",
     15},
    {"a drive SWDRIVES does not map", "SWNMS",
     [](Board& board, toolrun::ToolOptions& o) { Environment(o, {"SFPATH=D:\\", "SWDRIVES=C=" + board.Root()}); },
     "SWNMS: cannot change to D:\\ (SFPATH): SWDRIVES maps no drive D: (Runtime error 015 at 0001:0010)\n", 15},
    {"a node file shorter than one record", "SWBUZZ",
     [](Board& board, toolrun::ToolOptions&) { truncate(board.NodeFile().c_str(), 100); },
     "SWBUZZ: @/node/SFNODE.DAT is shorter than one record (512 bytes) (Runtime error 100 at 0001:0020)\n", 100},
    {"a system file shorter than one record", "SWGFX",
     [](Board& board, toolrun::ToolOptions&) { truncate(board.SystemFile().c_str(), 255); },
     "SWGFX: @/sys/SFSYSTEM.DAT is shorter than one record (256 bytes) (Runtime error 100 at 0001:0040)\n", 100},
    {"a full disk at the write", "SWLOWSPD",
     [](Board& board, toolrun::ToolOptions& o) {
       // strace makes pwrite64 fail with ENOSPC, so no disk has to be filled. Its own output goes
       // to /dev/null, since on standard error it would break the comparison of the whole line.
       // The options are replaced outright, so tool and word are given again and must agree with
       // the row.
       o = hostboard::TracedOptions(board, "SWLOWSPD", "9600", {"-o", "/dev/null", "-e", "inject=pwrite64:error=ENOSPC"});
     },
     "SWLOWSPD: cannot write record 0 of @/node/SFNODE.DAT: No space left on device (Runtime error 101 at "
     "0001:0030)\n",
     101},
    {"a flush that fails", "SWDOORPW",
     [](Board& board, toolrun::ToolOptions& o) {
       // Only fdatasync fails here and pwrite64 is left alone, which is why the row expects error
       // 160 and not the 101 of a failed write.
       o = hostboard::TracedOptions(board, "SWDOORPW", "ON", {"-o", "/dev/null", "-e", "inject=fdatasync:error=EIO"});
     },
     "SWDOORPW: cannot flush record 0 of @/sys/SFSYSTEM.DAT to the disk: Input/output error (Runtime error 160 at "
     "0001:0050)\n",
     160},
    {"a file size limit inside record 0", "SWCOLR", [](Board&, toolrun::ToolOptions& o) { o.fileSizeLimit = 100; },
     "SWCOLR: the file size limit (ulimit -f) lies inside record 0 of @/node/SFNODE.DAT; nothing was written (Runtime "
     "error 101 at 0001:0030)\n",
     101},
};

std::string WithRoot(std::string text, const std::string& root) {
  // The search goes on behind the inserted root: with root /tmp/a, an @ at 0 is replaced and the
  // next search starts at 6. Starting at the same place again would never end if the root itself
  // held an @.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + root.size()))
    text.replace(at, 1, root);
  return text;
}

TEST(StderrLines, EachRuntimeErrorSaysWhatWasTriedAndWhy) {
  for (const ErrorLineCase& c : kCases) {
    SCOPED_TRACE(c.title);
    // A new board for each row, because some rows cut its files short.
    Board board;
    // SWLOWSPD takes a baud number as its word, the other tools a switch.
    toolrun::ToolOptions options = hostboard::Options(board, c.tool, std::string(c.tool) == "SWLOWSPD" ? "9600" : "ON");
    c.arrange(board, options);
    const toolrun::ToolRun run = toolrun::RunTool(options);
    EXPECT_EQ(run.exitCode, c.exitCode) << toolrun::DescribeToolRun(run);
    // Compared whole, so a second line or a missing line end fails too.
    EXPECT_EQ(run.stderrBytes, WithRoot(c.line, board.Root()));
    // 14 is the length of "Runtime error " with its trailing space; the report has to be the first
    // thing on standard output.
    EXPECT_EQ(run.stdoutBytes.substr(0, 14), "Runtime error ") << "the report on standard output stays";
  }
}

// With a terminal the screen says it: the report, and nothing of the line for standard error.
TEST(StderrLines, NoneWhereATerminalShowsTheScreen) {
  Board board;
  // The same missing directory as in the table's first row, so the two runs differ in having a
  // terminal and not in the error.
  ptyscreen::PtyOptions options = screencheck::ToolOptions(
      "SWCOLR", {"ON"}, screencheck::ToolEnvironment({"SFPATH=" + board.PathOf("NODE9")}), hostboard::Home(board));
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  screencheck::ExpectExit(run, 3);
  // Shows that the report did reach the screen; without this, the check below would also pass on
  // an empty one.
  EXPECT_NE(run.terminalBytes.find("Runtime error 003 at 0001:0010."), std::string::npos);
  EXPECT_EQ(run.terminalBytes.find("cannot change"), std::string::npos) << "a line for standard error on the terminal";
}

}  // namespace
