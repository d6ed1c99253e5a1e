// What the Windows files of the platform share: the console the tools draw on, text in the DOS code page, error numbers.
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

// Names and words travel through the tools as DOS does them, in the console's OEM code page
// (code page 437 on a US system); the system's calls take them as UTF-16.
std::wstring WideFromOem(std::string_view text);
std::string OemFromWide(std::wstring_view text);

// The errno value that stands for a Windows error code, for the one table of DOS error numbers.
int ErrnoFromWindowsError(DWORD error);
