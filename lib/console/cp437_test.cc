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

}  // namespace
