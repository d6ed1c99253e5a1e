// Fuzz target: SWLOWSPD's number: the value stored is the low 16 bits of the number the word denotes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/references.h"
#include "tools/lowspeed/lowspeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view word(reinterpret_cast<const char*>(data), size);
  if (ParseSpeed(word) != reference::StoredSpeed(word)) std::abort();
  return 0;
}
