// Tones on Windows: Beep for each tone, for as long as the tone lasts; the wait makes up what Beep did not take.
#include "platform/speaker.h"

#include <windows.h>

namespace {

// The tone that sounds until the next start or stop; 0 for silence.
volatile unsigned toneHertz;

// Beep's range is 37 to 32767 Hz; anything else is silence.
bool Audible(unsigned hertz) { return hertz >= 37 && hertz <= 32767; }

void SystemStart(unsigned hertz) { toneHertz = hertz; }

void SystemStop() { toneHertz = 0; }

// Beep blocks for the tone's length where there is a speaker and returns at once where there is
// none; the rest of the time is slept, so the alarm keeps its length either way.
void SystemWait(unsigned milliseconds) {
  const ULONGLONG start = GetTickCount64();
  if (Audible(toneHertz)) Beep(toneHertz, milliseconds);
  const ULONGLONG spent = GetTickCount64() - start;
  if (spent < milliseconds) Sleep(static_cast<DWORD>(milliseconds - spent));
}

}  // namespace

const ToneOps kSystemToneOps{SystemStart, SystemStop, SystemWait};
