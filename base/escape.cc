// The one escaping of a text that someone may read on a terminal: control bytes, invalid UTF-8, C1, bidirectional and line-separating controls as \xHH.
#include "base/escape.h"

#include <cstdint>

namespace {

// The code point of the valid UTF-8 sequence at the start of bytes and its length, or a length
// of 0 where none starts there.
std::size_t Utf8Sequence(std::string_view bytes, uint32_t* codePoint) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    *codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    *codePoint = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    length = 4;
    *codePoint = lead & 0x07u;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    *codePoint = *codePoint << 6 | (next & 0x3Fu);
  }
  // The shortest form only: C0 80 or E0 80 80 spelling a character that fits in fewer bytes
  // would slip a control past a check of the bytes.
  const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (*codePoint < smallest || *codePoint > 0x10FFFF || (*codePoint >= 0xD800 && *codePoint <= 0xDFFF)) return 0;
  return length;
}

// C0, DEL and C1; the marks and overrides that turn text round (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069); the line and paragraph separators, which end a line for some readers.
bool IsControl(uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x061C || codePoint == 0x200E ||
         codePoint == 0x200F || (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

void AppendEscaped(std::string* out, std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out->append("\\x");
    out->push_back("0123456789abcdef"[byte >> 4]);
    out->push_back("0123456789abcdef"[byte & 0xF]);
  }
}

}  // namespace

std::string EscapeForReaders(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  while (!text.empty()) {
    uint32_t codePoint = 0;
    const std::size_t length = Utf8Sequence(text, &codePoint);
    // An invalid byte goes alone, so that what follows it is read afresh.
    const std::size_t taken = length == 0 ? 1 : length;
    if (length == 0 || IsControl(codePoint))
      AppendEscaped(&escaped, text.substr(0, taken));
    else
      escaped.append(text.substr(0, taken));
    text.remove_prefix(taken);
  }
  return escaped;
}
