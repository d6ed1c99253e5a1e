// What the Windows files of the platform share: the console the tools draw on, names as UTF-8, the board's bytes in the OEM code page, error numbers.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The console's screen buffer (CONOUT$, which reaches the console however standard output is
// redirected), or INVALID_HANDLE_VALUE where the process has none.
HANDLE ConsoleOutput();
// The part of the buffer the window shows, at most 255 by 255 cells: the tools' screen. Its top
// left cell is column 1, row 1.
SMALL_RECT ConsoleWindow();
// The console's colours at start (the PC attribute of the text it writes), for the cells that
// still hold the start colours.
WORD ConsoleOwnAttribute();

// Names travel through the tools as UTF-8 (WTF-8: a lone surrogate, which Windows names may hold,
// keeps its three bytes), converted from and to the system's UTF-16 without loss, so that no name
// from the environment or the command line ever meets a code page. Bytes that are no such text
// become U+FFFD, which names no file the tools could have meant.
std::wstring WideFromText(std::string_view text);
std::string TextFromWide(std::wstring_view text);

// Text the board stores (a path in its record) in the console's OEM code page, as DOS programs
// wrote it, as UTF-8; a lead byte and its trail byte are one character, even where the trail byte
// is 0x5C, a backslash on its own.
std::string TextFromOem(std::string_view text);

// A board file that OpenHostFile found held open by a program that shares no writing (or no
// reading) is given a handle that only asks about it; the open that was wanted waits for that
// program with the lock (LockHostFileRecord). Whether the handle is such a one:
bool HostFileOpenWaits(HANDLE file);
// Tries the wanted open once more: ERROR_SUCCESS with *file now the file's own handle (the asking
// one closed), ERROR_SHARING_VIOLATION while the program still holds the file, or another error.
DWORD RetryHeldHostFileOpen(HANDLE* file);

// The end of the wait LockHostFileRecord began for the file's record (GetTickCount64), and what acts on
// a break between two tries: a transfer that another program's lock refuses is tried again until
// then. A file without one is tried once.
void SetHostFileWait(HANDLE file, ULONGLONG deadline, void (*actOnBreak)());

// The errno value that stands for a Windows error code, for the one table of DOS error numbers.
int ErrnoFromWindowsError(DWORD error);
