// A board file held open for its record: found without trusting what the board's own users planted, checked, opened once.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/fileerror.h"

// The handle of an open board file; kNoHostFile where none is open.
using HostFileHandle = intptr_t;
inline constexpr HostFileHandle kNoHostFile = -1;

// How a board file is opened: for reading and writing, as every tool that changes a setting opens
// both files, or for reading only, by a tool that only shows them.
enum class HostFileAccess { kReadAndWrite, kReadOnly };

// Opens the existing file that the path names. A run with root's rights walks it name by name:
// it follows only root's links, passes only directories of root's that no other user may change,
// and opens only a file of root's with one name (each refused as a Refusal). Every other run leaves
// the links to the kernel, which checks them with the run's rights. The file finally reached must be
// named with a last name that ends in boardName (letters A to Z in any case: SFSYSTEM.DAT,
// SYSSFSYSTEM.DAT), be a regular file on a real file system and, for kReadAndWrite, have a write
// permission bit; all of that is known before the file is opened for reading or writing, so that
// nothing that acts on being opened is ever opened. Never creates, never waits. Reaches the
// handle of the open file.
FileResult<HostFileHandle> OpenHostFile(const char* path, std::string_view boardName, HostFileAccess access);
// The error of a transfer that another program's lock on the bytes kept out until the tools' wait
// was over (Windows locks bind every handle): EAGAIN, as Linux's mandatory locks said it.
inline constexpr int kTransferLockedOut = EAGAIN;
// count bytes at offset; partial transfers go on, interruptions are retried. Reaches the number
// of bytes moved (fewer than asked at the end of the file, or on a full disk); the error is the
// errno value that ended it. On Windows a transfer that another program's lock refuses is tried
// again until the wait LockHostFileRecord began is over.
FileResult<std::size_t> ReadHostFileBytes(HostFileHandle handle, std::size_t offset, uint8_t* bytes, std::size_t count);
FileResult<std::size_t> WriteHostFileBytes(HostFileHandle handle, std::size_t offset, const uint8_t* bytes,
                                        std::size_t count);
// The written bytes on the disk; fails with an errno value.
FileError FlushHostFile(HostFileHandle handle);

// Whether the file still holds size bytes and still has a name: a program that cut it short, or
// wrote a new file under its name (or removed it), is seen here as Refusal::kNoLongerWhole.
FileError CheckHostFileWhole(HostFileHandle handle, std::size_t size);

// Whether a write of width bytes at offset stays inside the file size limit of the process, so
// that the limit cannot cut it short: no failure, EFBIG where it would not, or an errno value of
// the look. Where the system refuses such a write whole instead (EFBIG, nothing written), no
// failure may come without a look at the limit.
FileError CheckFileSizeLimit(std::size_t offset, std::size_t width);

void CloseHostFile(HostFileHandle* handle);
