// SWNMS: switches the node's new message scan prompt ON or OFF.
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWNMS"));
}
