// Signals on Linux: one table of what each signal does to a run, and the handlers that give the terminal and the speaker back.
#include "platform/signals.h"

#include <signal.h>

#include <cerrno>

#include "platform/speaker.h"
#include "platform/terminal.h"

namespace {

// kBreak: the console's break request. kIgnore: nothing at all. kEnd: the terminal and the
// speaker are given back, then the signal's own default action ends the process. kStop: the
// same, the process stops, and on SIGCONT the tool takes the terminal again where it is in the
// foreground. kContinue: the drawing looks whose the terminal is before it draws again.
enum class Reaction { kBreak, kIgnore, kEnd, kStop, kContinue };

// signal, what it does to a run, whether a record write holds it off until the write is whole
struct SignalRule {
  int signal;
  Reaction reaction;
  bool heldDuringWrite;
};

// SIGXFSZ is not here: the process start ignores it, so a write past the file size limit fails
// and is reported. SIGKILL and SIGSTOP cannot be caught; SIGCHLD, SIGURG and SIGWINCH do nothing
// by default. The real-time signals end the process by default and are handled as kEnd, held.
constexpr SignalRule kSignalRules[] = {
    {SIGINT, Reaction::kBreak, true},
    {SIGPIPE, Reaction::kIgnore, false},  // a report into a closed pipe is lost; the exit code stays
    {SIGTERM, Reaction::kEnd, true},
    {SIGHUP, Reaction::kEnd, true},
    {SIGQUIT, Reaction::kEnd, true},
    {SIGUSR1, Reaction::kEnd, true},
    {SIGUSR2, Reaction::kEnd, true},
    {SIGALRM, Reaction::kEnd, true},
    {SIGVTALRM, Reaction::kEnd, true},
    {SIGPROF, Reaction::kEnd, true},
    {SIGXCPU, Reaction::kEnd, true},
    {SIGPOLL, Reaction::kEnd, true},
    {SIGSTKFLT, Reaction::kEnd, true},
    {SIGPWR, Reaction::kEnd, true},
    // Faults are never held: a blocked fault kills the process without a word.
    {SIGSEGV, Reaction::kEnd, false},
    {SIGBUS, Reaction::kEnd, false},
    {SIGFPE, Reaction::kEnd, false},
    {SIGILL, Reaction::kEnd, false},
    {SIGTRAP, Reaction::kEnd, false},
    {SIGSYS, Reaction::kEnd, false},
    {SIGABRT, Reaction::kEnd, false},
    {SIGTSTP, Reaction::kStop, true},
    {SIGTTIN, Reaction::kStop, true},
    {SIGTTOU, Reaction::kStop, true},
    {SIGCONT, Reaction::kContinue, false},
};

void (*breakCallback)();
sigset_t heldSignals;
sigset_t maskBeforeHold;

// Every handler runs with all signals blocked, so none of them interrupts another.
void Install(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, previous);
}

void RaiseWithDefaultAction(int signal) {
  struct sigaction original {};
  original.sa_handler = SIG_DFL;
  sigaction(signal, &original, nullptr);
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
  TerminalGiveBack();
  ToneStop();
  RaiseWithDefaultAction(signal);
}

// The rest of a tone cut by the stop is skipped; the next one sounds when it is due.
void OnStop(int signal) {
  const int savedErrno = errno;
  TerminalGiveBack();
  ToneStop();
  RaiseWithDefaultAction(signal);  // stopped here until SIGCONT
  Install(signal, OnStop);
  TerminalTakeBackAfterStop();
  errno = savedErrno;
}

void OnContinue(int) { TerminalNoteContinued(); }

void (*HandlerOf(Reaction reaction))(int) {
  switch (reaction) {
    case Reaction::kBreak:
      return OnBreak;
    case Reaction::kIgnore:
      return SIG_IGN;
    case Reaction::kEnd:
      return OnEnd;
    case Reaction::kStop:
      return OnStop;
    case Reaction::kContinue:
      break;
  }
  return OnContinue;
}

// A signal that the process was started with ignored stays ignored (nohup, a shell's background
// command): whoever started the tool asked for that.
void Apply(int signal, Reaction reaction, bool held) {
  struct sigaction previous {};
  Install(signal, HandlerOf(reaction), &previous);
  const bool keepsIgnored = reaction == Reaction::kBreak || reaction == Reaction::kEnd || reaction == Reaction::kStop;
  if (keepsIgnored && previous.sa_handler == SIG_IGN) sigaction(signal, &previous, nullptr);
  if (held) sigaddset(&heldSignals, signal);
}

}  // namespace

void InstallSignalHandlers(void (*onBreak)()) {
  breakCallback = onBreak;
  sigemptyset(&heldSignals);
  for (const SignalRule& rule : kSignalRules) Apply(rule.signal, rule.reaction, rule.heldDuringWrite);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Apply(signal, Reaction::kEnd, true);
}

void HoldSignals() { sigprocmask(SIG_BLOCK, &heldSignals, &maskBeforeHold); }

void ReleaseSignals() { sigprocmask(SIG_SETMASK, &maskBeforeHold, nullptr); }
