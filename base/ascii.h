// ASCII letter case, as DOS and the tools have it: only a to z and A to Z have another case.
#pragma once

#include <cstddef>
#include <string_view>

// Every other byte, the code page's letters above 127 included, stands for itself.
inline constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

namespace ascii_detail {

// A code unit as a number: a byte from 0 to 255, a wide character as it is.
inline constexpr char32_t CodeOf(char c) { return static_cast<unsigned char>(c); }
inline constexpr char32_t CodeOf(wchar_t c) { return static_cast<char32_t>(c); }
inline constexpr char32_t UpperCode(char32_t c) { return c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c; }

template <class Wide, class Narrow>
constexpr bool EqualIgnoringCase(Wide a, Narrow b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperCode(CodeOf(a[i])) != UpperCode(CodeOf(b[i]))) return false;
  return true;
}

}  // namespace ascii_detail

// The same code units but for the case of a to z.
inline constexpr bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  return ascii_detail::EqualIgnoringCase(a, b);
}
// A wide name (Windows') against bytes, each byte the code unit of the same number.
inline constexpr bool EqualIgnoringCase(std::wstring_view a, std::string_view b) {
  return ascii_detail::EqualIgnoringCase(a, b);
}
inline constexpr bool EndsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualIgnoringCase(text.substr(text.size() - end.size()), end);
}
inline constexpr bool EndsWithIgnoringCase(std::wstring_view text, std::string_view end) {
  return text.size() >= end.size() && EqualIgnoringCase(text.substr(text.size() - end.size()), end);
}
