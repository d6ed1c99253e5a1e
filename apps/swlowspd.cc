// SWLOWSPD: stores the node's minimum connection speed in baud.
#include "tools/lowspeed/lowspeed.h"

int main() { RunLowSpeedTool(); }
