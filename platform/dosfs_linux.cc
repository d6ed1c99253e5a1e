// DOS file system on Linux: for now no drive exists, and texts are Linux paths.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

int DosSelectDrive(char) { return kNoSuchDrive; }

char DosCurrentDrive() { return 0; }

int DosChangeDirectory(const char* text) { return chdir(text) == 0 ? 0 : errno; }

int DosOpenExisting(const char* name, int* descriptor) {
  int fd;
  do fd = open(name, O_RDWR | O_CLOEXEC | O_NOCTTY);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  *descriptor = fd;
  return 0;
}

int DosGetLinuxDirectory(std::string* path) {
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return errno;
  *path = buffer;
  return 0;
}

int DosEnterLinuxDirectory(const char* path) { return chdir(path) == 0 ? 0 : errno; }

void DosResetDrives() {}
