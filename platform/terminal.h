// The operator's terminal: the controlling tty, its size and modes, and whose it is while the tool runs.
#pragma once

#include <cstddef>
#include <string_view>

// Opens the controlling terminal (/dev/tty) and reads its size; changes nothing on it.
// Returns false where the process has no terminal (cron, a pipe) or was started in the
// background (a job with &): the tool then does its whole job and draws nothing.
bool TerminalOpen();
int TerminalDescriptor();  // -1 where there is no terminal

// The terminal's size in character cells; 80 by 25 where it cannot be read.
int TerminalColumns();
int TerminalRows();

// Takes the terminal for the run: echo off. One tool of the suite at a time has a terminal's
// modes (a lock on the terminal itself, through the standard descriptor that is it): this waits (at most kTerminalWaitMilliseconds) until no other tool holds them, then
// saves the modes as that one gave them back; past the bound the tool runs without touching
// the modes. A break request during the wait calls actOnBreak, which ends the process; it is
// also called as the wait begins, for a break that came earlier. The signal handlers must be in
// place before, so that no signal can end the process between this and the modes' return.
inline constexpr int kTerminalWaitMilliseconds = 10000;
void TerminalTake(void (*actOnBreak)());

// What the signal handlers write when they give the terminal back (the renderer's reset of the
// attributes and a line end; nothing on a terminal that takes no control sequences). The text
// must outlive the run.
void TerminalSetGiveBack(std::string_view bytes);

// Writes all of the bytes to the terminal before it returns; where the terminal takes no more for
// now (Ctrl-S, a reader that does not read) the run waits, with the signals open (signals.h).
// Nothing where there is no terminal,
// and nothing while the tool is not in the terminal's foreground process group (resumed in the
// background with bg): those bytes are lost and a repaint falls due.
void TerminalWrite(const char* bytes, std::size_t count);

// Throws away the keys typed ahead and not yet read.
void TerminalDiscardTypedKeys();

// True where standard output reaches the same terminal, so that what is written there moves
// the terminal's cursor behind the drawing's back.
bool StandardOutputIsTerminal();
// True where standard error reaches the same terminal: a line written there shows on the screen.
bool StandardErrorIsTerminal();
// True where standard output is the process's controlling terminal, whether or not it was
// opened; asked before the console starts.
bool StandardOutputIsControllingTerminal();

// True where the tool has a terminal and is in its foreground process group now: what it draws
// reaches the operator.
bool TerminalInForeground();

// True once after the terminal came back to the tool (resumed after a stop, or brought to the
// foreground with fg): others drew on it meanwhile, so the whole screen must be drawn again.
// Echo is off again by then.
bool TerminalTakeRepaintDue();

// The end of the run: the terminal's own modes back, for good. Where the tool is in the
// background the terminal is left alone: it is the shell's.
void TerminalRelease();

// For the signal handlers; async-signal-safe, and none of them waits on the terminal.
// Gives the terminal back where the tool holds it: the give-back bytes, written without waiting
// (a terminal stopped by flow control loses them), and the terminal's own modes.
void TerminalGiveBack();
// After a stop: where the tool is in the foreground again, echo goes off again; in any case the
// next drawing looks whose the terminal is.
void TerminalTakeBackAfterStop();
// SIGCONT: the tool may have been stopped and the terminal may have changed hands meanwhile.
void TerminalNoteContinued();
