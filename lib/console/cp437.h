// Code page 437: the Unicode glyph of every byte, and "..."_cp437 to write screen texts as they look.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The glyph shown for each byte, C0 range and 0x7F included (0x1E is ▲, never a control).
inline constexpr char32_t kCp437Glyphs[256] = {
    // 0x00-0x1F
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 0x20-0x7F
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 0x80-0xFF
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};

// The UTF-8 form of a byte's glyph: one to three bytes (every glyph lies below U+10000), then
// their count, so that a whole entry is copied at once and the count says how much of it counts.
struct Utf8Glyph {
  char bytes[3];
  uint8_t length;
};

consteval Utf8Glyph Utf8GlyphOf(char32_t glyph) {
  if (glyph < 0x80) return {{static_cast<char>(glyph), 0, 0}, 1};
  if (glyph < 0x800)
    return {{static_cast<char>(0xC0 | (glyph >> 6)), static_cast<char>(0x80 | (glyph & 0x3F)), 0}, 2};
  return {{static_cast<char>(0xE0 | (glyph >> 12)), static_cast<char>(0x80 | ((glyph >> 6) & 0x3F)),
           static_cast<char>(0x80 | (glyph & 0x3F))},
          3};
}

struct Utf8Table {
  Utf8Glyph glyphs[256];
};

consteval Utf8Table MakeUtf8Table() {
  Utf8Table table{};
  for (int byte = 0; byte < 256; ++byte) table.glyphs[byte] = Utf8GlyphOf(kCp437Glyphs[byte]);
  return table;
}

// The UTF-8 form of every byte's glyph, by byte.
inline constexpr Utf8Table kCp437Utf8 = MakeUtf8Table();

// Writes the UTF-8 form of a byte's glyph into out (at least 4 bytes); returns its length.
std::size_t EncodeGlyphUtf8(uint8_t byte, char* out);

// A UTF-8 text as the screen can show it: each character as the byte whose glyph it is, and "?"
// for one that has none, for a control character and for bytes that are no UTF-8.
std::string Cp437FromUtf8(std::string_view text);

namespace cp437_detail {

template <std::size_t N>
struct Utf8Text {
  char bytes[N]{};
  consteval Utf8Text(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = text[i];
  }
};

template <std::size_t N>
struct Bytes {
  char data[N]{};
  std::size_t size = 0;
};

// ASCII stands for itself (controls included, so "\a" stays BEL); any other character must be
// one of the table's glyphs, or the program does not compile.
consteval uint8_t ByteOfGlyph(char32_t glyph) {
  if (glyph < 0x80) return static_cast<uint8_t>(glyph);
  for (int byte = 0x80; byte < 0x100; ++byte)
    if (kCp437Glyphs[byte] == glyph) return static_cast<uint8_t>(byte);
  for (int byte = 0x01; byte < 0x20; ++byte)
    if (kCp437Glyphs[byte] == glyph) return static_cast<uint8_t>(byte);
  if (glyph == U'⌂') return 0x7F;
  throw "character has no code page 437 glyph";
}

template <std::size_t N>
consteval Bytes<N> FromUtf8(const Utf8Text<N>& text) {
  Bytes<N> out;
  for (std::size_t i = 0; i + 1 < N;) {
    const auto lead = static_cast<unsigned char>(text.bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t glyph = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k)
      glyph = (glyph << 6) | (static_cast<unsigned char>(text.bytes[i + k]) & 0x3F);
    out.data[out.size++] = static_cast<char>(ByteOfGlyph(glyph));
    i += length;
  }
  return out;
}

template <Utf8Text text>
inline constexpr Bytes<sizeof(text.bytes)> kConverted = FromUtf8(text);

}  // namespace cp437_detail

// "■ Status Report ■"_cp437 is the code page 437 byte string of that text, made at compile time.
template <cp437_detail::Utf8Text text>
constexpr std::string_view operator""_cp437() {
  return {cp437_detail::kConverted<text>.data, cp437_detail::kConverted<text>.size};
}
