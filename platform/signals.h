// Signals: Ctrl-C as the break request; every other signal that ends or stops the tool gives the terminal and the speaker back first.
#pragma once

// Installs the handlers. Ctrl-C (SIGINT) calls onBreak, which must be async-signal-safe (it only
// sets a mark). Each signal whose default action ends the process gives the terminal its modes and
// attributes back and silences the speaker, then ends the process by that same signal; SIGPIPE
// is ignored, so a write into a closed pipe fails instead. Ctrl-Z (and SIGTTIN, SIGTTOU) gives
// the terminal back and silences the speaker while the tool is stopped. A signal that was
// ignored when the process started stays ignored.
void InstallSignalHandlers(void (*onBreak)());

// The same in two steps, so that a run that holds no terminal and sounds no tone (a script's, a
// cron job's) makes no call for the handlers that would only give those back. The break request
// and SIGPIPE: first of all, before the terminal or the speaker is touched.
void InstallBreakHandler(void (*onBreak)());
// Every other handler: before the terminal is taken or a tone starts. Later calls do nothing.
void InstallGiveBackHandlers();

// Between these two calls no signal but a fault is acted on, so no signal cuts a record write in
// half.
void HoldSignals();
void ReleaseSignals();
