// SWCOLR: switches the node's ANSI graphics availability ON or OFF.
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWCOLR"));
}
