// What every system's tone generator shares: the tone operations in force, the system's or a test's.
#include "platform/speaker.h"
#include "platform/speaker_testhooks.h"

namespace {

const ToneOps* currentOps = &kSystemToneOps;

}  // namespace

void SetToneOps(const ToneOps* ops) { currentOps = ops ? ops : &kSystemToneOps; }
void ToneStart(unsigned hertz) { currentOps->start(hertz); }
void ToneStop() { currentOps->stop(); }
void ToneWait(unsigned milliseconds) { currentOps->wait(milliseconds); }
