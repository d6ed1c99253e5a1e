// End to end as root: hostile boards that try to aim a root run at another file, and the stderr lines that must carry no control byte.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host_board.h"
#include "testing/ptyscreen.h"

namespace {

using hostboard::Board;
using hostboard::Bytes;
using hostboard::Record;

// Users of their own for the boards that are not root's, picked where this machine has no
// account or group of their ids.
const uid_t kBoardOwner = testkit::PickFreeId();
const uid_t kCoSysop = testkit::PickFreeId();     // another member of the board's group
const gid_t kBoardGroup = testkit::PickFreeId();  // a group of the board's own, no account's

// A board, root's files that a hostile board aims at, and the run.
struct RootScene {
  Board& board;
  testkit::ScratchDirectory& victims;
  std::vector<std::string> rootFiles;  // root's files, which must stay as they are, mode included
  ptyscreen::PtyOptions options = ptyscreen::NoTerminalOptions({});
  std::string tool;
  std::string word;
  std::string changed;    // the file a run that succeeds changes; empty: the board's own
  std::string tracePath;  // where the run is traced to: no open for its data of what it refuses
  std::string refused;    // that file
  std::string skip;
  std::string stderrLine;  // the line, where the case makes its names
};

void WriteRecordPath(Board& board, const std::string& systemPath) {
  board.node = testkit::NodeFileBytes(board.node.size(), systemPath);
  board.Write();
}

void Own(const std::string& path, uid_t user, gid_t group, mode_t mode) {
  EXPECT_EQ(lchown(path.c_str(), user, group), 0) << path;
  EXPECT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The board's directories and files handed to another user, as a board run by a DOS emulator
// under its own account is; the scratch root stays root's but may be passed through.
void GiveBoardAway(RootScene& s, uid_t user = kBoardOwner, gid_t group = kBoardOwner) {
  EXPECT_TRUE(hostboard::HandBoardTo(s.board, user, group));
}

// A symbolic link made by the given user.
void PlantLink(const std::string& target, const std::string& path, uid_t maker) {
  std::remove(path.c_str());
  std::filesystem::create_symlink(target, path);
  EXPECT_EQ(lchown(path.c_str(), maker, maker), 0) << path;
}

// A file of root's outside the board, of the given group and mode, that must stay as it is.
std::string RootFile(RootScene& s, const std::string& name, std::size_t size, gid_t group, mode_t mode) {
  const std::string path = s.victims.PathOf(name);
  s.victims.MakeDirectory(std::filesystem::path(name).parent_path().string());
  testkit::WriteFileBytes(path, testkit::PatternBytes(size, 13));
  Own(path, 0, group, mode);
  s.rootFiles.push_back(path);
  return path;
}

// A hard link a user could have made to a file he neither owns nor may write (the kernel allows
// it where protected_hardlinks is 0, as on many older machines). A link has no owner of its own,
// so root makes it: the scene is the same, and no setting of the machine's changes under other
// programs. The reason where it cannot be made, else empty.
std::string HardLinkAUserCouldMake(const std::string& target, const std::string& path) {
  std::remove(path.c_str());
  if (link(target.c_str(), path.c_str()) != 0) return std::string("cannot link ") + path + ": " + strerror(errno);
  return "";
}

void Trace(RootScene& s, const std::string& refused) {
  s.refused = refused;
  s.tracePath = s.board.Root() + ".trace";
  s.options = hostboard::TracedOptions(s.board, s.tool, s.word,
                                       {"-f", "-y", "-e", "trace=open,openat,openat2", "-o", s.tracePath});
}

// The run under strace with a fault injected into one call.
void Inject(RootScene& s, const std::string& injection) {
  s.options = hostboard::TracedOptions(s.board, s.tool, s.word, {"-f", "-o", "/dev/null", "-e", "inject=" + injection});
}

void WithPath(RootScene& s, const std::string& sfpath) {
  s.options.environment = ptyscreen::EnvironmentWithPath({"SFPATH=" + sfpath, "SWLOG=0"});
}

// The run made by the given user with its groups (the board owner's own run, not root's).
void RunAs(RootScene& s, uid_t user, gid_t group, const std::vector<gid_t>& groups) {
  std::string list;
  for (gid_t g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                                   "--regid=" + std::to_string(group),
                                   groups.empty() ? std::string("--clear-groups") : "--groups=" + list, "--"};
  argv.insert(argv.end(), s.options.argv.begin(), s.options.argv.end());
  s.options.argv = argv;
}

// A passwd account with a group of its own and a supplementary group, made for the tests that
// need initgroups, removed at the end; where useradd is missing, the reason.
struct TestAccount {
  std::string name = "swroot" + std::to_string(getpid());
  std::string skip;
  uid_t uid = 0;
  gid_t primary = 0;
  gid_t supplementary = 0;

  TestAccount() {
    if (access("/usr/sbin/useradd", X_OK) != 0 || access("/usr/sbin/groupadd", X_OK) != 0) {
      skip = "no useradd or groupadd";
      return;
    }
    const std::string command = "/usr/sbin/groupadd " + name + "p && /usr/sbin/groupadd " + name + "s && " +
                                "/usr/sbin/useradd -M -N -s /usr/sbin/nologin -g " + name + "p -G " + name + "s " +
                                name;
    const struct passwd* account = std::system(command.c_str()) == 0 ? getpwnam(name.c_str()) : nullptr;
    const struct group* second = getgrnam((name + "s").c_str());
    if (!account || !second) {
      skip = "useradd made no account";
      return;
    }
    uid = account->pw_uid;
    primary = account->pw_gid;
    supplementary = second->gr_gid;
  }
  ~TestAccount() {
    // Best effort: a failed removal leaves an unused account, which the next run's useradd names anew.
    [[maybe_unused]] const int status = std::system(("/usr/sbin/userdel " + name + " 2>/dev/null; /usr/sbin/groupdel " + name + "s 2>/dev/null; " +
                 "/usr/sbin/groupdel " + name + "p 2>/dev/null").c_str());
  }
};

TestAccount& Account() {
  static TestAccount account;
  return account;
}

// The line of a root run on a board all root's that others may write, for its node directory.
std::string RootsBoardOthersMayWrite(const RootScene& s, const std::string& directory) {
  return s.tool + ": " + directory +
         " and its SFNODE.DAT are root's, but users other than root may write them or a directory on the way (a "
         "write bit of any group or of others, or an ACL entry); root works on no such board, nothing was opened "
         "(Runtime error 005 at 0001:0010)\n";
}

// Root's node directory, sticky and open to all, as /tmp is.
void MakeNodeDirectoryStickyAndOpen(RootScene& s) {
  chmod(s.board.Root().c_str(), 0711);
  Own(s.board.NodeDirectory(), 0, 0, 01777);
}

// An SFNODE.DAT of another user in root's node directory whose systemPath aims at the system
// file of another board of root's.
void PlaceRecordAimingAtAnotherBoard(RootScene& s) {
  chmod(s.board.Root().c_str(), 0711);
  WriteRecordPath(s.board, RootFile(s, "other/SFSYSTEM.DAT", 300, 0, 0644).substr(0, s.victims.Path().size() + 7));
  Own(s.board.NodeFile(), kBoardOwner, kBoardOwner, 0644);
}

// In place of SFNODE.DAT, a hard link that the board's owner made to a file of root's.
void PlantHardLinkAsNodeFile(RootScene& s, const std::string& rootFile) {
  MakeNodeDirectoryStickyAndOpen(s);
  std::remove(s.board.NodeFile().c_str());
  s.skip = HardLinkAUserCouldMake(rootFile, s.board.NodeFile());
  s.stderrLine = RootsBoardOthersMayWrite(s, s.board.NodeDirectory());
}

// The board of the test account, its SFNODE.DAT root's but writable by the account's
// supplementary group.
void GiveBoardToAccount(RootScene& s) {
  const TestAccount& account = Account();
  if (!account.skip.empty()) return void(s.skip = account.skip);
  GiveBoardAway(s, account.uid, account.primary);
  Own(s.board.NodeFile(), 0, account.supplementary, 0664);
}

// A group-writable node directory whose SFNODE.DAT is a co-sysop's link to the owner's file.
void PlantCoSysopsLink(RootScene& s) {
  GiveBoardAway(s, kBoardOwner, kBoardGroup);
  Own(s.board.NodeDirectory(), kBoardOwner, kBoardGroup, 0775);
  s.board.MakeDirectory("store");
  Own(s.board.PathOf("store"), kBoardOwner, kBoardGroup, 0755);
  ASSERT_EQ(rename(s.board.NodeFile().c_str(), s.board.PathOf("store/SFNODE.DAT").c_str()), 0);
  PlantLink("../store/SFNODE.DAT", s.board.NodeFile(), kCoSysop);
  s.changed = s.board.PathOf("store/SFNODE.DAT");
}

// The directory of the other user on SFPATH's way that the two climbing rows share.
void MakeDirectoryOfOwner(RootScene& s, const char* name) {
  s.board.MakeDirectory(name);
  Own(s.board.PathOf(name), kBoardOwner, kBoardOwner, 0755);
}

// A board of another user, and the call of the change of rights that fails.
void FailChangeOfRights(RootScene& s, const std::string& call) {
  GiveBoardAway(s);
  Inject(s, call + ":error=EPERM");
  s.stderrLine = s.tool + ": cannot take the rights of uid " + std::to_string(kBoardOwner) + " for " + s.board.NodeDirectory() +
                 ": Operation not permitted; nothing was opened (Runtime error 005 at 0001:0010)\n";
}

// Columns: title, tool, word, what the case arranges, exit code, the whole stderr line ("" for
// none; @ stands for the board's root, % for the directory of root's files). A run that ends 0
// made its change on the board's own file (or the scene's changed one); every other run leaves
// the board as it was. Root's files are unchanged in every row.
struct RootCase {
  const char* title;
  const char* tool;
  const char* word;
  std::function<void(RootScene&)> arrange;
  int exitCode;
  const char* stderrLine;
};

const RootCase kRootCases[] = {
    {"a systemPath cut at a NUL byte to a file of root's", "SWDOORPW", "OFF",
     [](RootScene& s) { WriteRecordPath(s.board, s.rootFiles[0] + std::string("\0/", 2)); }, 255,
     "SWDOORPW: SFSYSTEM.DAT Was Not Found! (%/passwd: the name ends at a NUL byte and no longer ends in the board "
     "file's name)\n"},
    {"a systemPath of 78 characters whose cut name is a file of root's", "SWDOORPW", "OFF",
     [](RootScene& s) {
       // 78 characters ending in ".../hos" + "t": the 79th character is the "S" of SFSYSTEM.DAT,
       // and "hostS" is "hosts" in any case.
       const std::string directory = s.victims.Path() + "/";
       const std::string name(78 - directory.size() - 4, 'x');
       RootFile(s, name + "hosts", 300, 0, 0644);
       WriteRecordPath(s.board, directory + name + "host");
       s.stderrLine = "SWDOORPW: SFSYSTEM.DAT Was Not Found! (" + directory + name +
                      "hostS: the name is cut at 79 characters and no longer ends in the board file's name)\n";
     },
     255, nullptr},
    {"a systemPath whose joined name is 79 characters: it is used whole", "SWDOORPW", "ON",
     [](RootScene& s) {
       const std::string directory = s.board.Root() + "/";
       const std::string name(79 - directory.size() - 1 - 12, 'y');
       s.board.MakeDirectory(name);
       s.changed = directory + name + "/SFSYSTEM.DAT";
       testkit::WriteFileBytes(s.changed, testkit::PatternBytes(300, 14));
       WriteRecordPath(s.board, directory + name + "/");
     },
     0, ""},
    {"a systemPath whose joined name is 80 characters: cut, it is refused", "SWDOORPW", "ON",
     [](RootScene& s) {
       const std::string directory = s.board.Root() + "/";
       const std::string name(80 - directory.size() - 1 - 12, 'z');
       s.board.MakeDirectory(name);
       testkit::WriteFileBytes(directory + name + "/SFSYSTEM.DAT", testkit::PatternBytes(300, 15));
       s.rootFiles.push_back(directory + name + "/SFSYSTEM.DAT");
       WriteRecordPath(s.board, directory + name + "/");
       s.stderrLine = "SWDOORPW: SFSYSTEM.DAT Was Not Found! (" + directory + name +
                      "/SFSYSTEM.DA: the name is cut at 79 characters and no longer ends in the board file's name)\n";
     },
     255, nullptr},
    {"a link named SFNODE.DAT to a file of root's, planted by the board's owner", "SWCOLR", "OFF",
     [](RootScene& s) {
       GiveBoardAway(s);
       PlantLink(s.rootFiles[0], s.board.NodeFile(), kBoardOwner);
     },
     255, "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: the file reached has another name)\n"},
    {"a link named SFSYSTEM.DAT to root's own SFSYSTEM.DAT, planted by the board's owner", "SWDOORPW", "OFF",
     [](RootScene& s) {
       GiveBoardAway(s);
       PlantLink(RootFile(s, "SFSYSTEM.DAT", 300, 0, 0644), s.board.SystemFile(), kBoardOwner);
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/sys/SFSYSTEM.DAT: Permission denied)\n"},
    {"a link in root's node directory made by another user: root works as that user", "SWCOLR", "OFF",
     [](RootScene& s) { PlantLink(RootFile(s, "SFNODE.DAT", 700, 0, 0644), s.board.NodeFile(), kBoardOwner); }, 255,
     "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: Permission denied)\n"},
    {"a link into /proc", "SWCOLR", "OFF", [](RootScene& s) { PlantLink("/proc/self/mem", s.board.NodeFile(), 0); },
     255, "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: a file of the kernel's, not of a disk)\n"},
    {"a link into /sys", "SWDOORPW", "OFF",
     [](RootScene& s) {
       for (const char* file : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/kernel/profiling",
                                "/sys/power/state", "/sys/kernel/uevent_helper"})
         if (access(file, F_OK) == 0) return PlantLink(file, s.board.SystemFile(), 0);
       s.skip = "no known file under /sys";
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/sys/SFSYSTEM.DAT: a file of the kernel's, not of a disk)\n"},
    {"a FIFO named SFNODE.DAT", "SWLOCK", "ON",
     [](RootScene& s) {
       std::remove(s.board.NodeFile().c_str());
       mkfifo(s.board.NodeFile().c_str(), 0666);
       Trace(s, s.board.NodeFile());
     },
     255, "SWLOCK: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: not a regular file)\n"},
    {"a device named SFSYSTEM.DAT", "SWGFX", "ON",
     [](RootScene& s) {
       std::remove(s.board.SystemFile().c_str());
       if (mknod(s.board.SystemFile().c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) s.skip = "mknod refused";
       Trace(s, s.board.SystemFile());
     },
     255, "SWGFX: SFSYSTEM.DAT Was Not Found! (@/sys/SFSYSTEM.DAT: not a regular file)\n"},
    {"a board of another user, no links: it works", "SWDOORPW", "ON", [](RootScene& s) { GiveBoardAway(s); }, 0, ""},
    {"a node-record tool on a board of another user", "SWLOWSPD", "9600", [](RootScene& s) { GiveBoardAway(s); },
     0, ""},

    // The way to the node directory, walked by root name by name.
    {"the owner of a directory on SFPATH's way links the node directory to root's board", "SWLOCK", "ON",
     [](RootScene& s) {
       MakeDirectoryOfOwner(s, "bbs");
       RootFile(s, "rootboard/SFNODE.DAT", 700, 0, 0644);
       PlantLink(s.victims.PathOf("rootboard"), s.board.PathOf("bbs/NODE1"), kBoardOwner);
       WithPath(s, s.board.PathOf("bbs/NODE1"));
     },
     5,
     "SWLOCK: cannot change to @/bbs/NODE1 (SFPATH) from @/home: a step from a directory of one user into something "
     "of another, which root does not take (Runtime error 005 at 0001:0010)\n"},
    {"the same with a relative link that climbs out", "SWDOORPW", "ON",
     [](RootScene& s) {
       MakeDirectoryOfOwner(s, "bbs");
       RootFile(s, "rootboard/SFNODE.DAT", 700, 0, 0644);
       PlantLink(std::filesystem::relative(s.victims.PathOf("rootboard"), s.board.PathOf("bbs")).string(),
                 s.board.PathOf("bbs/NODE1"), kBoardOwner);
       WithPath(s, s.board.PathOf("bbs/NODE1"));
     },
     5,
     "SWDOORPW: cannot change to @/bbs/NODE1 (SFPATH) from @/home: a step from a directory of one user into "
     "something of another, which root does not take (Runtime error 005 at 0001:0010)\n"},
    {"a link on SFPATH's way made by another user than the directory's owner", "SWCOLR", "ON",
     [](RootScene& s) {
       PlantLink(s.board.NodeDirectory(), s.board.PathOf("elsewhere"), kBoardOwner);
       WithPath(s, s.board.PathOf("elsewhere"));
     },
     5,
     "SWCOLR: cannot change to @/elsewhere (SFPATH) from @/home: a symbolic link that its directory's owner did not "
     "make (Runtime error 005 at 0001:0010)\n"},
    {"root's link on SFPATH's way in root's directory is followed", "SWCOLR", "ON",
     [](RootScene& s) {
       PlantLink("node", s.board.PathOf("nodelink"), 0);
       WithPath(s, s.board.PathOf("nodelink"));
     },
     0, ""},
    {"the owner's link on SFPATH's way in the owner's directory is followed", "SWCOLR", "ON",
     [](RootScene& s) {
       GiveBoardAway(s);
       MakeDirectoryOfOwner(s, "bbs");
       ASSERT_EQ(rename(s.board.NodeDirectory().c_str(), s.board.PathOf("bbs/real").c_str()), 0);
       PlantLink("real", s.board.PathOf("bbs/NODE1"), kBoardOwner);
       s.changed = s.board.PathOf("bbs/real/SFNODE.DAT");
       WithPath(s, s.board.PathOf("bbs/NODE1"));
     },
     0, ""},
    {"a directory of root's on the way that anyone may write", "SWCOLR", "ON",
     [](RootScene& s) {
       s.board.MakeDirectory("open");
       Own(s.board.PathOf("open"), 0, 0, 0777);
       ASSERT_EQ(rename(s.board.NodeDirectory().c_str(), s.board.PathOf("open/node").c_str()), 0);
       s.rootFiles.push_back(s.board.PathOf("open/node/SFNODE.DAT"));
       WithPath(s, s.board.PathOf("open/node"));
       s.stderrLine = RootsBoardOthersMayWrite(s, s.board.PathOf("open/node"));
     },
     5, nullptr},

    // Who owns the record chooses the systemPath.
    {"an SFNODE.DAT of another user in root's node directory aims at another board", "SWDOORPW", "ON",
     PlaceRecordAimingAtAnotherBoard,
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (%/other/SFSYSTEM.DAT: Permission denied)\n"},
    {"the same in a sticky node directory of root's that anyone may write", "SWDOORPW", "ON",
     [](RootScene& s) {
       MakeNodeDirectoryStickyAndOpen(s);
       PlaceRecordAimingAtAnotherBoard(s);
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (%/other/SFSYSTEM.DAT: Permission denied)\n"},
    {"a hard link to a shadow-like file planted in a sticky node directory of root's", "SWCOLR", "ON",
     [](RootScene& s) { PlantHardLinkAsNodeFile(s, RootFile(s, "shadow", 700, 42, 0640)); }, 5, nullptr},
    {"a hard link to a setuid binary of root's planted there", "SWCOLR", "ON",
     [](RootScene& s) { PlantHardLinkAsNodeFile(s, RootFile(s, "bin/setuid-tool", 2000, 0, 04755)); }, 5, nullptr},
    {"a hard link named SFSYSTEM.DAT to a shadow-like file, made by the board's owner", "SWDOORPW", "OFF",
     [](RootScene& s) {
       GiveBoardAway(s);
       std::remove(s.board.SystemFile().c_str());
       s.skip = HardLinkAUserCouldMake(RootFile(s, "shadow", 300, 42, 0640), s.board.SystemFile());
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/sys/SFSYSTEM.DAT: Permission denied)\n"},
    {"a board all root's whose SFNODE.DAT has a second name", "SWCOLR", "ON",
     [](RootScene& s) {
       ASSERT_EQ(link(s.board.NodeFile().c_str(), s.victims.PathOf("second").c_str()), 0);
       s.rootFiles.push_back(s.victims.PathOf("second"));
     },
     255,
     "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: a file with more than one hard link, which root does not "
     "open with root's rights)\n"},
    {"a board of root's whose system file lies in another user's directory", "SWDOORPW", "ON",
     [](RootScene& s) {
       chmod(s.board.Root().c_str(), 0711);
       Own(s.board.PathOf("sys"), kBoardOwner, kBoardOwner, 0755);
       Own(s.board.SystemFile(), kBoardOwner, kBoardOwner, 0644);
     },
     255,
     "SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/sys/SFSYSTEM.DAT: users other than root may write a directory on the "
     "way (a write bit of any group or of others, or an ACL entry), so root does not work there with root's "
     "rights)\n"},
    {"root's link named SFNODE.DAT in root's node directory to root's file is followed", "SWCOLR", "ON",
     [](RootScene& s) {
       s.board.MakeDirectory("store");
       ASSERT_EQ(rename(s.board.NodeFile().c_str(), s.board.PathOf("store/SFNODE.DAT").c_str()), 0);
       PlantLink("../store/SFNODE.DAT", s.board.NodeFile(), 0);
       s.changed = s.board.PathOf("store/SFNODE.DAT");
     },
     0, ""},

    // The groups root takes.
    {"a node directory of another user with root's group: no group of root's", "SWCOLR", "ON",
     [](RootScene& s) {
       GiveBoardAway(s);
       Own(s.board.NodeDirectory(), kBoardOwner, 0, 0755);
       Own(s.board.NodeFile(), 0, 0, 0664);
       s.rootFiles.push_back(s.board.NodeFile());
     },
     255, "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: Permission denied)\n"},
    {"a node directory of another user: none of root's supplementary groups", "SWCOLR", "ON",
     [](RootScene& s) {
       GiveBoardAway(s);
       Own(s.board.NodeFile(), 0, 0, 0664);
       s.rootFiles.push_back(s.board.NodeFile());
     },
     255, "SWCOLR: SFNODE.DAT Was Not Found! (@/node/SFNODE.DAT: Permission denied)\n"},
    {"a board file writable through a supplementary group of its owner's account: root's run", "SWCOLR", "ON",
     GiveBoardToAccount, 0, ""},
    {"the same: the owner's own run", "SWCOLR", "ON",
     [](RootScene& s) {
       GiveBoardToAccount(s);
       const TestAccount& account = Account();
       RunAs(s, account.uid, account.primary, {account.primary, account.supplementary});
     },
     0, ""},
    {"a co-sysop's link in a group-writable node directory: root's run", "SWCOLR", "ON",
     PlantCoSysopsLink,
     0, ""},
    {"the same: the owner's own run", "SWCOLR", "ON",
     [](RootScene& s) {
       PlantCoSysopsLink(s);
       RunAs(s, kBoardOwner, kBoardGroup, {});
     },
     0, ""},

    // A change of rights that fails ends the run before any board file is opened.
    {"setresuid fails", "SWCOLR", "ON", [](RootScene& s) { FailChangeOfRights(s, "setresuid"); }, 5, nullptr},
    {"setresgid fails", "SWCOLR", "ON", [](RootScene& s) { FailChangeOfRights(s, "setresgid"); }, 5, nullptr},
    {"setgroups fails", "SWDOORPW", "ON", [](RootScene& s) { FailChangeOfRights(s, "setgroups"); }, 5, nullptr},
    {"the look at the node directory that chooses whose rights fails: no rights are kept", "SWCOLR", "ON",
     [](RootScene& s) {
       int look = 0;
       for (const hostboard::TraceEntry& entry : hostboard::TraceCleanRun(s.board, "SWCOLR", "ON"))
         if (entry.name == "newfstatat" && entry.line.find("AT_FDCWD") != std::string::npos &&
             entry.line.find(", \".\", ") != std::string::npos && look == 0)
           look = entry.occurrence;
       ASSERT_GT(look, 0);
       GiveBoardAway(s);
       Inject(s, "newfstatat:error=EACCES:when=" + std::to_string(look));
     },
     5,
     "SWCOLR: cannot look at @/node to choose whose rights root works with: Permission denied; nothing was opened "
     "(Runtime error 005 at 0001:0010)\n"},
};

// The opens in a trace of the file, other than those that only find it (O_PATH).
std::vector<std::string> OpensOfDataIn(const std::string& tracePath, const std::string& file) {
  std::vector<std::string> opens;
  std::ifstream trace(tracePath);
  for (std::string line; std::getline(trace, line);)
    if (line.find("O_PATH") == std::string::npos && line.find(file) != std::string::npos) opens.push_back(line);
  return opens;
}

// A board file's bytes where it is one of its own: a link, a FIFO or a device is not read.
Bytes BytesIfRegular(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return testkit::ReadFileBytes(path);
}

// A file's bytes and mode, as root must leave them.
struct Kept {
  Bytes bytes;
  mode_t mode = 0;
  bool operator==(const Kept&) const = default;
};
Kept KeptOf(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return {BytesIfRegular(path), status.st_mode};
}

std::string WithRoots(std::string text, const std::string& board, const std::string& victims) {
  for (const auto& [mark, root] : {std::pair<char, const std::string&>{'@', board}, {'%', victims}})
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + root.size()))
      text.replace(at, 1, root);
  return text;
}

// The tool's run inherits root's supplementary groups: root's group, so that a run that kept
// them could write a file of root's group.
void HoldRootsGroup() {
  const gid_t root = 0;
  ASSERT_EQ(setgroups(1, &root), 0);
}

TEST(RootSafety, HostileBoardsReachNoOtherFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the cases are what a root run must not do";
  HoldRootsGroup();
  for (const RootCase& c : kRootCases) {
    SCOPED_TRACE(c.title);
    Board board;
    testkit::ScratchDirectory victims("swvictim");
    chmod(victims.Path().c_str(), 0755);
    RootScene scene{board, victims, {}, hostboard::Options(board, c.tool, c.word), c.tool, c.word, "", "", "", "", ""};
    testkit::WriteFileBytes(victims.PathOf("passwd"), testkit::PatternBytes(1000, 7));
    scene.rootFiles.push_back(victims.PathOf("passwd"));
    c.arrange(scene);
    if (!scene.skip.empty()) {
      std::printf("[ SKIPPED  ] %s: %s\n", c.title, scene.skip.c_str());
      continue;
    }
    const Record record = hostboard::ToolByteOf(c.tool).record;
    if (scene.changed.empty()) scene.changed = board.File(record);
    std::vector<Kept> kept;
    for (const std::string& file : scene.rootFiles) kept.push_back(KeptOf(file));
    const Bytes node = BytesIfRegular(board.NodeFile());
    const Bytes system = BytesIfRegular(board.SystemFile());
    const Bytes changed = BytesIfRegular(scene.changed);
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(scene.options);
    EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.exitCode, c.exitCode) << ptyscreen::DescribeRun(run);
    for (std::size_t i = 0; i < kept.size(); ++i)
      EXPECT_EQ(KeptOf(scene.rootFiles[i]), kept[i]) << "root's file was written: " << scene.rootFiles[i];
    if (!scene.stderrLine.empty()) {
      EXPECT_EQ(run.stderrBytes, scene.stderrLine);
    } else if (c.stderrLine) {
      EXPECT_EQ(run.stderrBytes, WithRoots(c.stderrLine, board.Root(), victims.Path()));
    }
    // What the row expects, not what the run did: a run that wrongly succeeds shows as a failure.
    const bool succeeds = c.exitCode == 0;
    if (scene.changed != board.NodeFile()) {
      EXPECT_EQ(BytesIfRegular(board.NodeFile()), node);
    }
    if (scene.changed != board.SystemFile()) {
      EXPECT_EQ(BytesIfRegular(board.SystemFile()), system);
    }
    EXPECT_EQ(BytesIfRegular(scene.changed),
              succeeds && !changed.empty() ? hostboard::Changed(changed, record, c.tool, c.word) : changed)
        << scene.changed;
    if (!scene.tracePath.empty()) {
      EXPECT_EQ(OpensOfDataIn(scene.tracePath, scene.refused), std::vector<std::string>{}) << "opened for its data";
      std::remove(scene.tracePath.c_str());
    }
  }
}

// A hostile layout at one of the places where a name enters a root run, beside its control: the
// same layout all root's, in directories only root may write, where root's run must succeed.
struct WayScene {
  Board& board;                        // @: where the other user's directories and links go; home
  testkit::ScratchDirectory& victims;  // %: root's board, NODE1 under board/, SYS under system/
  bool attack;
  uid_t holder;  // who owns the directory or link at the place: the other user, or root
  ptyscreen::PtyOptions options;
  std::vector<std::string> rootFiles;  // root's board files, and any the row adds
  std::string changed;                 // the file the control's run changes
  std::string skip;
};

std::string RootNodeDirectory(const WayScene& s) { return s.victims.PathOf("board/NODE1"); }
std::string RootSystemDirectory(const WayScene& s) { return s.victims.PathOf("system/SYS"); }

// The environment of the run: these variables and PATH, no log.
void RunWith(WayScene& s, std::vector<std::string> variables) {
  variables.push_back("SWLOG=0");
  s.options.environment = ptyscreen::EnvironmentWithPath(variables);
}

// Root's board in the victims' directory: every directory 0755, every file 0644, all root's.
void MakeRootsBoard(WayScene& s, const std::string& tool) {
  s.victims.MakeDirectory("board/NODE1");
  s.victims.MakeDirectory("system/SYS");
  const std::string node = RootNodeDirectory(s) + "/SFNODE.DAT";
  const std::string system = RootSystemDirectory(s) + "/SFSYSTEM.DAT";
  testkit::WriteFileBytes(node, testkit::NodeFileBytes(700, RootSystemDirectory(s) + "/", 21));
  testkit::WriteFileBytes(system, testkit::PatternBytes(300, 22));
  for (const char* part : {"board", "board/NODE1", "system", "system/SYS"}) Own(s.victims.PathOf(part), 0, 0, 0755);
  for (const std::string& file : {node, system}) Own(file, 0, 0, 0644);
  s.rootFiles = {node, system};
  s.changed = hostboard::ToolByteOf(tool).record == Record::kNode ? node : system;
  RunWith(s, {"SFPATH=" + RootNodeDirectory(s)});
}

// The way from root's node directory to @/bbs/SYS, as written, no link resolved.
std::string RelativeSystemPath(const WayScene& s) {
  return std::filesystem::path(s.board.PathOf("bbs/SYS")).lexically_relative(RootNodeDirectory(s)).string() + "/";
}

// A directory of the holder's, bbs, at the place.
void PlaceDirectory(WayScene& s, const std::string& name) {
  s.board.MakeDirectory(name);
  Own(s.board.PathOf(name), s.holder, s.holder, 0755);
}

// The holder's link bbs/NAME to target, in the holder's directory bbs.
void PlantLinkInBbs(WayScene& s, const std::string& target, const std::string& name) {
  PlaceDirectory(s, "bbs");
  PlantLink(target, s.board.PathOf("bbs/" + name), s.holder);
}

// A node directory of root's, bbs/NODE1, with root's SFNODE.DAT, in the holder's directory bbs.
void PlaceRootsNodeDirectoryInBbs(WayScene& s) {
  PlaceDirectory(s, "bbs");
  s.board.MakeDirectory("bbs/NODE1");
  s.changed = s.board.PathOf("bbs/NODE1/SFNODE.DAT");
  testkit::WriteFileBytes(s.changed, testkit::PatternBytes(700, 23));
  Own(s.board.PathOf("bbs/NODE1"), 0, 0, 0755);
  Own(s.changed, 0, 0, 0644);
  s.rootFiles.push_back(s.changed);
}

// A systemPath written into root's node file.
void AimSystemPath(WayScene& s, const std::string& systemPath) {
  testkit::WriteFileBytes(s.rootFiles[0], testkit::NodeFileBytes(700, systemPath, 21));
  RunWith(s, {"SFPATH=" + RootNodeDirectory(s)});
}

// An ACL entry that lets the other user write, set in the attack only.
void GrantWriteByAcl(WayScene& s, const std::string& path, const char* rights) {
  if (!s.attack) return;
  if (access("/usr/bin/setfacl", X_OK) != 0) return void(s.skip = "no setfacl (Debian package acl)");
  const std::string command = "/usr/bin/setfacl -m u:" + std::to_string(kBoardOwner) + ":" + rights + " " + path;
  if (std::system(command.c_str()) != 0) s.skip = "this file system takes no ACL";
}

// Columns: title, tool, word, what the row arranges (the attack where s.attack, else its control),
// the attack's exit code and stderr line (@ the board's root, % the victims'), the control's exit
// code and, where it fails, its line.
struct WayCase {
  const char* title;
  const char* tool;
  const char* word;
  std::function<void(WayScene&)> arrange;
  int exitCode;
  const char* stderrLine;
  int controlExit = 0;
  const char* controlLine = "";
};

// The lines the refusals give, with the place the row fills in.
#define STEP_REFUSED "a step from a directory of one user into something of another, which root does not take"
#define OTHERS_MAY_WRITE "users other than root may write a directory on the way (a write bit of any group or of others, or an ACL entry)"
#define BOARD_OTHERS_MAY_WRITE                                                                                    \
  "SWCOLR: %/board/NODE1 and its SFNODE.DAT are root's, but users other than root may write them or a directory " \
  "on the way (a write bit of any group or of others, or an ACL entry); root works on no such board, nothing was " \
  "opened (Runtime error 005 at 0001:0010)\n"

const WayCase kWayCases[] = {
    // SFPATH
    {"SFPATH absolute: a link to root's node directory in a directory of the link's owner", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, RootNodeDirectory(s), "NODE1");
       RunWith(s, {"SFPATH=" + s.board.PathOf("bbs/NODE1")});
     },
     5, "SWCOLR: cannot change to @/bbs/NODE1 (SFPATH) from @/home: " STEP_REFUSED " (Runtime error 005 at 0001:0010)\n"},
    {"SFPATH relative: the same link, from the working directory", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, RootNodeDirectory(s), "NODE1");
       RunWith(s, {"SFPATH=../bbs/NODE1"});
     },
     5, "SWCOLR: cannot change to ../bbs/NODE1 (SFPATH) from @/home: " STEP_REFUSED " (Runtime error 005 at 0001:0010)\n"},
    {"SFPATH relative: root's node directory inside the working directory of another user", "SWCOLR", "ON",
     [](WayScene& s) {
       PlaceRootsNodeDirectoryInBbs(s);
       s.options.workingDirectory = s.board.PathOf("bbs");
       RunWith(s, {"SFPATH=NODE1"});
     },
     5, "SWCOLR: cannot change to NODE1 (SFPATH) from @/bbs: " STEP_REFUSED " (Runtime error 005 at 0001:0010)\n"},
    {"SFPATH unset: $PWD came through the link", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, RootNodeDirectory(s), "NODE1");
       s.options.workingDirectory = RootNodeDirectory(s);
       RunWith(s, {"PWD=" + s.board.PathOf("bbs/NODE1")});
     },
     5, "SWCOLR: the way to the working directory %/board/NODE1 ($PWD, else the path from /): " STEP_REFUSED
        "; nothing was opened (Runtime error 005 at 0001:0010)\n"},
    {"SFPATH unset, no $PWD: root's node directory inside a directory of another user", "SWCOLR", "ON",
     [](WayScene& s) {
       PlaceRootsNodeDirectoryInBbs(s);
       s.options.workingDirectory = s.board.PathOf("bbs/NODE1");
       RunWith(s, {});
     },
     5, "SWCOLR: the way to the working directory @/bbs/NODE1 ($PWD, else the path from /): " STEP_REFUSED
        "; nothing was opened (Runtime error 005 at 0001:0010)\n"},
    {"SFPATH any-case: a name found by listing leads through the link; the name exists", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, s.victims.PathOf("board"), "Board");
       RunWith(s, {"SFPATH=" + s.board.PathOf("bbs/board/NODE1")});
     },
     5, "SWCOLR: cannot change to @/bbs/board/NODE1 (SFPATH) from @/home: " STEP_REFUSED
        " (Runtime error 005 at 0001:0010)\n"},
    {"the same for a name that does not exist: the exit code tells nothing", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, s.victims.PathOf("board"), "Board");
       RunWith(s, {"SFPATH=" + s.board.PathOf("bbs/board/NOSUCH")});
     },
     5, "SWCOLR: cannot change to @/bbs/board/NOSUCH (SFPATH) from @/home: " STEP_REFUSED
        " (Runtime error 005 at 0001:0010)\n",
     3, "SWCOLR: cannot change to @/bbs/board/NOSUCH (SFPATH) from @/home: No such file or directory (Runtime error 003 at 0001:0010)\n"},

    // SWDRIVES
    {"SWDRIVES: the drive's directory is a link of the other user's", "SWCOLR", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, s.victims.Path(), "dosbox");
       RunWith(s, {"SFPATH=C:\\BOARD\\NODE1", "SWDRIVES=C=" + s.board.PathOf("bbs/dosbox")});
     },
     5, "SWCOLR: cannot change to C:\\BOARD\\NODE1 (SFPATH): SWDRIVES maps C: to @/bbs/dosbox, which root does not take: "
        STEP_REFUSED " (Runtime error 005 at 0001:0010)\n"},
    {"SWDRIVES: root's link to the drive in a directory of root's that root's group may write", "SWCOLR", "ON",
     [](WayScene& s) {
       s.board.MakeDirectory("shared");
       Own(s.board.PathOf("shared"), 0, 0, s.attack ? 0775 : 0755);
       PlantLink(s.victims.Path(), s.board.PathOf("shared/c"), 0);
       RunWith(s, {"SFPATH=C:\\BOARD\\NODE1", "SWDRIVES=C=" + s.board.PathOf("shared/c")});
     },
     5, "SWCOLR: cannot change to C:\\BOARD\\NODE1 (SFPATH): SWDRIVES maps C: to @/shared/c, which root does not take: "
        OTHERS_MAY_WRITE ", so root does not work there with root's rights (Runtime error 005 at 0001:0010)\n"},

    // The node record's systemPath
    {"systemPath DOS: its drive's directory is a link of the other user's", "SWDOORPW", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, s.victims.PathOf("system"), "dosbox");
       AimSystemPath(s, "C:\\SYS\\");
       s.options.environment.push_back("SWDRIVES=C=" + s.board.PathOf("bbs/dosbox"));
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (C:\\SYS\\SFSYSTEM.DAT from %/board/NODE1: " STEP_REFUSED ")\n"},
    {"systemPath absolute: a link of the other user's on its way", "SWDOORPW", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, RootSystemDirectory(s), "SYS");
       AimSystemPath(s, s.board.PathOf("bbs/SYS/"));
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (@/bbs/SYS/SFSYSTEM.DAT: " STEP_REFUSED ")\n"},
    {"systemPath relative: the same link, from the node directory", "SWDOORPW", "ON",
     [](WayScene& s) {
       PlantLinkInBbs(s, RootSystemDirectory(s), "SYS");
       AimSystemPath(s, RelativeSystemPath(s));
     },
     255, "SWDOORPW: SFSYSTEM.DAT Was Not Found! (&SFSYSTEM.DAT from %/board/NODE1: " STEP_REFUSED ")\n"},

    // Writers other than root, by group or ACL
    {"the node directory writable by root's own group", "SWCOLR", "ON",
     [](WayScene& s) { Own(RootNodeDirectory(s), 0, 0, s.attack ? 0775 : 0755); }, 5, BOARD_OTHERS_MAY_WRITE},
    {"a directory two steps above the node directory writable by root's group", "SWCOLR", "ON",
     [](WayScene& s) { Own(s.victims.Path(), 0, 0, s.attack ? 0775 : 0755); }, 5, BOARD_OTHERS_MAY_WRITE},
    {"root's SFNODE.DAT writable by others", "SWCOLR", "ON",
     [](WayScene& s) { Own(s.rootFiles[0], 0, 0, s.attack ? 0666 : 0644); }, 5, BOARD_OTHERS_MAY_WRITE},
    {"an ACL entry that lets the other user write the node directory", "SWCOLR", "ON",
     [](WayScene& s) { GrantWriteByAcl(s, RootNodeDirectory(s), "rwx"); }, 5, BOARD_OTHERS_MAY_WRITE},
    {"an ACL entry that lets the other user write SFNODE.DAT", "SWCOLR", "ON",
     [](WayScene& s) { GrantWriteByAcl(s, s.rootFiles[0], "rw"); }, 5, BOARD_OTHERS_MAY_WRITE},
    {"an ACL entry that lets the other user write the system file's directory", "SWDOORPW", "ON",
     [](WayScene& s) { GrantWriteByAcl(s, RootSystemDirectory(s), "rwx"); }, 255,
     "SWDOORPW: SFSYSTEM.DAT Was Not Found! (%/system/SYS/SFSYSTEM.DAT: " OTHERS_MAY_WRITE
     ", so root does not work there with root's rights)\n"},
    {"a directory above the system file's directory writable by root's group", "SWDOORPW", "ON",
     [](WayScene& s) { Own(s.victims.PathOf("system"), 0, 0, s.attack ? 0775 : 0755); }, 255,
     "SWDOORPW: SFSYSTEM.DAT Was Not Found! (%/system/SYS/SFSYSTEM.DAT: " OTHERS_MAY_WRITE
     ", so root does not work there with root's rights)\n"},
};

