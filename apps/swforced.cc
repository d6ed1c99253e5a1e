// SWFORCED: switches the board's mandatory message scanning ON or OFF.
#include "platform/process.h"
#include "tools/switch/catalogue.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunSwitchTool(SwitchSpecNamed("SWFORCED"));
}
