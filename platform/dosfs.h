// The board's view of the file system: DOS drives, directories and file names over Linux directories.
#pragma once

#include <string>

// Returned where a drive letter names no drive.
inline constexpr int kNoSuchDrive = -1;

// Every call below returns 0 on success, kNoSuchDrive, or the errno value of the failure.

// Makes the drive (an upper-case letter) current, with its own current directory.
int DosSelectDrive(char letter);
// The current drive's letter, or 0 where no drive holds the working directory.
char DosCurrentDrive();

// Changes the working directory to a DOS directory text (NUL-terminated, drive prefix allowed).
int DosChangeDirectory(const char* text);

// Opens an existing file named by a DOS text for reading and writing; never creates it.
int DosOpenExisting(const char* name, int* descriptor);

// The Linux working directory, and a return to one; the drives' bookkeeping follows.
int DosGetLinuxDirectory(std::string* path);
int DosEnterLinuxDirectory(const char* path);

// Forgets what the drives have learnt during the run; for in-process tests.
void DosResetDrives();