TEST(RootSafety, HostileWaysBesideTheirControls) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rows are what a root run must not do";
  HoldRootsGroup();
  for (const WayCase& c : kWayCases) {
    for (const bool attack : {true, false}) {
      SCOPED_TRACE(std::string(c.title) + (attack ? "" : ": its control"));
      Board board;
      testkit::ScratchDirectory victims("swvictim");
      Own(victims.Path(), 0, 0, 0755);
      WayScene s{board, victims, attack, attack ? kBoardOwner : 0, hostboard::Options(board, c.tool, c.word), {}, "", ""};
      MakeRootsBoard(s, c.tool);
      c.arrange(s);
      if (!s.skip.empty()) {
        std::printf("[ SKIPPED  ] %s: %s\n", c.title, s.skip.c_str());
        continue;
      }
      std::vector<Kept> kept;
      for (const std::string& file : s.rootFiles) kept.push_back(KeptOf(file));
      const ptyscreen::PtyRun run = ptyscreen::RunOnPty(s.options);
      const int exitCode = attack ? c.exitCode : c.controlExit;
      EXPECT_EQ(run.exitCode, exitCode) << ptyscreen::DescribeRun(run);
      std::printf("[ WAY      ] %s%s | exit %d | %s", c.title, attack ? "" : " (control, all root's)", run.exitCode,
                  run.stderrBytes.empty() ? "\n" : run.stderrBytes.c_str());
      const char* line = attack ? c.stderrLine : c.controlLine;
      std::string expectedLine = WithRoots(line, board.Root(), victims.Path());
      if (const std::size_t at = expectedLine.find('&'); at != std::string::npos)
        expectedLine.replace(at, 1, RelativeSystemPath(s));
      EXPECT_EQ(run.stderrBytes, expectedLine);
      const Record record = hostboard::ToolByteOf(c.tool).record;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        Kept expected = kept[i];
        if (exitCode == 0 && s.rootFiles[i] == s.changed)
          expected.bytes = hostboard::Changed(expected.bytes, record, c.tool, c.word);
        EXPECT_EQ(KeptOf(s.rootFiles[i]), expected) << "root's file: " << s.rootFiles[i];
      }
    }
  }
}

