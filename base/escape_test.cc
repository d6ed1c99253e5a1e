// Tests of the one escaping of a text for standard error and the system log.
#include "base/escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeForReaders, ControlsAndInvalidBytesBecomeLowerCaseHex) {
  // Columns: what the case holds, the text, how it is written.
  const struct {
    const char* title;
    std::string text;
    std::string escaped;
  } cases[] = {
      {"plain text and a backslash stay", "C:\\SF\\NODE1 /srv/board", "C:\\SF\\NODE1 /srv/board"},
      {"C0 controls", std::string("a\x1b[2J\x07\r\n\t\0z", 11), "a\\x1b[2J\\x07\\x0d\\x0a\\x09\\x00z"},
      {"DEL", "x\x7fy", "x\\x7fy"},
      {"the last C0 and the first printable byte", "\x1f\x20\x7e", "\\x1f ~"},
      {"C1 controls, CSI included", "\xc2\x80\xc2\x9b" "31m\xc2\x9f", "\\xc2\\x80\\xc2\\x9b31m\\xc2\\x9f"},
      {"the first character after C1 stays", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
      {"bidirectional embeddings and overrides", "\xe2\x80\xaa\xe2\x80\xae", "\\xe2\\x80\\xaa\\xe2\\x80\\xae"},
      {"bidirectional isolates", "\xe2\x81\xa6\xe2\x81\xa9", "\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
      {"the line and paragraph separators", "a\xe2\x80\xa8" "b\xe2\x80\xa9", "a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9"},
      {"the left-to-right, right-to-left and Arabic letter marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c",
       "\\xe2\\x80\\x8e\\xe2\\x80\\x8f\\xd8\\x9c"},
      {"their neighbours stay", "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d",
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xe2\x80\x8d\xe2\x80\x90\xd8\x9b\xd8\x9d"},
      {"overlong two-byte leads", "\xc0\x80\xc1\xbf", "\\xc0\\x80\\xc1\\xbf"},
      {"overlong three- and four-byte forms", "\xe0\x80\xaf\xf0\x80\x80\xaf", "\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf"},
      {"an overlong ESC", "\xc0\x9b", "\\xc0\\x9b"},
      {"surrogates and beyond U+10FFFF", "\xed\xa0\x80\xf4\x90\x80\x80", "\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
      {"stray continuations, leads past F4", "\x80\xbf\xf5\xff", "\\x80\\xbf\\xf5\\xff"},
      {"a cut sequence, then a good one", "\xe2\x82" "a\xe2\x82\xac", "\\xe2\\x82a\xe2\x82\xac"},
      {"four bytes, the largest code point", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"a lead at the very end", "ok\xc3", "ok\\xc3"},
      {"an invalid byte, then a letter", "\xff" "A", "\\xff" "A"},
      {"a stray continuation, then a digit", "\x80" "1\xbf" "z", "\\x80" "1\\xbf" "z"},
      {"an overlong lead, then a letter", "\xc0" "A", "\\xc0" "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeForReaders(c.text), c.escaped) << c.title;
}

// A text that ends inside a sequence is read to its end and no further, whatever bytes follow it
// in memory.
TEST(EscapeForReaders, ATextCutInsideASequenceEndsThere) {
  // Columns: the bytes in memory, how many of them are the text, how it is written.
  const struct {
    std::string memory;
    std::size_t length;
    std::string escaped;
  } cases[] = {
      {"ok\xc3\xa9", 3, "ok\\xc3"},
      {"\xe2\x82\xac", 2, "\\xe2\\x82"},
      {"a\xf0\x9f\x98\x80", 4, "a\\xf0\\x9f\\x98"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EscapeForReaders(std::string_view(c.memory.data(), c.length)), c.escaped) << c.escaped;
}

}  // namespace
