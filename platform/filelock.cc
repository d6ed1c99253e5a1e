// What every system shares of the record locks: the bound a wait keeps.
#include "platform/filelock.h"

#include <cstdlib>

int WaitBoundMilliseconds(int bound) {
  const char* text = std::getenv("SWTOOLS_TEST_LOCK_BOUND_MS");
  if (text == nullptr || *text == '\0') return bound;
  long shorter = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9' || shorter >= bound) return bound;  // not a number, or no shorter
    shorter = shorter * 10 + (*digit - '0');
  }
  return shorter >= 1 && shorter < bound ? static_cast<int>(shorter) : bound;
}
