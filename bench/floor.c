/* The benchmark's floor: the least a correct run of one timed case does, in plain static C.
 * Built once per case with -DFLOOR_TOOL='"SWCOLR"' (or SWDOORPW, SWLOWSPD, SWSHOW); SWSHOW's
 * screen and lines come from show_capture.h, which bench/startup writes from a real run.
 *
 * What a run must do, and nothing else:
 * - hold every signal that would end or stop it while the terminal is in its modes (one call),
 *   with a handler for the break only; the held ones act once the terminal is given back, so
 *   no signal leaves the terminal quiet and none falls between the record's write and its flush;
 * - the standard descriptors looked at (one poll), so that none that came closed is taken by a
 *   board file;
 * - on its terminal: whether it is in the terminal's foreground (a job started with & draws
 *   nothing), the window's size, the terminal itself (standard input, reopened through
 *   /proc/self/fd: the very terminal, not a name made from its number) locked for the run (one
 *   tool at a time has its modes), echo off, and the modes back at the end;
 * - a root run walks the node folder's path name by name (O_PATH, no links, a look at each), so
 *   that no directory of another user steers it, and the system file's path on from there; it
 *   keeps root's rights only where the node folder and SFNODE.DAT are root's and written by root
 *   alone (the benchmark's board is);
 * - each board file found without following links (O_PATH), checked to be a regular file on a
 *   disk's file system before it is opened once for its data through /proc/self/fd, record 0
 *   and the tools' far byte (1 GiB) under OFD locks (shared for a read, exclusive for a change),
 *   read with one pread, and the file looked at again inside the lock (one link, the record
 *   whole: statx asking for those two alone);
 * - a change: the file size limit looked at, only the changed bytes, with one pwrite, then
 *   fdatasync; each file closed as soon as its record is done, so that its lock is not held
 *   through the drawing and the exit; one line to the system log where /dev/log takes it;
 * - the screen in one write; SWSHOW's lines on standard output where that is not the terminal.
 * It takes $SFPATH as the node's folder and systemPath as a plain relative or absolute folder
 * (the sample board's); the word is the one the benchmark gives. A failure ends it at once with
 * a status the benchmark reports (its runs never fail). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <linux/openat2.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#ifndef FLOOR_TOOL
#error "build with -DFLOOR_TOOL='\"SWCOLR\"' (or SWDOORPW, SWLOWSPD, SWSHOW)"
#endif

enum { kNodeRecordSize = 512, kSystemRecordSize = 256, kSystemPathOffset = 18 };
enum Record { kNodeRecord, kSystemRecord, kBothRecords };

/* The title box every tool draws, given the inside of its title row, and the status report. */
#define BAR "══════════════════════════════════════"
#define TITLE_BOX(title)                                                                          \
  "\33[0m\33[H\33[2J\33[97;41m╔" BAR "╗\33[2;1H║" title "║"                                           \
  "\33[3;1H║                                      ║\33[4;1H║  Spitfire Board Setting Tools  v1.0  ║" \
  "\33[5;1H╚" BAR "╝"
#define REPORT(label, value) "\33[6;2H\33[93;40m■ Status Report ■\33[8;2H\33[92m■ " label "\33[97m" value "\33[0m\r\n"

#ifdef FLOOR_SHOW_CAPTURE
#include "show_capture.h" /* kShowScreen and kShowLines, as the tool drew and wrote them */
#else
static const char kShowScreen[] = "", kShowLines[] = "";
#endif

/* The timed cases: the tool; the record its setting lies in; the setting's offset, the bytes the
 * benchmark's word stores there (none: nothing is written) and their count; what the run draws;
 * what it writes on standard output where that is not its terminal. */
struct Case {
  const char *tool;
  enum Record record;
  unsigned offset;
  const char *stored;
  unsigned width;
  const char *screen;
  const char *lines;
};
static const struct Case kCases[] = {
    {"SWCOLR", kNodeRecord, 4, "\1", 1,
     TITLE_BOX(" -■ SWCOLR  Toggle Ansi Available  ■- ") REPORT("ANSI Availability Is Turned.......... ", "ON!"), ""},
    {"SWDOORPW", kSystemRecord, 168, "\1", 1,
     TITLE_BOX(" -■ SWDOORPW Toggle Door Return PW!■- ") REPORT("Door Return Password Required Is ......... ", "ON!"), ""},
    {"SWLOWSPD", kNodeRecord, 8, "\x80\x25", 2, /* 9600, little-endian */
     TITLE_BOX(" -■ SWLOWSPD   Toggle Minimum Baud ■- ") REPORT("Minimum Baud Requirement Is .......... ", "9600"), ""},
    {"SWSHOW", kBothRecords, 0, 0, 0, kShowScreen, kShowLines},
};

