// Code page 437 glyphs as UTF-8.
#include "lib/console/cp437.h"

#include <cstring>

std::size_t EncodeGlyphUtf8(uint8_t byte, char* out) {
  const Utf8Glyph& glyph = kCp437Utf8.glyphs[byte];
  std::memcpy(out, glyph.bytes, sizeof glyph.bytes);
  return glyph.length;
}
