// The eleven switch tools, one constant descriptor each.
#pragma once

#include "tools/switch/switch.h"

extern const SwitchSpec kSwDoorPw;
extern const SwitchSpec kSwForced;
extern const SwitchSpec kSwInitCk;
extern const SwitchSpec kSwGfx;
extern const SwitchSpec kSwSecPw;
extern const SwitchSpec kSwNms;
extern const SwitchSpec kSwColr;
extern const SwitchSpec kSwHCopy;
extern const SwitchSpec kSwNewF;
extern const SwitchSpec kSwLock;
extern const SwitchSpec kSwBuzz;
