// The process's test hook: the process end caught by in-process tests and the fuzzer.
#pragma once

// Called by ProcessExit instead of ending the process; it must not return (it throws), so that
// "never returns" holds in the tests too. nullptr puts the real end back.
using ProcessExitHook = void (*)(int exitCode);
void SetProcessExitHook(ProcessExitHook hook);