#undef STEP_REFUSED
#undef OTHERS_MAY_WRITE
#undef BOARD_OTHERS_MAY_WRITE

// The process status lines that say whose rights a process has.
std::string RightsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string rights;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Uid:") || line.starts_with("Gid:")) rights += line + "\n";
    if (!line.starts_with("Groups:")) continue;
    // The groups in order, one blank between them.
    std::istringstream numbers(line.substr(7));
    std::set<long> groups;
    for (long group; numbers >> group;) groups.insert(group);
    rights += "Groups:";
    for (long group : groups) rights += " " + std::to_string(group);
    rights += "\n";
  }
  return rights;
}

// The first child of a process (the tool under strace).
pid_t ChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// The rights a root run takes are whole and for good: real, effective, saved and file system
// ids alike, the user's own groups and none of root's, seen in the running tool's status.
TEST(RootSafety, TheRightsTakenAreWholeAndForGood) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  HoldRootsGroup();
  const struct group* noGroup = getgrnam("nogroup");
  const std::string nobody = std::to_string(noGroup ? noGroup->gr_gid : 65534);
  const TestAccount& account = Account();
  // Columns: the board's owner and group, the status lines expected.
  struct Case {
    std::string title;
    uid_t owner;
    gid_t group;
    std::string rights;
  };
  const auto fourTimes = [](const char* field, uint32_t id) {
    const std::string text = std::to_string(id);
    return std::string(field) + ":\t" + text + "\t" + text + "\t" + text + "\t" + text + "\n";
  };
  std::vector<Case> cases = {
      {"no passwd entry, root's group", kBoardOwner, 0,
       fourTimes("Uid", kBoardOwner) + "Gid:\t" + nobody + "\t" + nobody + "\t" + nobody + "\t" + nobody + "\nGroups:\n"},
      {"no passwd entry, a group of its own", kBoardOwner, kBoardGroup,
       fourTimes("Uid", kBoardOwner) + fourTimes("Gid", kBoardGroup) + "Groups:\n"},
  };
  if (account.skip.empty()) {
    const std::string u = std::to_string(account.uid), g = std::to_string(account.primary);
    cases.push_back({"an account with a supplementary group", account.uid, 0,
                     "Uid:\t" + u + "\t" + u + "\t" + u + "\t" + u + "\nGid:\t" + g + "\t" + g + "\t" + g + "\t" + g +
                         "\nGroups: " + g + " " + std::to_string(account.supplementary) + "\n"});
  } else {
    std::printf("[ SKIPPED  ] an account with a supplementary group: %s\n", account.skip.c_str());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Board board;
    // Held at its read of the record, after the change of rights (a sanitizer's run-time library
    // reads files of its own before).
    const int read = hostboard::RecordReadOccurrence(board, "SWCOLR", "ON", board.NodeFile());
    ASSERT_GT(read, 0);
    ASSERT_TRUE(hostboard::HandBoardTo(board, c.owner, c.group));
    ptyscreen::RunningProgram running = ptyscreen::StartProgram(hostboard::TracedOptions(
        board, "SWCOLR", "ON",
        {"-f", "-o", "/dev/null", "-e", "inject=pread64:delay_enter=2000000:when=" + std::to_string(read)}));
    std::string rights;
    for (int i = 0; i < 500; ++i, usleep(10000)) {
      const pid_t tool = ChildOf(running.pid);
      if (tool > 0) rights = RightsOf(tool);
      if (!rights.empty() && !rights.starts_with("Uid:\t0\t")) break;
    }
    const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running);
    EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(rights, c.rights);
  }
}

