// Whose rights a run's file work uses on Linux: root keeps its own only on a board that is root's alone, else takes its user's for good.
#include "platform/rights.h"
#include "platform/rights_testhooks.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/interrupted.h"
#include "platform/rootwalk_linux.h"

namespace {

bool keepRights;
bool usersNoted;
uid_t startedBy;
uid_t workingAs;

// The group a user without an entry of its own gets where its file's group is root's.
constexpr gid_t kNoGroupFallback = 65534;

// The fields of a line of /etc/passwd or /etc/group, split at the colons.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t colon = line.find(':', at);
    fields.push_back(line.substr(at, colon == std::string_view::npos ? std::string_view::npos : colon - at));
    if (colon == std::string_view::npos) return fields;
    at = colon + 1;
  }
}

// A small file of the system's whole, one read at a time; empty where it cannot be read.
std::string ReadSystemFile(const char* path) {
  std::string text;
  const int fd = RetryInterrupted([&] { return open(path, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) return text;
  char buffer[4096];
  for (int got; (got = RetryInterrupted([&] { return static_cast<int>(read(fd, buffer, sizeof buffer)); })) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// Hands each line of the file, split at its colons, to visit, until visit returns true.
template <typename Visit>
void ForEachEntry(const char* path, Visit visit) {
  const std::string text = ReadSystemFile(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (visit(Fields(std::string_view(text).substr(at, end - at)))) return;
    at = end + 1;
  }
}

bool ParseId(std::string_view text, unsigned long* id) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  *id = std::strtoul(std::string(text).c_str(), nullptr, 10);
  return true;
}

// The local accounts' files, read directly: a static binary has no name service to ask, and a
// board's user is a local account.
bool FindPasswdEntry(uid_t uid, std::string* name, gid_t* gid) {
  bool found = false;
  ForEachEntry("/etc/passwd", [&](const std::vector<std::string_view>& fields) {
    unsigned long id = 0, group = 0;
    if (fields.size() < 4 || !ParseId(fields[2], &id) || id != uid || !ParseId(fields[3], &group)) return false;
    *name = fields[0];
    *gid = static_cast<gid_t>(group);
    return found = true;
  });
  return found;
}

// The user's groups as initgroups makes them: its primary group and every group naming it.
std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
  std::vector<gid_t> groups{primary};
  ForEachEntry("/etc/group", [&](const std::vector<std::string_view>& fields) {
    unsigned long id = 0;
    if (fields.size() < 4 || !ParseId(fields[2], &id)) return false;
    const std::string_view members = fields[3];
    for (std::size_t at = 0; at <= members.size();) {
      const std::size_t comma = std::min(members.find(',', at), members.size());
      if (members.substr(at, comma - at) == name && static_cast<gid_t>(id) != primary) groups.push_back(static_cast<gid_t>(id));
      at = comma + 1;
    }
    return false;
  });
  return groups;
}

gid_t NoGroup() {
  gid_t found = kNoGroupFallback;
  ForEachEntry("/etc/group", [&](const std::vector<std::string_view>& fields) {
    unsigned long id = 0;
    if (fields.size() < 3 || fields[0] != "nogroup" || !ParseId(fields[2], &id)) return false;
    found = static_cast<gid_t>(id);
    return true;
  });
  return found;
}

// The user's own rights for good, real, effective and saved alike: the groups of its passwd
// entry, or, without one, the group of the file it owns (nogroup where that is root's) and no
// other, never a group of root's that the user itself lacks.
int TakeRightsOf(uid_t uid, gid_t groupOfItsFile) {
  std::string name;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  if (FindPasswdEntry(uid, &name, &gid))
    groups = GroupsOf(name, gid);
  else
    gid = groupOfItsFile != 0 ? groupOfItsFile : NoGroup();
  // Groups first, while root may still change them; the user last, which ends root's rights.
  if (setgroups(groups.size(), groups.data()) != 0) return errno;
  if (setresgid(gid, gid, gid) != 0) return errno;
  if (setresuid(uid, uid, uid) != 0) return errno;
  return 0;
}

}  // namespace

FileError TakeRightsForBoard() {
  if (!usersNoted) startedBy = workingAs = getuid();
  usersNoted = true;
  if (keepRights || geteuid() != 0) return 0;
  struct stat directory;
  if (RetryInterrupted([&] { return stat(".", &directory); }) != 0) return errno;
  uid_t owner = directory.st_uid;
  gid_t group = directory.st_gid;
  if (owner == 0) {
    // Root's directory: whoever owns the record (or the link in its place) chooses the systemPath.
    struct stat node;
    if (RetryInterrupted([&] { return fstatat(AT_FDCWD, "SFNODE.DAT", &node, AT_SYMLINK_NOFOLLOW); }) == 0) {
      if (node.st_uid != 0) {
        owner = node.st_uid;
        group = node.st_gid;
      } else if (S_ISREG(node.st_mode) && !WritableByRootAlone(node)) {
        return Refusal::kWritableByOthers;
      }
    }
    // Everything root's: root's rights, but only where no other user may change the board.
    if (owner == 0)
      return WritableByRootAlone(directory) && WorkingPathRootsAlone() ? FileError() : Refusal::kWritableByOthers;
  }
  workingAs = owner;
  return TakeRightsOf(owner, group);
}

void UsersOfRun(uint32_t* startedByUser, uint32_t* workingAsUser) {
  if (!usersNoted) startedBy = workingAs = getuid();
  *startedByUser = startedBy;
  *workingAsUser = workingAs;
}

void KeepRightsForTests() { keepRights = true; }
