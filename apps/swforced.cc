// SWFORCED: switches the board's mandatory message scanning ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwForced); }