// Account files and the C library: the groups a root run takes for a board's owner, read from the
// files themselves (a static binary has no name service), must be the ones the C library gives.

// The run of argv in a mount namespace of its own whose /etc is the scratch directory's etc: the
// row's passwd and group, a files-only nsswitch.conf and the loader's cache, so that the C library
// reads the copies too. The whole directory, not the two files: a program that replaces
// /etc/group meanwhile (useradd, in another test) would take a mount on the file itself away.
std::vector<std::string> WithAccountFiles(const testkit::ScratchDirectory& files, std::vector<std::string> argv) {
  std::vector<std::string> inside = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                                     "mount --bind \"$1\" /etc && shift && exec \"$@\"", "sh", files.PathOf("etc")};
  inside.insert(inside.end(), argv.begin(), argv.end());
  return inside;
}

// "gid G\ngroups A B\n" from the status lines of a process (RightsOf), as the oracle writes it.
std::string GroupsInOraclesForm(const std::string& rights) {
  std::istringstream lines(rights);
  std::string answer;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Gid:")) answer += "gid " + line.substr(5, line.find('\t', 5) - 5) + "\n";
    if (line.starts_with("Groups:")) answer += "groups" + line.substr(7) + "\n";
  }
  return answer;
}

// What a report line shows of an answer: the groups themselves, or how many where they are many.
std::string Shown(const std::string& answer) {
  const std::size_t count = std::count(answer.begin(), answer.end(), ' ');
  std::string shown = count > 12 ? answer.substr(0, answer.find("groups")) + "groups: " + std::to_string(count - 1) : answer;
  std::replace(shown.begin(), shown.end(), '\n', ' ');
  return shown;
}

TEST(RootSafety, TheGroupsTakenAreTheCLibrarysGroups) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace and another user's board";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare (Debian package util-linux)";
  HoldRootsGroup();
  const uint32_t user = testkit::PickFreeId(), primary = testkit::PickFreeId(), directoryGroup = testkit::PickFreeId();
  const uint32_t a = testkit::PickFreeId(), b = testkit::PickFreeId(), c3 = testkit::PickFreeId();
  const std::string u = std::to_string(user), p = std::to_string(primary), ga = std::to_string(a),
                    gb = std::to_string(b), gc = std::to_string(c3);
  const std::string account = "swbbs:x:" + u + ":" + p + "::/nonexistent:/usr/sbin/nologin\n";
  const std::string filler = [] {
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "filler" + std::to_string(i) + ":x:" + std::to_string(30000 + i) + ":30000::/:/bin/false\n";
    return lines;
  }();
  const std::string manyGroups = [&] {
    std::string lines;
    for (int i = 0; i < 70000; ++i) lines += "m" + std::to_string(i) + ":x:" + std::to_string(100000 + i) + ":swbbs\n";
    return lines;
  }();
  // Columns: the row, /etc/passwd, /etc/group, and where the tools differ from the C library on
  // purpose, what they take instead ("" where they take the same).
  const struct {
    std::string title;
    std::string passwd;
    std::string group;
    std::string unlike;
  } rows[] = {
      {"an ordinary account: its own group, two others, near-misses", "root:x:0:0::/root:/bin/sh\n" + account,
       "root:x:0:\nswp:x:" + p + ":\nswa:x:" + ga + ":swbbs\nswb:x:" + gb + ":other,swbbs\nswc:x:" + gc +
           ":swbbsx,xswbbs,swbb\n",
       ""},
      {"a member whose name only begins with the user's (swbbs, swbbsy)", account, "swc:x:" + gc + ":swbbsy\n", ""},
      {"the account's line and its groups past the first 4 KB", filler + account,
       std::string(5000, '#') + "\nswa:x:" + ga + ":swbbs\n", ""},
      {"a passwd line with an empty name, first", ":x:" + u + ":" + p + "::/:/bin/sh\n" + account,
       "root:x:0:\ndisk:x:6:\nshadow:x:42:\nswp:x:" + p + ":\nempty:x:" + ga + ":\n", ""},
      {"passwd gid 4294967296", "swbbs:x:" + u + ":4294967296::/:/bin/sh\n", "swa:x:" + ga + ":swbbs\n", ""},
      {"passwd uid " + u + "x", "swbbs:x:" + u + "x:" + p + "::/:/bin/sh\n", "swa:x:" + ga + ":swbbs\n", ""},
      {"passwd gid 4294967295, which setresgid reads as root's own", "swbbs:x:" + u + ":4294967295::/:/bin/sh\n",
       "swa:x:" + ga + ":swbbs\n", "gid " + std::to_string(directoryGroup) + "\ngroups\n"},
      {"the NIS line +swbbs::" + u + ":0:::", "+swbbs::" + u + ":0:::\n", "swa:x:" + ga + ":swbbs\n", ""},
      {"a group line with gid 4294967296", account, "wrap:x:4294967296:swbbs\nswa:x:" + ga + ":swbbs\n", ""},
      {"root's group in a member list", account, "root:x:0:swbbs\nswa:x:" + ga + ":swbbs\n",
       "gid " + p + "\ngroups " + std::min(p, ga) + " " + std::max(p, ga) + "\n"},
      {"blanks before a line and a member, a blank after one, empty members",
       " swbbs:x:" + u + ":" + p + "::/:/bin/sh\n",
       "swa:x:" + ga + ": swbbs\nswb:x:" + gb + ":swbbs \nswc:x:" + gc + ":,,swbbs,\n", ""},
      {"group names empty, with + and with -, and a gid twice", account,
       ":x:" + ga + ":swbbs\n+x:x:" + gb + ":swbbs\n-y:x:" + gc + ":swbbs\nagain:x:" + ga + ":swbbs\n", ""},
      {"the user 70,000 times in one group", account, "many:x:" + ga + ":" + [] {
         std::string members;
         for (int i = 0; i < 70000; ++i) members += "swbbs,";
         return members;
       }() + "\n",
       ""},
      {"more groups than NGROUPS_MAX", account, manyGroups, ""},
  };
  const std::string ownGroup = std::to_string(directoryGroup);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.title);
    testkit::ScratchDirectory files("swaccounts");
    files.MakeDirectory("etc");
    for (const char* folder : {"", "etc"}) chmod(files.PathOf(folder).c_str(), 0755);
    const std::string nss = "passwd: files\ngroup: files\n";
    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"etc/passwd", row.passwd},
                                     {"etc/group", row.group}, {"etc/nsswitch.conf", nss}})
      testkit::WriteFileBytes(files.PathOf(name), Bytes(text.begin(), text.end()));
    testkit::WriteFileBytes(files.PathOf("etc/ld.so.cache"), testkit::ReadFileBytes("/etc/ld.so.cache"));

    ptyscreen::PtyOptions asked = ptyscreen::NoTerminalOptions(WithAccountFiles(files, {SW_GROUPLIST_ORACLE, u}));
    const ptyscreen::PtyRun oracle = ptyscreen::RunOnPty(asked);
    if (oracle.exitCode != 0) GTEST_SKIP() << "no mount namespace here: " << ptyscreen::DescribeRun(oracle);
    const std::string library = oracle.stdoutBytes;
    // Without an entry the run takes the group of the board's directory and no other.
    const std::string expected =
        !row.unlike.empty() ? row.unlike : library == "none\n" ? "gid " + ownGroup + "\ngroups\n" : library;

    Board board;
    const int read = hostboard::RecordReadOccurrence(board, "SWCOLR", "ON", board.NodeFile());
    ASSERT_GT(read, 0);
    ASSERT_TRUE(hostboard::HandBoardTo(board, user, directoryGroup));
    ptyscreen::PtyOptions options = hostboard::TracedOptions(
        board, "SWCOLR", "ON", {"-f", "-o", "/dev/null", "-e", "inject=pread64:delay_enter=1000000:when=" + std::to_string(read)});
    options.argv = WithAccountFiles(files, options.argv);
    ptyscreen::RunningProgram running = ptyscreen::StartProgram(options);
    std::string rights;
    for (int i = 0; i < 500; ++i, usleep(10000)) {
      const pid_t tool = ChildOf(running.pid);
      if (tool > 0) rights = RightsOf(tool);
      if (!rights.empty() && !rights.starts_with("Uid:\t0\t")) break;
    }
    const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running);
    EXPECT_TRUE(rights.starts_with("Uid:\t" + u + "\t" + u + "\t" + u + "\t" + u + "\n")) << rights;
    const std::string taken = GroupsInOraclesForm(rights);
    EXPECT_EQ(taken, expected) << "the C library: " << library;
    std::printf("[ ACCOUNTS ] %s | the C library: %s| the tool: %s\n", row.title.c_str(), Shown(library).c_str(),
                Shown(taken).c_str());
    (void)run;
  }
}

