// SWHCOPY: switches the node's printing option ON or OFF.
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWHCOPY"));
}
