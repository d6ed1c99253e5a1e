// Signals: Ctrl-C as the console's break request; the others end the run with the terminal given back.
#pragma once

// Ctrl-C (SIGINT) calls onBreak, which must be async-signal-safe (it only sets a mark).
// SIGTERM, SIGHUP and SIGQUIT give the terminal back and end the process by the same signal;
// Ctrl-Z gives the terminal back while the tool is stopped and takes it again on resume.
void InstallSignalHandlers(void (*onBreak)());

// Between these two calls no signal is acted on, so no signal cuts a record write in half.
void HoldSignals();
void ReleaseSignals();
