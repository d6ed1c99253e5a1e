// How a setting's value reads in words: on the status screens, in SWSHOW's lines and in the system log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How a setting is stored and shown: one switch byte (1 ON, 0 OFF), or a 16-bit number.
enum class SettingFormat { kSwitch, kSpeed };

// "ON" or "OFF" for a switch byte of 1 or 0; empty for a switch byte of any other value and for a
// number, which have no word.
inline constexpr std::string_view OnOffWord(uint32_t value, SettingFormat format) {
  if (format != SettingFormat::kSwitch || value > 1) return {};
  return value == 1 ? "ON" : "OFF";
}

// The value as one word: its OnOffWord where it has one, else the number in decimal.
inline std::string SettingValueText(uint32_t value, SettingFormat format) {
  const std::string_view word = OnOffWord(value, format);
  return word.empty() ? std::to_string(value) : std::string(word);
}
