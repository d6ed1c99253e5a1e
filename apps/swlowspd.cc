// SWLOWSPD: entry point.
#include "tools/lowspeed/lowspeed.h"

int main() { RunLowSpeedTool(); }
