// SWDOORPW: switches the board's door return password requirement ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwDoorPw); }
