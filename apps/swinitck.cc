// SWINITCK: switches the board's file tests at boot-up ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwInitCk); }