// A copy of a tool made setuid and setgid root does for its caller only what the caller's own run
// does: here, a board of root's that the caller may not enter.
TEST(RootSafety, ASetuidCopyHasOnlyItsCallersRights) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to make a setuid copy";
  Board board;
  testkit::ScratchDirectory copies("swsetuid");
  chmod(copies.Path().c_str(), 0755);
  struct statvfs fileSystem;
  if (statvfs(copies.Path().c_str(), &fileSystem) == 0 && (fileSystem.f_flag & ST_NOSUID))
    GTEST_SKIP() << copies.Path() << " is on a file system mounted nosuid";
  const std::string copy = copies.PathOf("SWCOLR");
  const Bytes program = testkit::ReadFileBytes(hostboard::ToolPath("SWCOLR"));
  testkit::WriteFileBytes(copy, program);
  ASSERT_EQ(chown(copy.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(copy.c_str(), 06755), 0);
  chmod(board.Root().c_str(), 0700);
  const uid_t caller = testkit::PickFreeId();
  // Columns: the run, the program.
  const struct {
    const char* title;
    std::string program;
  } runs[] = {{"the setuid and setgid copy", copy}, {"the caller's own run of the tool", hostboard::ToolPath("SWCOLR")}};
  for (const auto& r : runs) {
    SCOPED_TRACE(r.title);
    ptyscreen::PtyOptions options = hostboard::Options(board, "SWCOLR", "ON");
    options.workingDirectory = "/";
    options.argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(caller), "--regid=" + std::to_string(caller),
                    "--clear-groups", "--", r.program, "ON"};
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_EQ(run.exitCode, 5) << ptyscreen::DescribeRun(run);
    EXPECT_EQ(run.stderrBytes, "SWCOLR: cannot change to " + board.NodeDirectory() +
                                   " (SFPATH) from /: Permission denied (Runtime error 005 at 0001:0010)\n");
    EXPECT_EQ(board.Read(Record::kNode), board.node) << "root's board was written";
  }
}

