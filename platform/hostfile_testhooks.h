// The Windows board files' test hook: transfers that fail as another program's lock on the bytes fails them.
#pragma once

// The next count transfers of any board file fail with ERROR_LOCK_VIOLATION, as where a board
// program holds record 0 locked; Windows only.
void FailNextTransfersAsLocked(int count);
