// Test toolkit: boards, file bytes, what every system does alike (the system's own parts are in testkit_linux.cc, testkit_windows.cc).
#include "testing/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testkit {
namespace {

std::string DirectoryPart(const std::string& path) {
  // "node/SFNODE.DAT" gives "node"; a path without a slash gives "", which PathOf turns into the
  // scratch directory itself.
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

Bytes PatternBytes(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  // The remainder is 0 to 250, so adding 2 gives 2 to 252. Neighbours lie 31 apart modulo 251 and
  // cannot be equal. Seed 1 starts with 19, 50; the pattern repeats after 251 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 31 + seed * 17) % 251 + 2);
  return bytes;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A stream that failed to open is at its end at once, which gives the empty result.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check because closing flushes the buffer, and a write error may show only
  // then. A failed open is caught by the same check.
  out.close();
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

void ExpectSameBytes(const Bytes& actual, const Bytes& expected, std::string_view what) {
  if (actual.size() != expected.size()) {
    ADD_FAILURE() << what << ": " << actual.size() << " bytes, expected " << expected.size();
    return;
  }
  // Bounded by actual alone, so the equal lengths established above keep it from reading past the
  // end of expected.
  const auto [actualByte, expectedByte] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (actualByte != actual.end())
    ADD_FAILURE() << what << ": byte " << (actualByte - actual.begin()) << " is " << int(*actualByte) << ", expected "
                  << int(*expectedByte);
}

std::string ScratchDirectory::PathOf(std::string_view relative) const {
  return relative.empty() ? path_ : path_ + "/" + std::string(relative);
}

void ScratchDirectory::MakeDirectory(std::string_view relative) const {
  std::error_code error;
  std::filesystem::create_directories(PathOf(relative), error);
  EXPECT_FALSE(error) << PathOf(relative) << ": " << error.message();
}

Bytes NodeFileBytes(std::size_t size, std::string_view systemPath, unsigned seed) {
  Bytes bytes = PatternBytes(size, seed);
  // The path needs its length byte and its characters after offset 18: 20 characters take at least
  // 39 bytes. One length byte can count no further than 255.
  if (size < kSystemPathAt + 1 + systemPath.size() || systemPath.size() > 255) {
    ADD_FAILURE() << "a node file of " << size << " bytes cannot hold systemPath " << systemPath;
    return bytes;
  }
  bytes[kSystemPathAt] = static_cast<uint8_t>(systemPath.size());
  std::copy(systemPath.begin(), systemPath.end(), bytes.begin() + kSystemPathAt + 1);
  return bytes;
}

Board::Board(const BoardLayout& layout) : scratch_(layout.scratchPrefix), layout_(layout) {
  for (Record record : {Record::kNode, Record::kSystem})
    if (!RelativePath(record).empty()) MakeDirectory(DirectoryPart(RelativePath(record)));
  // The default path depends on the scratch directory's name, known only once scratch_ exists. The
  // different seeds below keep the two files distinguishable: they start with 19 and 36.
  const std::string systemPath = layout_.systemPath ? layout_.systemPath : Directory(Record::kSystem) + "/";
  node = NodeFileBytes(layout_.nodeSize, systemPath, 1);
  system = PatternBytes(layout_.systemSize, 2);
  Write();
}

const std::string& Board::RelativePath(Record record) const {
  return record == Record::kNode ? layout_.nodeFile : layout_.systemFile;
}

std::string Board::File(Record record) const { return PathOf(RelativePath(record)); }

std::string Board::Directory(Record record) const { return PathOf(DirectoryPart(RelativePath(record))); }

void Board::Write() const {
  for (Record record : {Record::kNode, Record::kSystem}) {
    if (RelativePath(record).empty()) continue;
    WriteFileBytes(File(record), Contents(record));
    // Must follow the write, which itself renews the modification time; Written() would otherwise
    // report true straight away.
    SetOldTime(File(record));
  }
}

}  // namespace testkit
