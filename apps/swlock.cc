// SWLOCK: makes the board private (ON) or public (OFF).
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWLOCK"));
}
