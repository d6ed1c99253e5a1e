// Code page 437 glyphs as UTF-8.
#include "lib/console/cp437.h"

#include <cstring>

std::size_t EncodeGlyphUtf8(uint8_t byte, char* out) {
  const Utf8Glyph& glyph = kCp437Utf8.glyphs[byte];
  // Copies all three bytes whatever the glyph's length, so out needs that room even for "A"; only
  // the returned count is meaningful.
  std::memcpy(out, glyph.bytes, sizeof glyph.bytes);
  return glyph.length;
}

std::string Cp437FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    char32_t character = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    // Checked before the loop, so a sequence cut off by the end of the text is never read past it.
    bool whole = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      whole = (trail >> 6) == 2;
      character = (character << 6) | (trail & 0x3F);
    }
    if (!whole) {
      out += '?';
      ++i;
      continue;
    }
    i += length;
    char byte = '?';
    if (character >= 0x20 && character < 0x7F) {
      byte = static_cast<char>(character);
    } else {
      // Starting at 0x7F keeps bytes below 0x20 out of the result: a line feed becomes "?", while
      // U+25A0 becomes 0xFE.
      for (int candidate = 0x7F; candidate < 0x100; ++candidate)
        if (kCp437Glyphs[candidate] == character) byte = static_cast<char>(candidate);
    }
    out += byte;
  }
  return out;
}
