// The drives' test hook: what a run has learnt of the drives forgotten, for in-process tests.
#pragma once

void DosResetDrives();
