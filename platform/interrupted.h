// System calls made again where a signal cut them short (EINTR): a mode change or a tone must not be lost to one.
#pragma once

#include <cerrno>

// Calls call() until it returns something other than a negative value with errno EINTR.
template <typename Call>
int RetryInterrupted(Call call) {
  int result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}
