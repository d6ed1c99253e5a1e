// Slow references for the fuzz targets: the command word and the speed number, worked out another way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reference {

// The first word of a command line: the bytes above 32 from the first such byte to the next byte
// of 32 or below, at most 255 of them.
inline std::string FirstWord(std::string_view line) {
  std::string word;
  bool inWord = false;
  for (const unsigned char byte : line) {
    if (byte > 32) {
      inWord = true;
      if (word.size() < 255) word += static_cast<char>(byte);
    } else if (inWord) {
      break;
    }
  }
  return word;
}

// a to z as A to Z, by table.
inline std::string UpperAToZ(std::string text) {
  constexpr std::string_view lower = "abcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (char& c : text)
    if (const auto at = lower.find(c); at != std::string_view::npos) c = upper[at];
  return text;
}

// The number a speed word denotes, or nothing where it is none: the syntax matched as a whole,
// the digits compared as text against the bounds instead of accumulated.
inline std::optional<int64_t> SpeedNumber(std::string_view word) {
  const auto first = word.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view text = word.substr(first, word.find_last_not_of(' ') - first + 1);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const bool hexadecimal = !text.empty() && text.front() == '$';
  if (hexadecimal) text.remove_prefix(1);
  const std::string_view allowed = hexadecimal ? "0123456789abcdefABCDEF" : "0123456789";
  if (text.empty() || text.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  const auto significant = text.find_first_not_of('0');
  const std::string digits(significant == std::string_view::npos ? "0" : text.substr(significant));
  int64_t value;
  if (hexadecimal) {
    if (digits.size() > 8) return std::nullopt;
    value = static_cast<int32_t>(static_cast<uint32_t>(std::stoul(digits, nullptr, 16)));
  } else {
    const std::string bound = negative ? "2147483648" : "2147483647";
    if (digits.size() > bound.size() || (digits.size() == bound.size() && digits > bound)) return std::nullopt;
    value = std::stoll(digits);
  }
  return negative ? -value : value;
}

// The low 16 bits of a number, as the remainder of a division.
inline uint16_t Low16Bits(int64_t value) { return static_cast<uint16_t>(((value % 65536) + 65536) % 65536); }

inline uint16_t StoredSpeed(std::string_view word) {
  const std::optional<int64_t> number = SpeedNumber(word);
  return number ? Low16Bits(*number) : 0;
}

}  // namespace reference
