// SWLOCK: makes the board private (ON) or public (OFF).
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwLock); }
