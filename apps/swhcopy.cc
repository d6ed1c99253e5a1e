// SWHCOPY: switches the node's printing option ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwHCopy); }
