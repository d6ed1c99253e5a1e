// The board's view of the file system: DOS drives, directories and file names over Linux directories.
#pragma once

#include <string>
#include <string_view>

#include "platform/hostfile.h"
#include "platform/dosfs.h"

// Every call below returns 0 on success, Refusal::kNoSuchDrive, or the errno value of the failure;
// an open also the refusals of OpenHostFile, a change of directory those of root's walk, and a
// drive whose directory a root run does not take the walk's refusal of it.

// Makes the drive (an upper-case letter) current, with its own current directory.
FileError DosSelectDrive(char letter);
// Why a drive letter names no drive, in a sysop's words, for the line on standard error:
// SWDRIVES unset or not read whole, the letter not in it, or a mapped directory that is missing.
std::string DosWhyNoDrive(char letter);
// Why SWDRIVES cannot be read whole, as DosWhyNoDrive would say it; empty where it can or where it
// is unset. Read from the variable alone, so that a run can refuse a faulty value before it opens
// anything.
std::string DosDriveMapFault();
// The current drive's letter, or 0 where no drive holds the working directory.
char DosCurrentDrive();

// Changes the working directory to a DOS directory text (NUL-terminated, drive prefix allowed).
FileError DosChangeDirectory(const char* text);

// Opens an existing board file named by a DOS text, with the checks of OpenHostFile; never
// creates it. A text that begins with "/" is a Linux path only where the working directory is on
// no drive: on a drive it starts at the drive's root, as DOS reads it, so that a path the board
// holds never leaves the drives it is given. Reaches the handle of the open file.
FileResult<HostFileHandle> DosOpenHostFile(const char* name, std::string_view boardName, HostFileAccess access);

