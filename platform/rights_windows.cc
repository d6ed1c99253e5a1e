// Rights on Windows: a run keeps the rights of the account that started it.
#include "platform/rights.h"
#include "platform/rights_testhooks.h"

// There is no root to step down from: an administrator's run is the administrator's own.
FileError TakeRightsForBoard() { return {}; }

void UsersOfRun(uint32_t* startedBy, uint32_t* workingAs) { *startedBy = *workingAs = 0; }

void KeepRightsForTests() {}
