// Tone generator: the PC speaker where Linux lends it to an unprivileged user, else one bell and silent waits.
#pragma once

// The three things a tone generator does. Tests put a recording set in place of the system's.
struct ToneOps {
  void (*start)(unsigned hertz);  // starts a tone, replacing one that sounds
  void (*stop)();                 // silence
  void (*wait)(unsigned milliseconds);
};

// The system's own, in the platform's file for this system.
extern const ToneOps kSystemToneOps;

void ToneStart(unsigned hertz);
// Also called from the signal handlers, to silence the speaker before the tool ends or stops:
// the system's stop is async-signal-safe, and a test's must be too.
void ToneStop();
void ToneWait(unsigned milliseconds);
