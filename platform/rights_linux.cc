// Whose rights a run's file work uses on Linux: root takes the node directory owner's user and group for good.
#include "platform/rights.h"
#include "platform/rights_testhooks.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool keepRights;

}  // namespace

int TakeRightsOfWorkingDirectoryOwner() {
  if (keepRights || geteuid() != 0) return 0;
  struct stat directory;
  if (stat(".", &directory) != 0) return errno;
  if (directory.st_uid == 0) return 0;
  // Groups first, while root may still change them; the user last, which ends root's rights.
  if (setgroups(0, nullptr) != 0) return errno;
  if (setresgid(directory.st_gid, directory.st_gid, directory.st_gid) != 0) return errno;
  if (setresuid(directory.st_uid, directory.st_uid, directory.st_uid) != 0) return errno;
  return 0;
}

void KeepRightsForTests() { keepRights = true; }
