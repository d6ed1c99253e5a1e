// The byte each tool stores and the record that holds it, written out once for every test.
//
// These are the tests' own facts about the board's records, not the catalogue's: the catalogue
// is checked against them, and the end-to-end tests and the fuzzer take their bytes from here.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testing/testkit.h"

namespace testkit {

// A tool, the record it stores into and the offset of its byte there: ON gives 1, OFF 0;
// SWLOWSPD stores its number in two bytes, the low one first.
struct ToolByte {
  const char* name;
  Record record;
  std::size_t offset;
  std::size_t width;
};

// Columns: tool, record, offset, width; in the order of the sysop's table.
inline constexpr ToolByte kToolBytes[12] = {
    {"SWDOORPW", Record::kSystem, 168, 1}, {"SWFORCED", Record::kSystem, 171, 1}, {"SWINITCK", Record::kSystem, 161, 1},
    {"SWGFX", Record::kSystem, 169, 1},    {"SWSECPW", Record::kNode, 6, 1},      {"SWNMS", Record::kNode, 10, 1},
    {"SWCOLR", Record::kNode, 4, 1},       {"SWHCOPY", Record::kNode, 3, 1},      {"SWNEWF", Record::kNode, 11, 1},
    {"SWLOCK", Record::kNode, 5, 1},       {"SWBUZZ", Record::kNode, 7, 1},       {"SWLOWSPD", Record::kNode, 8, 2},
};

// The row of the tool with this name; a name the table lacks throws std::invalid_argument.
constexpr const ToolByte& ToolByteOf(std::string_view name) {
  for (const ToolByte& tool : kToolBytes)
    if (name == tool.name) return tool;
  throw std::invalid_argument(std::string(name));
}

}  // namespace testkit
