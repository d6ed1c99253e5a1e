// Whose rights a run's file work uses on Linux: root keeps its own only on a board that is root's alone, else takes its user's for good.
#include "platform/rights.h"
#include "platform/rights_testhooks.h"

#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/interrupted.h"
#include "platform/rootwalk_linux.h"

namespace {

// The users of the run, noted at the first need, in one place, so that a fresh run is one assignment.
struct RunUsers {
  bool noted = false;
  uid_t startedBy = 0;
  uid_t workingAs = 0;  // whose rights the run took for the board
};
constinit RunUsers runUsers;

// Set by the tests, for every run they start.
bool keepRights;

// The group a user without an entry of its own gets where its file's group is root's.
constexpr gid_t kNoGroupFallback = 65534;

// What the C library's files backend skips at the start of a line and of a group's member.
constexpr char kBlanks[] = " \t\r\f\v";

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

// What the C library's files backend passes over besides blank lines and comments: in
// /etc/passwd the "+" and "-" lines of the NIS compat forms; in /etc/group nothing more.
enum class CompatLines { kSkip, kRead };

// Hands each entry of an account file, split at its colons, to visit, until visit returns true;
// blanks before a line are skipped, and a line with fewer fields than the entry needs is none.
template <typename Visit>
void ForEachEntry(const char* path, CompatLines compat, std::size_t fieldsNeeded, Visit visit) {
  const std::string text = ReadSystemFileWhole(path);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    line.remove_prefix(std::min(line.find_first_not_of(kBlanks), line.size()));
    if (line.empty() || line[0] == '#') continue;
    if (compat == CompatLines::kSkip && (line[0] == '+' || line[0] == '-')) continue;
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.size() >= fieldsNeeded && visit(fields)) return;
  }
}

// An id of the account files: decimal digits only, below 2^32 - 1, which setresgid and setresuid
// read as "leave it as it is" (root's own); an entry whose id is anything else is no entry.
bool ParseId(std::string_view text, uint32_t* id) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  uint64_t value = 0;
  for (const char digit : text)
    if ((value = value * 10 + static_cast<uint64_t>(digit - '0')) >= 0xFFFFFFFFu) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

// The local accounts' files, read directly: a static binary has no name service to ask, and a
// board's user is a local account.
bool FindPasswdEntry(uid_t uid, std::string* name, gid_t* gid) {
  bool found = false;
  ForEachEntry("/etc/passwd", CompatLines::kSkip, 4, [&](const std::vector<std::string_view>& fields) {
    uint32_t id = 0, group = 0;
    if (!ParseId(fields[2], &id) || id != uid || !ParseId(fields[3], &group)) return false;
    *name = fields[0];
    *gid = group;
    return found = true;
  });
  return found;
}

// Whether a group's member list (comma-separated, blanks before a member and empty members
// skipped) names the user, whole.
bool NamesMember(std::string_view members, std::string_view name) {
  for (std::size_t at = 0; at < members.size();) {
    const std::size_t comma = std::min(members.find(',', at), members.size());
    std::string_view member = members.substr(at, comma - at);
    member.remove_prefix(std::min(member.find_first_not_of(kBlanks), member.size()));
    if (!member.empty() && member == name) return true;
    at = comma + 1;
  }
  return false;
}

// The user's groups as initgroups makes them: its primary group first, then every other group
// that names it as a member, each once, cut at the kernel's limit. Root's group comes only as the
// user's primary group: a member list does not give it.
std::vector<gid_t> GroupsOf(const std::string& name, gid_t primary) {
  std::vector<gid_t> groups{primary};
  std::unordered_set<gid_t> taken{primary};
  ForEachEntry("/etc/group", CompatLines::kRead, 4, [&](const std::vector<std::string_view>& fields) {
    uint32_t id = 0;
    if (!ParseId(fields[2], &id) || id == 0 || taken.contains(id) || !NamesMember(fields[3], name)) return false;
    groups.push_back(id);
    taken.insert(id);
    return groups.size() >= NGROUPS_MAX;
  });
  return groups;
}

gid_t NoGroup() {
  gid_t found = kNoGroupFallback;
  ForEachEntry("/etc/group", CompatLines::kRead, 3, [&](const std::vector<std::string_view>& fields) {
    uint32_t id = 0;
    if (fields[0] != "nogroup" || !ParseId(fields[2], &id)) return false;
    found = id;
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
  if (!runUsers.noted) runUsers = {.noted = true, .startedBy = getuid(), .workingAs = getuid()};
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
    // Everything root's: root's rights, but only where no other user may change the board or the
    // way to it.
    if (owner == 0) {
      bool wayRootsAlone = false;
      if (const FileError error = WayToWorkingDirectory(&wayRootsAlone)) return error;
      return WritableByRootAlone(directory) && wayRootsAlone ? FileError() : Refusal::kWritableByOthers;
    }
  }
  runUsers.workingAs = owner;
  return TakeRightsOf(owner, group);
}

void UsersOfRun(uint32_t* startedByUser, uint32_t* workingAsUser) {
  if (!runUsers.noted) runUsers.startedBy = runUsers.workingAs = getuid();
  *startedByUser = runUsers.startedBy;
  *workingAsUser = runUsers.workingAs;
}

void KeepRightsForTests() { keepRights = true; }
