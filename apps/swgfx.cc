// SWGFX: switches the board's RIP graphics availability ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwGfx); }
