// The board's view of the file system: DOS drives, directories and file names over Linux directories.
#pragma once

#include <string>

#include "platform/dosfs.h"

// Every call below returns 0 on success, kNoSuchDrive, or the errno value of the failure.

// Makes the drive (an upper-case letter) current, with its own current directory.
int DosSelectDrive(char letter);
// The current drive's letter, or 0 where no drive holds the working directory.
char DosCurrentDrive();

// Changes the working directory to a DOS directory text (NUL-terminated, drive prefix allowed).
int DosChangeDirectory(const char* text);

// Opens an existing file named by a DOS text for reading and writing; never creates it.
int DosOpenExisting(const char* name, int* descriptor);
// The same for reading only, for a tool that only shows what the files hold.
int DosOpenExistingForReading(const char* name, int* descriptor);

// The Linux working directory, however long its path.
int DosGetLinuxDirectory(std::string* path);

// A directory to come back to, held open: the return reaches it however long its path is.
struct DosDirectoryMark {
  int descriptor = -1;
};
// Marks the directory a Linux path names ("." for the working one), letting go of the old mark.
int DosMarkDirectory(const char* linuxPath, DosDirectoryMark* mark);
// Returns to the marked directory; the drives' bookkeeping follows.
int DosReturnToMark(const DosDirectoryMark& mark);
void DosReleaseMark(DosDirectoryMark* mark);

// Forgets what the drives have learnt during the run; for in-process tests.
void DosResetDrives();
