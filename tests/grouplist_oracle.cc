// The C library's own answer to whose groups a uid has, for the account-file tests: getpwuid, then getgrouplist cut as initgroups cuts it.
//
// Linked dynamically, so that it asks the name service (files) as any program on the machine does.
// Usage: grouplist_oracle UID. Prints "none" where the C library knows no such user, else
// "gid G" and "groups" followed by the groups, in ascending order, each once.
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const struct passwd* entry = getpwuid(static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10)));
  if (!entry) {
    std::printf("none\n");
    return 0;
  }
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  while (getgrouplist(entry->pw_name, entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) + 64);
    count = static_cast<int>(groups.size());
  }
  // initgroups hands setgroups the first groups getgrouplist found, up to the kernel's limit.
  const long limit = sysconf(_SC_NGROUPS_MAX);
  if (limit > 0) count = std::min(count, static_cast<int>(limit));
  const std::set<gid_t> sorted(groups.begin(), groups.begin() + count);
  std::printf("gid %u\ngroups", static_cast<unsigned>(entry->pw_gid));
  for (const gid_t group : sorted) std::printf(" %u", static_cast<unsigned>(group));
  std::printf("\n");
  return 0;
}