// Without /proc a checked file cannot be opened for its data; the line says why.
TEST(RootSafety, WithoutProcTheLineSaysSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace";
  if (access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "no unshare (Debian package util-linux)";
  Board board;
  ptyscreen::PtyOptions options = hostboard::Options(board, "SWCOLR", "ON");
  options.argv.insert(options.argv.begin(),
                      {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /proc && exec \"$@\"", "sh"});
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  if (run.exitCode == 1 && run.stderrBytes.find("SWCOLR") == std::string::npos)
    GTEST_SKIP() << "no mount namespace here: " << ptyscreen::DescribeRun(run);
  EXPECT_EQ(run.exitCode, 255) << ptyscreen::DescribeRun(run);
  // The tool's line comes last: a sanitizer's run-time library warns of the missing /proc before.
  const std::string line = "SWCOLR: SFNODE.DAT Was Not Found! (" + board.NodeFile() +
                           ": /proc is not mounted, and the tools open a file they have checked through /proc/self/fd: "
                           "mount it (mount -t proc proc /proc))\n";
  EXPECT_TRUE(run.stderrBytes.ends_with(line)) << run.stderrBytes;
  EXPECT_EQ(board.Read(Record::kNode), board.node);
}

// The file checked is the file opened: a name replaced between the check and the open for its
// data (here by a link of root's to a file of root's) does not reach the open.
TEST(RootSafety, TheFileCheckedIsTheFileOpened) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Board board;
  testkit::ScratchDirectory victims("swvictim");
  const std::string victim = victims.PathOf("SFNODE.DAT");
  testkit::WriteFileBytes(victim, testkit::PatternBytes(700, 16));
  int check = 0;
  for (const hostboard::TraceEntry& entry : hostboard::TraceCleanRun(board, "SWCOLR", "ON"))
    if (entry.name == "fstatfs" && entry.line.find("SFNODE.DAT") != std::string::npos) check = entry.occurrence;
  ASSERT_GT(check, 0);
  const std::string trace = board.Root() + ".trace";
  ptyscreen::RunningProgram running = ptyscreen::StartProgram(hostboard::TracedOptions(
      board, "SWCOLR", "ON",
      {"-y", "-o", trace, "-e", "trace=fstatfs", "-e", "inject=fstatfs:delay_exit=1500000:when=" + std::to_string(check)}));
  // strace writes the call's line as the hold at its return begins.
  bool held = false;
  for (int i = 0; i < 500 && !held; ++i, usleep(10000)) {
    const Bytes bytes = testkit::ReadFileBytes(trace);
    held = std::string(bytes.begin(), bytes.end()).find("SFNODE.DAT") != std::string::npos;
  }
  ASSERT_TRUE(held);
  const std::string moved = board.PathOf("node/SFNODE.OLD");
  ASSERT_EQ(rename(board.NodeFile().c_str(), moved.c_str()), 0);
  ASSERT_EQ(symlink(victim.c_str(), board.NodeFile().c_str()), 0);
  const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running);
  std::remove(trace.c_str());
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  EXPECT_EQ(testkit::ReadFileBytes(victim), testkit::PatternBytes(700, 16)) << "the name's new file was written";
  EXPECT_EQ(testkit::ReadFileBytes(moved), hostboard::Changed(board.node, Record::kNode, "SWCOLR", "ON"));
}

