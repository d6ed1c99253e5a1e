// Tests of a setting's value in words: only a switch byte of 1 or 0 has one.
#include "base/settingvalue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingValueTextTest, OnlyASwitchByteOfOneOrZeroReadsAsAWord) {
  using enum SettingFormat;
  // value, format, text
  const struct {
    uint32_t value;
    SettingFormat format;
    std::string text;
  } cases[] = {
      {1, kSwitch, "ON"},   {0, kSwitch, "OFF"},   {2, kSwitch, "2"},  {255, kSwitch, "255"},
      {1, kSpeed, "1"},     {0, kSpeed, "0"},      {9600, kSpeed, "9600"}, {65535, kSpeed, "65535"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SettingValueText(c.value, c.format), c.text) << c.value;
    EXPECT_EQ(OnOffWord(c.value, c.format).empty(), c.text != "ON" && c.text != "OFF") << c.value;
  }
}

}  // namespace
