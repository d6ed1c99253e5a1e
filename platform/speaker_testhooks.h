// The tone generator's test hook: a recording set of tone operations in place of the system's.
#pragma once

#include "platform/speaker.h"

void SetToneOps(const ToneOps* ops);  // nullptr puts the system's back
