// The rights' test hook: in-process tests and the fuzzer keep their own rights for the next run.
#pragma once

// TakeRightsOfWorkingDirectoryOwner does nothing from now on.
void KeepRightsForTests();
