// Code page 437 glyphs as UTF-8.
#include "lib/console/cp437.h"

std::size_t EncodeGlyphUtf8(uint8_t byte, char* out) {
  const char32_t glyph = kCp437Glyphs[byte];
  if (glyph < 0x80) {
    out[0] = static_cast<char>(glyph);
    return 1;
  }
  if (glyph < 0x800) {
    out[0] = static_cast<char>(0xC0 | (glyph >> 6));
    out[1] = static_cast<char>(0x80 | (glyph & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (glyph >> 12));
  out[1] = static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (glyph & 0x3F));
  return 3;
}
