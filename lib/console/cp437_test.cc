// Tests of code page 437: every byte's glyph and its UTF-8 form, and the screen literals' bytes.
#include "lib/console/cp437.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp437Test, EveryByteHasAUtf8GlyphAndNoneIsAControl) {
  for (int byte = 0; byte < 256; ++byte) {
    char utf8[4];
    const std::size_t length = EncodeGlyphUtf8(static_cast<uint8_t>(byte), utf8);
    ASSERT_GE(length, 1u);
    // Decode it back: the same glyph as the table, never a C0 control or DEL.
    const auto lead = static_cast<unsigned char>(utf8[0]);
    char32_t glyph = length == 1 ? lead : length == 2 ? lead & 0x1F : lead & 0x0F;
    for (std::size_t k = 1; k < length; ++k) glyph = (glyph << 6) | (static_cast<unsigned char>(utf8[k]) & 0x3F);
    EXPECT_EQ(glyph, kCp437Glyphs[byte]) << byte;
    EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F) << byte;
  }
  EXPECT_EQ(kCp437Glyphs[0x1E], U'▲');
  EXPECT_EQ(kCp437Glyphs[0xFE], U'■');
}

TEST(Cp437Test, ScreenLiteralsAreCodePageBytes) {
  EXPECT_EQ("■ Status Report ■"_cp437, "\xFE Status Report \xFE");
  EXPECT_EQ("║╗╝└┬─╚╔═▲"_cp437, "\xBA\xBB\xBC\xC0\xC2\xC4\xC8\xC9\xCD\x1E");
  EXPECT_EQ("\a"_cp437, "\x07");
}

// A line of the tool's own on the screen: the letters code page 437 has as themselves, "?" for
// the others, for controls (which would act, not show) and for bytes that are no UTF-8.
TEST(Cp437Test, Utf8TextShowsAsTheGlyphsTheCodePageHas) {
  // UTF-8 text, code page 437 bytes
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"C:\\SF\\NODE1 (SFPATH)", "C:\\SF\\NODE1 (SFPATH)"},
      {"café Ñ ■ ⌂ \u00a0", "caf\x82 \xa5 \xfe \x7f \xff"},
      {"Bjørn 掲示板", "Bj?rn ???"},
      {"\a\b\n\r\x1b\x7f", "??????"},
      {"\xc0\x9b|\xe2\x80|\xff", "?|??|?"},  // an overlong ESC is one character
      {"☺◘", "??"},  // glyphs of bytes below 32, which the console would take as controls
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437FromUtf8(c.text), c.shown) << c.text;
}

}  // namespace
