// SWCOLR: switches the node's ANSI graphics availability ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwColr); }
