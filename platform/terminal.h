// The operator's terminal: the controlling tty, its size and modes, and the signals that must give it back.
#pragma once

#include <cstddef>

// Opens the controlling terminal (/dev/tty), turns its echo off and installs the signal handlers
// that give its modes back. Returns false where the process has no terminal (cron, a pipe):
// the tool then does its whole job and draws nothing.
bool TerminalOpen();
int TerminalDescriptor();  // -1 where there is no terminal

// The terminal's size in character cells; 80 by 25 where it cannot be read.
int TerminalColumns();
int TerminalRows();

// Writes all of the bytes to the terminal before it returns; nothing where there is no terminal.
void TerminalWrite(const char* bytes, std::size_t count);

// Throws away the keys typed ahead and not yet read.
void TerminalDiscardTypedKeys();

// True where standard output reaches the same terminal, so that what is written there moves
// the terminal's cursor behind the drawing's back.
bool StandardOutputIsTerminal();

// Gives the terminal its own modes back; the attributes are the renderer's business. Safe to call
// more than once, and from a signal handler.
void TerminalRestoreModes();
// Takes the terminal again after a stop (Ctrl-Z): echo off once more. From a signal handler too.
void TerminalQuietModes();
// True once after the tool was stopped and resumed: the shell drew on the terminal meanwhile, so
// the mirror knows neither its cursor nor its attributes any more.
bool TerminalTakeResumed();
void TerminalNoteResumed();
