// Signals on Linux: one table of what each signal does to a run, and the handlers that give the terminal and the speaker back.
#include "platform/signals.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/speaker.h"
#include "platform/terminal.h"

namespace {

// kBreak: the console's break request. kHeld: held from the start to the end, so it does
// nothing at all. kEnd: the terminal and the
// speaker are given back, then the signal's own default action ends the process. kStop: the
// same, the process stops, and on SIGCONT the tool takes the terminal again where it is in the
// foreground. kContinue: the drawing looks whose the terminal is before it draws again.
enum class Reaction { kBreak, kHeld, kEnd, kStop, kContinue };

// signal, what it does to a run, whether a record write holds it off until the write is whole
struct SignalRule {
  int signal;
  Reaction reaction;
  bool heldDuringWrite;
};

// SIGXFSZ is not here: the process start ignores it, so a write past the file size limit fails
// and is reported. SIGKILL and SIGSTOP cannot be caught; SIGCHLD, SIGURG and SIGWINCH do nothing
// by default. The real-time signals, those the C library keeps for itself included, end the
// process by default and are handled as kEnd, held.
constexpr SignalRule kSignalRules[] = {
    {SIGINT, Reaction::kBreak, true},
    {SIGPIPE, Reaction::kHeld, false},  // a write into a closed pipe fails instead; the exit code stays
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

// Read by the break handler, so outside the run's state; set before the handler is in place.
void (*breakCallback)();

// The kernel's signal calls, made directly: the C library refuses to touch the signals it keeps
// for its own threads (32 and 33 with glibc, below SIGRTMIN), which still end a process by
// default, so that without a handler of ours they would leave the terminal without echo. The
// kernel's signal set is one bit per signal, signal n at bit n - 1.
using KernelSignalSet = uint64_t;
constexpr int kFirstKernelRealTimeSignal = 32;
struct KernelAction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  KernelSignalSet mask;
};
// The kernel's flag for a handler that brings its own return path (asm/signal.h, not in glibc's
// headers).
constexpr unsigned long kKernelRestorerFlag = 0x04000000;
constexpr KernelSignalSet Bit(int signal) { return KernelSignalSet{1} << (signal - 1); }

// What a record write holds off: the table's, and every real-time signal (up to the kernel's 64).
constexpr KernelSignalSet WriteSignals() {
  KernelSignalSet set = 0;
  for (const SignalRule& rule : kSignalRules)
    if (rule.heldDuringWrite) set |= Bit(rule.signal);
  for (int signal = kFirstKernelRealTimeSignal; signal <= 64; ++signal) set |= Bit(signal);
  return set;
}
constexpr KernelSignalSet kWriteSignals = WriteSignals();
// What the start holds: the same but the break, and SIGPIPE, which stays held for good.
constexpr KernelSignalSet kStartSignals = (kWriteSignals & ~Bit(SIGINT)) | Bit(SIGPIPE);

// The run's handlers and holds, in one place, so that a fresh run is one assignment.
struct SignalState {
  KernelSignalSet openMask = 0;  // the mask the process came with, SIGPIPE added once the start has held it
  KernelSignalSet maskBeforeWrite = 0;
  bool startHeld = false;
  bool writeHeld = false;
  bool giveBackInstalled = false;
  bool faultHandlersInstalled = false;
};
constinit SignalState signalState;

int KernelSetAction(int signal, const KernelAction* action, KernelAction* previous) {
  return static_cast<int>(syscall(SYS_rt_sigaction, signal, action, previous, sizeof(KernelSignalSet)));
}

void KernelMask(int how, const KernelSignalSet* set, KernelSignalSet* previous) {
  syscall(SYS_rt_sigprocmask, how, set, previous, sizeof(KernelSignalSet));
}

// Every handler runs with all signals blocked, so none of them interrupts another.
void Install(int signal, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(signal, &action, previous);
}

// Through the kernel's own calls, which take every signal alike.
void RaiseWithDefaultAction(int signal) {
  const KernelAction original{SIG_DFL, 0, nullptr, 0};
  KernelSetAction(signal, &original, nullptr);
  syscall(SYS_tgkill, getpid(), gettid(), signal);  // raise() refuses the C library's own signals
  const KernelSignalSet only = Bit(signal);
  KernelMask(SIG_UNBLOCK, &only, nullptr);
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
    case Reaction::kHeld:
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
void Apply(int signal, Reaction reaction) {
  struct sigaction previous {};
  Install(signal, HandlerOf(reaction), &previous);
  const bool keepsIgnored = reaction == Reaction::kBreak || reaction == Reaction::kEnd || reaction == Reaction::kStop;
  if (keepsIgnored && previous.sa_handler == SIG_IGN) sigaction(signal, &previous, nullptr);
}

// The handlers that only give the terminal and the speaker back (or note a resume for the
// drawing); where the tool holds neither, the signal's default action does the same.
bool GivesBack(Reaction reaction) { return reaction != Reaction::kBreak && reaction != Reaction::kHeld; }

// The signals the C library keeps for itself get the end's handler through the kernel's call, with
// the return path the library gave the break handler (the kernel needs one to run a handler).
void ApplyEndToLibrarySignals() {
  KernelAction breakAction{};
  if (KernelSetAction(SIGINT, nullptr, &breakAction) != 0) return;
  for (int signal = kFirstKernelRealTimeSignal; signal < SIGRTMIN; ++signal) {
    KernelAction previous{};
    if (KernelSetAction(signal, nullptr, &previous) != 0 || previous.handler == SIG_IGN) continue;
    const KernelAction action{OnEnd, (breakAction.flags & kKernelRestorerFlag) | SA_RESTART, breakAction.restorer,
                              ~KernelSignalSet{0}};
    KernelSetAction(signal, &action, nullptr);
  }
}

void HoldForStart() {
  KernelMask(SIG_BLOCK, &kStartSignals, &signalState.openMask);
  signalState.openMask |= Bit(SIGPIPE);
  signalState.startHeld = true;
}

// The start's hold ends: the held signals act now, or once a record write's hold ends.
void LetHeldSignalsIn() {
  if (!signalState.startHeld) return;
  signalState.startHeld = false;
  if (signalState.writeHeld)
    signalState.maskBeforeWrite = signalState.openMask;
  else
    KernelMask(SIG_SETMASK, &signalState.openMask, nullptr);
}

void InstallGiveBackHandlers() {
  if (signalState.giveBackInstalled) return;
  signalState.giveBackInstalled = true;
  for (const SignalRule& rule : kSignalRules)
    if (GivesBack(rule.reaction)) Apply(rule.signal, rule.reaction);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) Apply(signal, Reaction::kEnd);
  ApplyEndToLibrarySignals();
}

}  // namespace

