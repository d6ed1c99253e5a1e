// Signals: Ctrl-C as the break request; every other signal that ends or stops the tool is held while nothing can wait, and gives the terminal and the speaker back where it acts during a wait.
#pragma once

// The start of a run, in two calls: Ctrl-C (SIGINT) calls onBreak, which must be async-signal-safe
// (it only sets a mark); every other signal that would end or stop the tool is held, so that it
// acts once the terminal is given back (EndSignalHold) or when the run begins to wait. SIGPIPE
// stays held for good, so a write into a closed pipe fails instead. Faults are never held (see
// GiveBackOnFaults). A signal that was ignored when the process started stays ignored.
void StartSignals(void (*onBreak)());

// Before the terminal's modes change: from here on a fault (a crash) gives the terminal and the
// speaker back before it ends the process. Later calls cost nothing.
void GiveBackOnFaults();

// Before anything that can wait (a lock, the alarm, a terminal write that blocks, a write to
// standard output or error): from here on the held signals act at once. Where the tool has a
// terminal, or where tones are to sound, each signal whose default action ends the process first
// gives the terminal its modes and attributes back and silences the speaker, then ends the
// process by that same signal; Ctrl-Z (and SIGTTIN, SIGTTOU) gives them back while the tool is
// stopped. The handlers are installed once; later calls cost nothing.
void OpenSignalsBeforeWait(bool tones = false);

// Between these two calls no signal but a fault is acted on, so no signal cuts a record write in
// half. Within the start's hold they cost nothing.
void HoldSignals();
void ReleaseSignals();

// The end of the run, once the terminal is given back: what the start held acts now.
void EndSignalHold();