static volatile sig_atomic_t breakRequested;
static void on_break(int signal) {
  (void)signal;
  breakRequested = 1;
}

/* Root's walk: each name of PATH opened from the one before (O_PATH, no link followed) and looked
 * at; a step out of a directory of another user than root to anything of a third is refused. The
 * walk starts at FROM (a folder's descriptor, or -1 for "/" or "." as PATH says) and gives the
 * last folder's descriptor and its look. */
static int walk(int from, const char *path, size_t length, struct stat *last) {
  int at = from >= 0 ? from : open(length && *path == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0 || (from < 0 && fstat(at, last) != 0)) _exit(3);
  char name[256];
  for (size_t start = 0, end; start < length; start = end + 1) {
    for (end = start; end < length && path[end] != '/'; ++end) {
    }
    if (end == start || (end - start == 1 && path[start] == '.')) continue;
    if (end - start >= sizeof name) _exit(3);
    memcpy(name, path + start, end - start);
    name[end - start] = 0;
    const int next = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (next < 0 || fstat(next, &status) != 0 || !S_ISDIR(status.st_mode)) _exit(3);
    if (last->st_uid != 0 && status.st_uid != last->st_uid) _exit(5);
    if (at != from) close(at);
    at = next;
    *last = status;
  }
  return at;
}

/* The board file NAME in FOLDER (with its slash), or for root NAME in the walked folder AT;
 * opened once and checked; record 0 and the far byte locked, exclusively where it is to be
 * changed, and record 0 read into RECORD. */
static int open_locked(int at, const char *folder, size_t folderLength, const char *name, int forChange,
                       unsigned char *record, int size, struct stat *status) {
  int found;
  if (at >= 0) {
    found = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } else {
    char path[4096];
    const size_t nameLength = strlen(name) + 1;
    if (folderLength + nameLength > sizeof path) _exit(3);
    memcpy(path, folder, folderLength);
    memcpy(path + folderLength, name, nameLength);
    struct open_how how = {0};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    found = (int)syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
  }
  struct statfs fileSystem;
  if (found < 0) _exit(255);
  if (fstat(found, status) != 0 || !S_ISREG(status->st_mode) || fstatfs(found, &fileSystem) != 0) _exit(255);
  char reopen[32];
  snprintf(reopen, sizeof reopen, "/proc/self/fd/%d", found);
  const int fd = open(reopen, (forChange ? O_RDWR : O_RDONLY) | O_NOCTTY | O_CLOEXEC);
  close(found);
  if (fd < 0) _exit(255);
  struct flock range = {0};
  range.l_type = forChange ? F_WRLCK : F_RDLCK;
  range.l_whence = SEEK_SET;
  for (int far = 0; far <= 1; ++far) {
    range.l_start = far ? 1L << 30 : 0;
    range.l_len = far ? 1 : size;
    if (fcntl(fd, F_OFD_SETLK, &range) != 0) {
      if (errno != EAGAIN && errno != EACCES) _exit(32);
      if (fcntl(fd, F_OFD_SETLKW, &range) != 0) _exit(breakRequested ? 255 : 32);
    }
  }
  if (pread(fd, record, (size_t)size, 0) != size) _exit(100);
  struct statx inside;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_NLINK | STATX_SIZE, &inside) != 0 || inside.stx_nlink != 1 ||
      inside.stx_size < (unsigned long long)size)
    _exit(100);
  return fd;
}

