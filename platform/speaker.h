// Tone generator: the PC speaker where Linux lends it to an unprivileged user, else one bell and silent waits.
#pragma once

// The three things a tone generator does. Tests put a recording set in place of the system's.
struct ToneOps {
  void (*start)(unsigned hertz);  // starts a tone, replacing one that sounds
  void (*stop)();                 // silence
  void (*wait)(unsigned milliseconds);
};

void SetToneOps(const ToneOps* ops);  // nullptr puts the system's back

void ToneStart(unsigned hertz);
void ToneStop();
void ToneWait(unsigned milliseconds);
