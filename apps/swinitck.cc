// SWINITCK: entry point.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwInitCk); }
