// The rights' test hook: in-process tests and the fuzzer keep their own rights for the next run.
#pragma once

// TakeRightsForBoard does nothing from now on.
void KeepRightsForTests();
