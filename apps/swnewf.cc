// SWNEWF: switches the node's new files prompt ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwNewF); }
