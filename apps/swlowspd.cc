// SWLOWSPD: stores the node's minimum connection speed in baud.
#include "platform/process.h"
#include "tools/lowspeed/lowspeed.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunLowSpeedTool();
}
