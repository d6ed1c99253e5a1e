// SWINITCK: switches the board's file tests at boot-up ON or OFF.
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWINITCK"));
}
