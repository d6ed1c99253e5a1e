// SWSECPW: switches the node's second password requirement ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwSecPw); }
