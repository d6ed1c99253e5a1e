// Tests of how SWLOWSPD reads its word as a number.
#include "tools/lowspeed/lowspeed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

TEST(TrimBlanks, RemovesOnlyOuterBlanks) {
  // text, what is left
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  constexpr Case kCases[] = {
      {"  9600  ", "9600"},
      {"96 00", "96 00"},
      {"    ", ""},
      {"", ""},
      {"\t9600\t", "\t9600\t"},
      {" \t ", "\t"},
  };
  for (const Case& c : kCases) EXPECT_EQ(TrimBlanks(c.text), c.trimmed) << "text \"" << c.text << "\"";
}

TEST(ParseSpeed, StoresLow16BitsOfWholeNumbersAndZeroForAnythingElse) {
  // word, value stored in minBaud
  struct Case {
    std::string_view word;
    uint16_t stored;
  };
  constexpr Case kCases[] = {
      // The documented forms.
      {"9600", 9600},
      {"+9600", 9600},
      {"009600", 9600},
      {"$2580", 9600},
      {"$ffff", 65535},
      {"$FFFF", 65535},
      {"65535", 65535},
      {"65536", 0},
      {"70000", 4464},
      {"115200", 49664},
      {"-1", 65535},
      {"-9600", 55936},
      {"2147483647", 65535},
      {"-2147483648", 0},
      {"$FFFFFFFF", 65535},
      {"2147483648", 0},
      {"$100000000", 0},
      {"ON", 0},
      {"OFF", 0},
      {"9600abc", 0},
      {"9,600", 0},
      {"1.5", 0},
      {"$", 0},
      {"+", 0},
      // Just past the 32-bit limits; wrapping instead of refusing would store 1 or 65535 here.
      {"2147483649", 0},
      {"+2147483648", 0},
      {"-2147483647", 1},
      {"-2147483649", 0},
      {"4294967297", 0},
      {"$100000001", 0},
      {"$80000001", 1},
      // A sign before the "$" negates the 32 bits; one after it is no number.
      {"+$2580", 9600},
      {"-$2580", 55936},
      {"-$1", 65535},
      {"-$FFFFFFFF", 1},
      {"$-1", 0},
      {"$+1", 0},
      {"-$100000001", 0},
      // Leading zeros count towards no limit and make no octal.
      {"0000000000002147483647", 65535},
      {"-0000000000002147483647", 1},
      {"$0000000000FFFFFFFF", 65535},
      {"010", 10},
      {"0", 0},
      {"-0", 0},
      // A lone sign or "$", or nothing at all.
      {"-", 0},
      {"+$", 0},
      {"-$", 0},
      {"", 0},
      {"   ", 0},
      // Anything after the digits, or digits of the wrong kind.
      {"9600x", 0},
      {"9600-", 0},
      {"12AB", 0},
      {"$25G0", 0},
      {"$2580h", 0},
      {"0x2580", 0},
      {"1e3", 0},
      {"\"9600\"", 0},
      {"++9600", 0},
      {"+-9600", 0},
      {"$$2580", 0},
      // Blanks: outer ones are trimmed, inner ones spoil the number; a tab is never a blank.
      {"  9600  ", 9600},
      {"96 00", 0},
      {"- 1", 0},
      {"$ 2580", 0},
      {"\t9600", 0},
      {"9600\t", 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(ParseSpeed(c.word), c.stored) << "word \"" << c.word << "\"";
}

// Which words are a speed as typed, which are numbers of which only the low 16 bits are stored,
// and which are no number at all: the warning a script gets follows from it.
TEST(ReadSpeedWord, TellsNumbersInRangeFromWrappedOnesAndFromNoNumber) {
  using enum SpeedWordKind;
  // word, what it is, value stored
  struct Case {
    std::string_view word;
    SpeedWordKind kind;
    uint16_t stored;
  };
  constexpr Case kCases[] = {
      {"0", kInRange, 0},          {"-0", kInRange, 0},           {"-$0", kInRange, 0},
      {"9600", kInRange, 9600},    {"+9600", kInRange, 9600},     {"  009600 ", kInRange, 9600},
      {"65535", kInRange, 65535},  {"$FFFF", kInRange, 65535},    {"$0000FFFF", kInRange, 65535},
      {"65536", kWraps, 0},        {"70000", kWraps, 4464},       {"$10000", kWraps, 0},
      {"-1", kWraps, 65535},       {"-$1", kWraps, 65535},        {"-65535", kWraps, 1},
      {"$FFFFFFFF", kWraps, 65535}, {"2147483647", kWraps, 65535}, {"-2147483648", kWraps, 0},
      {"2147483648", kNotANumber, 0}, {"96OO", kNotANumber, 0},   {"", kNotANumber, 0},
      {"$", kNotANumber, 0},       {"ON", kNotANumber, 0},        {"9,600", kNotANumber, 0},
  };
  for (const Case& c : kCases) {
    const SpeedWord speed = ReadSpeedWord(c.word);
    EXPECT_EQ(speed.kind, c.kind) << "word \"" << c.word << "\"";
    EXPECT_EQ(speed.value, c.stored) << "word \"" << c.word << "\"";
  }
}

}  // namespace
