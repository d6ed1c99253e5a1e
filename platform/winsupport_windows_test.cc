// Tests of the Windows names as UTF-8: the converter to and from UTF-16, and the console's text in pieces.
#include "platform/winsupport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Bytes that are no shortest UTF-8 become U+FFFD each, never the character an overlong form
// spells: C0 AF is no "/", which a check of the bytes would have let past. Characters beyond
// U+FFFF become a surrogate pair, and back.
TEST(WideFromText, EachByteOfNoShortestFormIsAReplacementAndFourBytesAPair) {
  // Columns: what the case holds, the UTF-8 (or WTF-8), the UTF-16 units.
  const struct {
    const char* title;
    std::string text;
    std::wstring wide;
  } cases[] = {
      {"an overlong slash", "a\xC0\xAF" "b", L"a\xFFFD\xFFFD" L"b"},
      {"an overlong slash in three bytes", "\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
      {"an overlong slash in four bytes", "\xF0\x80\x80\xAF", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"an overlong backslash", "\xC1\x9C", L"\xFFFD\xFFFD"},
      {"an overlong NUL", "x\xC0\x80", L"x\xFFFD\xFFFD"},
      {"the first character of two bytes", "\xC2\x80", L"\x0080"},
      {"the last character of the first plane", "\xEF\xBF\xBF", L"\xFFFF"},
      {"the first character beyond it", "\xF0\x90\x80\x80", L"\xD800\xDC00"},
      {"a character of the last plane", "\xF4\x8F\xBF\xBF", L"\xDBFF\xDFFF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"a lone surrogate keeps its three bytes", "\xED\xA0\x80", L"\xD800"},
      {"a sequence cut at the end", "ok\xE2\x82", L"ok\xFFFD\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(WideFromText(c.text), c.wide);
  }
}

TEST(TextFromWide, PairsBecomeFourBytesAndLoneSurrogatesThree) {
  // Columns: what the case holds, the UTF-16 units, the UTF-8 (or WTF-8).
  const struct {
    const char* title;
    std::wstring wide;
    std::string text;
  } cases[] = {
      {"the first pair", L"\xD800\xDC00", "\xF0\x90\x80\x80"},
      {"the last pair", L"a\xDBFF\xDFFF" L"b", "a\xF4\x8F\xBF\xBF" "b"},
      {"a lone high surrogate at the end", L"x\xD83D", "x\xED\xA0\xBD"},
      {"a lone low surrogate", L"\xDE00" L"y", "\xED\xB8\x80" "y"},
      {"the last character of the first plane", L"\xFFFF", "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(TextFromWide(c.wide), c.text);
  }
}

}  // namespace
