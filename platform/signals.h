// Signals: Ctrl-C as the break request; every other signal that ends or stops the tool gives the terminal and the speaker back first.
#pragma once

// Installs the handlers; the console calls it first of all, before the terminal or the speaker
// is touched. Ctrl-C (SIGINT) calls onBreak, which must be async-signal-safe (it only sets a
// mark). Each signal whose default action ends the process gives the terminal its modes and
// attributes back and silences the speaker, then ends the process by that same signal; SIGPIPE
// is ignored, so a write into a closed pipe fails instead. Ctrl-Z (and SIGTTIN, SIGTTOU) gives
// the terminal back and silences the speaker while the tool is stopped. A signal that was
// ignored when the process started stays ignored.
void InstallSignalHandlers(void (*onBreak)());

// Between these two calls no signal but a fault is acted on, so no signal cuts a record write in
// half.
void HoldSignals();
void ReleaseSignals();
