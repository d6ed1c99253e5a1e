// The Linux calls the board's DOS file system is built on: working directory, changes, names, listings.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/fileerror.h"

// Every call below returns 0 on success or the errno value of the failure (a call that finds a
// name, with root's rights, also root's refusals); a call that a signal interrupts is made again.

// Whether a directory text is absolute on this system, as SWDRIVES needs them: "/srv/board" on
// Linux, "D:\dosbox\c" (or with "/") and "\\server\share" on Windows. No system call.
bool IsAbsoluteSystemPath(std::string_view path);

// A name the board stores in its record (bytes in the DOS code page) as this system holds names:
// on Windows converted from the console's OEM code page to UTF-8, a double-byte character whose
// second byte is 0x5C kept whole; on Linux, whose names are bytes, as it is.
std::string NameFromBoardText(std::string_view text);

// How many characters a directory text holds, for the limit of 127: on Windows its UTF-16 units
// (a character outside the Basic Multilingual Plane counts two), as Windows counts a path; on
// Linux, whose names are bytes, its bytes.
std::size_t DirectoryTextLength(std::string_view text);

// A path as this system writes it, for the lines on standard error: "\" between the names on
// Windows, as it is on Linux.
std::string PathAsWritten(std::string_view path);

// The directory a drive letter (0 for A) stands for where SWDRIVES does not map it: on a system
// with drives of its own the drive itself ("C:/"), elsewhere none (empty).
std::string SystemDriveDirectory(int drive);

// The working directory as a canonical Linux path, however long.
int GetWorkingDirectory(std::string* path);
FileError ChangeWorkingDirectory(const char* path);

// Whether the last name of the path is there (a symbolic link counts, whatever it points to).
FileError NameExists(const char* path);

// Hands each name the directory holds, "." and ".." included, to visit; the directory is read
// afresh on every call, so a file made meanwhile is seen.
using NameVisitor = void (*)(void* context, std::string_view name);
FileError ListDirectory(const char* path, NameVisitor visit, void* context);

// The canonical path of a directory (symbolic links resolved); ENOTDIR where it is no directory.
// A run with root's rights refuses a directory of root's that it came to by a way others may
// change, as Refusal::kWritableByOthers.
FileError CanonicalDirectory(const char* path, std::string* canonical);
