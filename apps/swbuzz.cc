// SWBUZZ: switches sysop paging ON or OFF.
#include "tools/switch/catalogue.h"

int main() { RunSwitchTool(kSwBuzz); }
