// SWNMS: switches the node's new message scan prompt ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwNms); }
