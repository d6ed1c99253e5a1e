// SWDOORPW: entry point.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwDoorPw); }