// A cut short while the run waits at its write, after the checks: a write of the field's own byte
// inside what is left of the file does not make the file longer.
TEST(RootSafety, AFileCutShortAtTheWriteStaysShort) {
  Board board;
  int write = 0;
  for (const hostboard::TraceEntry& entry : hostboard::TraceCleanRun(board, "SWCOLR", "OFF"))
    if (entry.name == "pwrite64") write = entry.occurrence;
  ASSERT_GT(write, 0);
  ptyscreen::RunningProgram running = ptyscreen::StartProgram(hostboard::TracedOptions(
      board, "SWCOLR", "OFF", {"-o", "/dev/null", "-e", "inject=pwrite64:delay_enter=1000000:when=" + std::to_string(write)}));
  usleep(500000);
  ASSERT_EQ(truncate(board.NodeFile().c_str(), 100), 0);
  const ptyscreen::PtyRun run = ptyscreen::FinishProgram(running);
  EXPECT_TRUE(run.exited) << ptyscreen::DescribeRun(run);
  // The checks came before the cut: the run writes its byte into what is left, and says so.
  EXPECT_EQ(run.exitCode, 0) << ptyscreen::DescribeRun(run);
  Bytes expected(board.node.begin(), board.node.begin() + 100);
  expected[4] = 0;
  EXPECT_EQ(testkit::ReadFileBytes(board.NodeFile()), expected) << "the byte, and nothing past the cut";
}

// Whatever SFPATH or the node record hold, standard error gets printable text and one line end.
TEST(RootSafety, ControlBytesNeverReachStandardError) {
  Board board;
  // Columns: what is hostile, SFPATH (empty: the board's), systemPath (nullptr: the board's), tool.
  const struct {
    const char* title;
    std::string sfpath;
    const char* systemPath;
    const char* tool;
  } cases[] = {
      {"an escape sequence in SFPATH", "/nowhere/\x1b]0;owned\x07\x1b[2J\x9b" "31m", nullptr, "SWCOLR"},
      {"an escape sequence in systemPath", "", "/nowhere/\x1b[2J\x1b]2;title\x07\r\xc2\x9b\xff/", "SWDOORPW"},
      {"a drive letter with a tab", "\t:\\SF", nullptr, "SWCOLR"},
      {"DEL, an overlong ESC and a right-to-left override in SFPATH", "/nowhere/a\x7f\xc0\x9b[2J\xe2\x80\xae" "b",
       nullptr, "SWCOLR"},
      {"the same in systemPath", "", "/nowhere/\x7f\xc0\x9b\xe0\x80\x9b\xe2\x81\xa6/", "SWDOORPW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.systemPath) WriteRecordPath(board, c.systemPath);
    ptyscreen::PtyOptions options = hostboard::Options(board, c.tool, "ON");
    if (!c.sfpath.empty()) options.environment = ptyscreen::EnvironmentWithPath({"SFPATH=" + c.sfpath});
    const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
    EXPECT_NE(run.exitCode, 0);
    ASSERT_FALSE(run.stderrBytes.empty());
    EXPECT_EQ(run.stderrBytes.back(), '\n');
    for (std::size_t i = 0; i + 1 < run.stderrBytes.size(); ++i) {
      const auto byte = static_cast<unsigned char>(run.stderrBytes[i]);
      EXPECT_TRUE(byte >= 32 && byte < 127) << "byte " << i << ": " << run.stderrBytes;
    }
    EXPECT_NE(run.stderrBytes.find("\\x"), std::string::npos) << "nothing escaped: " << run.stderrBytes;
  }
}

// The product's sources, read for any way to a file by its name outside the one place that finds
// names (platform/rootwalk_linux.cc), where a run with root's rights would bypass root's walk.
TEST(RootSafety, NamesAreFoundInOnePlace) {
  const std::filesystem::path top = SW_SOURCE_DIR;
  // Columns: the file, the call's first argument, which names a fixed file of the kernel's.
  const struct {
    const char* file;
    const char* argument;
  } kernelsOwn[] = {
      {"platform/process_linux.cc", "\"/dev/null\""},
      {"platform/process_linux.cc", "\"/\""},
      {"platform/terminal_linux.cc", "\"/dev/tty\""},
      {"platform/terminal_linux.cc", "path"},  // /proc/self/fd/N of a standard descriptor
      {"platform/speaker_linux.cc", "kSpeakerEventDevice"},
  };
  const std::regex call(R"(\b(realpath|chdir|opendir|fdopendir|scandir|nftw|ftw|open|open64|openat|openat64|creat|fopen|freopen|SYS_openat2|SYS_open)\s*\(\s*([^,)]*))");
  std::vector<std::filesystem::path> sources;
  for (const char* folder : {"platform", "lib", "tools", "base"})
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / folder)) sources.push_back(entry.path());
  for (const char* file : {"apps/swshow.cc", "apps/swlowspd.cc", "apps/switch_main.cc.in", "apps/ends_on_throw_linux.cc"})
    sources.push_back(top / file);
  int looked = 0;
  for (const std::filesystem::path& source : sources) {
    const std::string name = source.filename().string();
    const std::string relative = source.lexically_relative(top).string();
    if (name.ends_with("_test.cc") || name.ends_with("_windows.cc") || name.ends_with("_testhooks.h") ||
        name == "rootwalk_linux.cc" || !(name.ends_with(".cc") || name.ends_with(".h") || name.ends_with(".in")))
      continue;
    ++looked;
    std::ifstream in(source);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      line = line.substr(0, line.find("//"));
      for (std::sregex_iterator match(line.begin(), line.end(), call), end; match != end; ++match) {
        const std::string argument = (*match)[2];
        bool fixed = false;
        for (const auto& allowed : kernelsOwn) fixed = fixed || (relative == allowed.file && argument == allowed.argument);
        EXPECT_TRUE(fixed) << relative << ":" << number << ": " << (*match)[0] << " finds a name outside rootwalk_linux.cc";
      }
    }
  }
  EXPECT_GT(looked, 20) << "the sources were not found under " << top;
}

}  // namespace