// One call for the break, a second where it was ignored at start, one for the hold.
void StartSignals(void (*onBreak)()) {
  breakCallback = onBreak;
  Apply(SIGINT, Reaction::kBreak);
  HoldForStart();
}

// Faults cannot be held, so their handlers come before the terminal's modes change: a crash
// anywhere from there on gives the terminal back. A run without a terminal needs none.
void GiveBackOnFaults() {
  if (signalState.faultHandlersInstalled || signalState.giveBackInstalled) return;
  signalState.faultHandlersInstalled = true;
  for (const SignalRule& rule : kSignalRules)
    if (rule.reaction == Reaction::kEnd && !rule.heldDuringWrite) Apply(rule.signal, rule.reaction);
}

void OpenSignalsBeforeWait(bool tones) {
  if (tones || TerminalDescriptor() >= 0) InstallGiveBackHandlers();
  LetHeldSignalsIn();
}

void HoldSignals() {
  signalState.writeHeld = true;
  if (!signalState.startHeld) KernelMask(SIG_BLOCK, &kWriteSignals, &signalState.maskBeforeWrite);
}

void ReleaseSignals() {
  signalState.writeHeld = false;
  if (!signalState.startHeld) KernelMask(SIG_SETMASK, &signalState.maskBeforeWrite, nullptr);
}

void EndSignalHold() { LetHeldSignalsIn(); }
