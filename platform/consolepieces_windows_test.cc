// Test of the text written to a console in pieces: never between the two halves of a surrogate pair.
//
// The consoles that refuse a half pair (Windows 7 and earlier) are not at hand under wine, so
// this program takes the place of the two console calls the writer makes, by their import
// pointers, and looks at the pieces it is handed.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace {

std::vector<std::wstring> pieces;

BOOL WINAPI ConsoleModeOfAConsole(HANDLE, LPDWORD mode) {
  *mode = ENABLE_PROCESSED_OUTPUT;
  return TRUE;
}

BOOL WINAPI WriteConsoleNotingThePiece(HANDLE, const VOID* text, DWORD count, LPDWORD written, LPVOID) {
  pieces.emplace_back(static_cast<const wchar_t*>(text), count);
  *written = count;
  return TRUE;
}

}  // namespace

// The writer's calls of the two go through these pointers, which the kernel32 import library would
// otherwise give.
extern "C" {
decltype(&ConsoleModeOfAConsole) __imp_GetConsoleMode = ConsoleModeOfAConsole;
decltype(&WriteConsoleNotingThePiece) __imp_WriteConsoleW = WriteConsoleNotingThePiece;
}

namespace {

// Pieces of at most 1024 units; one that would end in the first half of a pair ends before it.
TEST(ConsolePieces, APairIsNeverSplitBetweenTwoPieces) {
  // Columns: the letters before U+1F600, the units of each piece.
  const struct {
    std::size_t before;
    std::vector<std::size_t> pieceUnits;
  } cases[] = {
      {1022, {1024, 1}},  // the pair ends the first piece
      {1023, {1023, 3}},  // its first half would be the first piece's last unit
      {1024, {1024, 3}},  // the pair begins the second piece
      {0, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    pieces.clear();
    ASSERT_TRUE(ProcessWriteText(std::string(c.before, 'a') + "\xF0\x9F\x98\x80" "b"));
    std::vector<std::size_t> units;
    std::wstring joined;
    for (const std::wstring& piece : pieces) {
      units.push_back(piece.size());
      joined += piece;
      EXPECT_FALSE(IS_HIGH_SURROGATE(piece.back())) << "a piece ends in the first half of a pair";
    }
    EXPECT_EQ(units, c.pieceUnits);
    EXPECT_EQ(joined, std::wstring(c.before, L'a') + L"\xD83D\xDE00" L"b");
  }
}

}  // namespace
