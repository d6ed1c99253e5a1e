// The operator's console on Windows: CONOUT$ and CONIN$, the window's size and colours; its modes are never changed.
#include "platform/terminal.h"

#include <windows.h>

#include <algorithm>

#include "platform/winsupport.h"

namespace {

// The console's state for the run, in one place, so that a fresh run is one assignment.
struct TerminalState {
  HANDLE output = INVALID_HANDLE_VALUE;
  SMALL_RECT window{0, 0, 79, 24};
  WORD ownAttribute = 0x07;
  int columns = 80;
  int rows = 25;
};
TerminalState terminal;
volatile LONG released;  // the run gave the console back for good; the drawing stops

HANDLE OpenConsoleDevice(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     0, nullptr);
}

}  // namespace

HANDLE ConsoleOutput() { return released ? INVALID_HANDLE_VALUE : terminal.output; }
SMALL_RECT ConsoleWindow() { return terminal.window; }
WORD ConsoleOwnAttribute() { return terminal.ownAttribute; }

// The screen is the console's window, not its whole buffer, which is often thousands of rows
// long. The tools draw with explicit colours in every cell and change neither the console's
// modes nor its text colours, so there is nothing to give back on any way out, a process killed
// from outside included.
bool TerminalOpen() {
  const HANDLE handle = OpenConsoleDevice(L"CONOUT$");
  if (handle == INVALID_HANDLE_VALUE) return false;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) {
    CloseHandle(handle);
    return false;
  }
  terminal.output = handle;
  // The screen model is at most 255 by 255 cells; a larger window is used from its top left.
  terminal.columns = std::min(info.srWindow.Right - info.srWindow.Left + 1, 255);
  terminal.rows = std::min(info.srWindow.Bottom - info.srWindow.Top + 1, 255);
  terminal.window = {info.srWindow.Left, info.srWindow.Top,
                     static_cast<SHORT>(info.srWindow.Left + terminal.columns - 1),
                     static_cast<SHORT>(info.srWindow.Top + terminal.rows - 1)};
  // Bit 7 is the bright background here, a colour of the console's own, not blinking.
  terminal.ownAttribute = static_cast<WORD>(info.wAttributes & 0xFF);
  return true;
}

int TerminalDescriptor() {
  return terminal.output == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(reinterpret_cast<intptr_t>(terminal.output));
}
int TerminalColumns() { return terminal.columns; }
int TerminalRows() { return terminal.rows; }

// The tools change no mode of a Windows console, so there is nothing one tool must hold while
// another waits.
void TerminalTake(void (*)()) {}

void TerminalSetGiveBack(std::string_view) {}

// Bells and line ends, in the console's own colours at its cursor; the drawing goes as cells.
void TerminalWrite(const char* bytes, std::size_t count) {
  const HANDLE handle = ConsoleOutput();
  if (handle == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr);
}

void TerminalDiscardTypedKeys() {
  const HANDLE input = OpenConsoleDevice(L"CONIN$");
  if (input == INVALID_HANDLE_VALUE) return;
  FlushConsoleInputBuffer(input);
  CloseHandle(input);
}

// A process has one console at most: standard output is it where it is a console handle at all.
bool StandardOutputIsControllingTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

bool StandardErrorIsTerminal() {
  DWORD mode;
  return terminal.output != INVALID_HANDLE_VALUE && GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode);
}

bool StandardOutputIsTerminal() {
  return terminal.output != INVALID_HANDLE_VALUE && StandardOutputIsControllingTerminal();
}

// A Windows console has no background jobs: the process that has it draws on it.
bool TerminalInForeground() { return ConsoleOutput() != INVALID_HANDLE_VALUE; }

bool TerminalTakeRepaintDue() { return false; }

void TerminalRelease() { InterlockedExchange(&released, 1); }

void TerminalGiveBack() {}
void TerminalTakeBackAfterStop() {}
void TerminalNoteContinued() {}
