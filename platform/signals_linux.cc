// Signals on Linux: SIGINT marks a break; SIGTERM, SIGHUP, SIGQUIT and SIGTSTP give the terminal back first.
#include "platform/signals.h"

#include <signal.h>

#include <initializer_list>

#include "platform/terminal.h"

namespace {

void (*breakCallback)();
sigset_t handledSignals;
sigset_t maskBeforeHold;

// The attributes and a line end go back with the modes, so the shell's prompt is readable.
constexpr char kGiveBack[] = "\x1b[0m\r\n";

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

void RaiseWithDefaultAction(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void OnBreak(int) {
  if (breakCallback) breakCallback();
}

void OnEnd(int signal) {
  TerminalWrite(kGiveBack, sizeof kGiveBack - 1);
  TerminalRestoreModes();
  RaiseWithDefaultAction(signal);
}

void OnStop(int signal) {
  TerminalWrite(kGiveBack, sizeof kGiveBack - 1);
  TerminalRestoreModes();
  RaiseWithDefaultAction(signal);  // stops here until SIGCONT
  Install(signal, OnStop);
  TerminalQuietModes();
  TerminalNoteResumed();
}

}  // namespace

void InstallSignalHandlers(void (*onBreak)()) {
  breakCallback = onBreak;
  sigemptyset(&handledSignals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&handledSignals, signal);
  Install(SIGINT, OnBreak);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) Install(signal, OnEnd);
  Install(SIGTSTP, OnStop);
}

void HoldSignals() { sigprocmask(SIG_BLOCK, &handledSignals, &maskBeforeHold); }

void ReleaseSignals() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }
