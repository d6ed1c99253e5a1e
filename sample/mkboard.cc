// Writes the sample board: a node directory with SFNODE.DAT and, one level up, SFSYSTEM.DAT.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Opaque bytes are never 0, so a run that zeroes or shifts one shows in a byte comparison.
unsigned char OpaqueByte(unsigned position, unsigned seed) {
  const unsigned value = (position * 37u + seed) & 0xFFu;
  return static_cast<unsigned char>(value == 0 || value == 1 ? 0xA5 : value);
}

// offset, value: the settings the sample board starts with
struct Setting {
  unsigned offset;
  unsigned char value;
};
constexpr Setting kNodeSettings[] = {
    {3, 0},     // printing option off
    {4, 1},     // ANSI available
    {5, 0},     // public board
    {6, 1},     // second password required
    {7, 1},     // sysop paging on
    {8, 0x60},  // minimum baud 2400, low byte
    {9, 0x09},  //                    high byte
    {10, 1},    // new message scan prompt on
    {11, 0},    // new files prompt off
};
constexpr Setting kSystemSettings[] = {
    {161, 1},  // file tests at boot-up
    {168, 0},  // door return password not required
    {169, 1},  // RIP graphics available
    {171, 0},  // message scanning not mandatory
};
constexpr char kSystemPath[] = "../";  // from the node directory to SFSYSTEM.DAT's

bool WriteFile(const std::string& path, const unsigned char* bytes, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkboard DIRECTORY\n");
    return 2;
  }
  const std::string board = argv[1];
  const std::string node = board + "/NODE1";
  for (const std::string& directory : {board, node}) {
    if (mkdir(directory.c_str(), 0755) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "mkboard: %s: %s\n", directory.c_str(), std::strerror(errno));
      return 1;
    }
  }

  // Two records in each file: the tools touch only the first.
  unsigned char nodeFile[1024];
  for (unsigned i = 0; i < sizeof nodeFile; ++i) nodeFile[i] = OpaqueByte(i, 11);
  for (const Setting& setting : kNodeSettings) nodeFile[setting.offset] = setting.value;
  nodeFile[18] = static_cast<unsigned char>(std::strlen(kSystemPath));
  std::memcpy(nodeFile + 19, kSystemPath, std::strlen(kSystemPath));

  unsigned char systemFile[512];
  for (unsigned i = 0; i < sizeof systemFile; ++i) systemFile[i] = OpaqueByte(i, 101);
  for (const Setting& setting : kSystemSettings) systemFile[setting.offset] = setting.value;

  if (!WriteFile(node + "/SFNODE.DAT", nodeFile, sizeof nodeFile) ||
      !WriteFile(board + "/SFSYSTEM.DAT", systemFile, sizeof systemFile)) {
    std::fprintf(stderr, "mkboard: cannot write the board files in %s\n", board.c_str());
    return 1;
  }
  return 0;
}
