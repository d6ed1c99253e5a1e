// errno values that not every system's C library names (mingw-w64 lacks these), for the one table of DOS error numbers.
#pragma once

#include <cerrno>

// Where the library lacks one, no call of the platform reports it either; the value only has to
// differ from every errno value there is.
#ifndef EDQUOT
#define EDQUOT 10001
#endif
#ifndef ENOMEDIUM
#define ENOMEDIUM 10002
#endif