int main(void) {
  const struct Case *run = kCases;
  while (strcmp(run->tool, FLOOR_TOOL) != 0)
    if (++run == kCases + sizeof kCases / sizeof kCases[0]) return 2;
  struct pollfd standard[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  if (poll(standard, 3, 0) < 0) return 9;
  for (int descriptor = 0; descriptor <= 2; ++descriptor)
    if (standard[descriptor].revents & POLLNVAL) return 9;

  /* Every signal whose default ends or stops the run, held; faults of its own cannot be. */
  sigset_t held, before;
  sigfillset(&held);
  sigdelset(&held, SIGINT);
  sigdelset(&held, SIGSEGV);
  sigdelset(&held, SIGBUS);
  sigdelset(&held, SIGFPE);
  sigdelset(&held, SIGILL);
  sigdelset(&held, SIGTRAP);
  sigdelset(&held, SIGSYS);
  sigprocmask(SIG_BLOCK, &held, &before);
  struct sigaction onBreak = {0};
  onBreak.sa_handler = on_break; /* no SA_RESTART: a break ends a wait for the lock */
  sigaction(SIGINT, &onBreak, 0);

  struct termios own, quiet;
  struct winsize window;
  const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  int device = -1;
  pid_t group = 0;
  if (tty >= 0 && (ioctl(0, TIOCGPGRP, &group) != 0 || group != getpgrp())) return 8; /* the benchmark's runs are in the foreground */
  if (tty >= 0) {
    ioctl(tty, TIOCGWINSZ, &window);
    device = open("/proc/self/fd/0", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct flock whole = {0};
    whole.l_type = F_WRLCK;
    if (device >= 0 && fcntl(device, F_OFD_SETLK, &whole) != 0) fcntl(device, F_OFD_SETLKW, &whole);
    ioctl(tty, TCGETS, &own);
    quiet = own;
    quiet.c_lflag &= ~(tcflag_t)(ECHO | ECHONL);
    ioctl(tty, TCSETS, &quiet);
  }

  const char *sfpath = getenv("SFPATH");
  char folder[4096];
  size_t folderLength = 0;
  if (sfpath && *sfpath) {
    folderLength = strlen(sfpath);
    if (folderLength + 1 > sizeof folder) return 3;
    memcpy(folder, sfpath, folderLength);
    folder[folderLength++] = '/';
  }
  /* Root keeps its rights where the node folder and SFNODE.DAT are root's and root's alone. */
  int nodeFolder = -1;
  struct stat folderStatus, fileStatus;
  const int asRoot = geteuid() == 0;
  if (asRoot) nodeFolder = walk(-1, folder, folderLength, &folderStatus);
  unsigned char node[kNodeRecordSize], systemRecord[kSystemRecordSize];
  const int nodeFd = open_locked(nodeFolder, folder, folderLength, "SFNODE.DAT", run->record == kNodeRecord, node,
                                 kNodeRecordSize, &fileStatus);
  if (asRoot && (folderStatus.st_uid != 0 || (folderStatus.st_mode & 022) || fileStatus.st_uid != 0 ||
                 (fileStatus.st_mode & 022)))
    return 5;
  int changed = nodeFd;
  unsigned char *record = node;
  if (run->record != kNodeRecord) {
    close(nodeFd); /* its shared lock goes with it */
    const unsigned pathLength = node[kSystemPathOffset];
    const size_t systemPathStart = folderLength;
    if (folderLength + pathLength + 1 > sizeof folder) return 3;
    for (unsigned i = 0; i < pathLength; ++i) {
      const unsigned char c = node[kSystemPathOffset + 1 + i];
      folder[folderLength++] = c == '\\' ? '/' : (char)c;
    }
    if (pathLength > 0 && folder[folderLength - 1] != '/') folder[folderLength++] = '/';
    const int systemFolder =
        asRoot ? walk(folder[systemPathStart] == '/' ? -1 : nodeFolder, folder + systemPathStart, folderLength - systemPathStart, &folderStatus) : -1;
    changed = open_locked(systemFolder, folder, folderLength, "SFSYSTEM.DAT", run->record == kSystemRecord,
                          systemRecord, kSystemRecordSize, &fileStatus);
    if (systemFolder >= 0 && systemFolder != nodeFolder) close(systemFolder);
    record = systemRecord;
  }
  if (run->width > 0) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 101;
    memcpy(record + run->offset, run->stored, run->width);
    if (pwrite(changed, record + run->offset, run->width, run->offset) != (ssize_t)run->width) return 101;
    if (fdatasync(changed) != 0) return 101;
  }
  if (nodeFolder >= 0) close(nodeFolder);
  close(changed); /* the lock goes now, not at the end of the process's exit: others wait on it */
  if (run->width > 0) {
    const int log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_un address = {AF_UNIX, "/dev/log"};
    static const char line[] = "<13>" FLOOR_TOOL ": changed";
    if (log >= 0 && connect(log, (const struct sockaddr *)&address, sizeof address) == 0)
      (void)!send(log, line, sizeof line - 1, MSG_DONTWAIT);
    if (log >= 0) close(log);
  }

  const char *const lines = run->lines;
  int linesToStandardOutput = *lines != 0;
  if (tty >= 0) {
    (void)!write(tty, run->screen, strlen(run->screen));
    pid_t session;
    if (linesToStandardOutput && ioctl(1, TIOCGSID, &session) == 0 && session == getsid(0))
      linesToStandardOutput = 0; /* standard output is the terminal the screen is on */
  }
  if (linesToStandardOutput) (void)!write(1, lines, strlen(lines));
  if (tty >= 0) ioctl(tty, TCSETS, &own);
  if (device >= 0) close(device);
  sigprocmask(SIG_SETMASK, &before, 0);
  if (breakRequested) return 255;
  _exit(0);
}
