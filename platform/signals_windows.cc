// Console control events on Windows: Ctrl-C and Ctrl-Break as the break request; closing the window, logging off or shutting down waits for a record write to be whole.
#include "platform/signals.h"

#include <windows.h>

#include "platform/speaker.h"
#include "platform/terminal.h"

namespace {

void (*breakCallback)();
bool handlerInstalled;
volatile LONG writeHeld;  // a record write is under way

// The system calls the handler on a thread of its own. Ctrl-C and Ctrl-Break only set the mark;
// every other event ends the process once the handler returns, so it waits for a record write in
// progress to be whole (the system allows a closing window some seconds) and silences the speaker.
BOOL WINAPI OnControlEvent(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    if (breakCallback) breakCallback();
    return TRUE;
  }
  while (InterlockedCompareExchange(&writeHeld, 0, 0)) Sleep(1);
  TerminalGiveBack();
  ToneStop();
  return FALSE;
}

}  // namespace

// A process started with Ctrl-C ignored (a new process group, start /b) keeps it ignored: the
// handler does not take that flag away.
void StartSignals(void (*onBreak)()) {
  breakCallback = onBreak;
  if (!handlerInstalled) SetConsoleCtrlHandler(OnControlEvent, TRUE);
  handlerInstalled = true;
}

// The one handler gives back what there is already, and nothing is held.
void GiveBackOnFaults() {}
void OpenSignalsBeforeWait(bool) {}
void EndSignalHold() {}

void HoldSignals() { InterlockedExchange(&writeHeld, 1); }

void ReleaseSignals() { InterlockedExchange(&writeHeld, 0); }
