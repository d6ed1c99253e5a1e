// The host files' test hook: back to the state of a fresh run, for in-process tests and the fuzzer.
#pragma once

// The files closed, the records zero, the node directory not entered, the drives forgotten.
void ResetHostFiles();
