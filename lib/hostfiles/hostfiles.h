// The board's configuration files: record 0 of SFNODE.DAT and SFSYSTEM.DAT, read and rewritten from the node directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kNodeRecordSize = 512;
inline constexpr std::size_t kSystemRecordSize = 256;

// Raw records in the files' own layout; bytes no field names are opaque and go back as read.
struct NodeRecord {
  uint8_t bytes[kNodeRecordSize];
};
struct SystemRecord {
  uint8_t bytes[kSystemRecordSize];
};

// Byte offsets of the fields the tools touch.
inline constexpr std::size_t kPrintingOptionOffset = 3;        // SWHCOPY
inline constexpr std::size_t kAnsiAvailableOffset = 4;         // SWCOLR
inline constexpr std::size_t kPrivateBoardOffset = 5;          // SWLOCK
inline constexpr std::size_t kSecondPasswordOffset = 6;        // SWSECPW
inline constexpr std::size_t kSysopPagingOffset = 7;           // SWBUZZ
inline constexpr std::size_t kMinBaudOffset = 8;               // SWLOWSPD, 16 bits little-endian
inline constexpr std::size_t kNewMessageScanPromptOffset = 10; // SWNMS
inline constexpr std::size_t kNewFilesPromptOffset = 11;       // SWNEWF
inline constexpr std::size_t kSystemPathOffset = 18;           // length byte, then the characters
inline constexpr std::size_t kTestFilesOnBootOffset = 161;     // SWINITCK
inline constexpr std::size_t kDoorReturnPasswordOffset = 168;  // SWDOORPW
inline constexpr std::size_t kRipGraphicsOffset = 169;         // SWGFX
inline constexpr std::size_t kForcedMessageScanOffset = 171;   // SWFORCED

// Numbers of more than one byte lie in the records least significant byte first.
inline uint16_t ReadRecordWord(const uint8_t* record, std::size_t offset) {
  return static_cast<uint16_t>(record[offset] | record[offset + 1] << 8);
}
inline void WriteRecordWord(uint8_t* record, std::size_t offset, uint16_t value) {
  record[offset] = static_cast<uint8_t>(value & 0xFF);
  record[offset + 1] = static_cast<uint8_t>(value >> 8);
}

enum class HostFile { kNode, kSystem };

// How long a tool waits for another program to give record 0 free, at each of the two files.
inline constexpr int kLockWaitMilliseconds = 10000;

// The bytes of a record that a tool changes: only they are written back, so that a change another
// program made meanwhile to any other byte of the record survives (a DOS emulator takes no lock).
struct RecordField {
  std::size_t offset;
  std::size_t width;
};

// Each board file is opened once, for reading and writing, and record 0 is locked on that one
// handle from before it is read until the rewritten bytes are on the disk: exclusively where the
// tool rewrites that file, shared on SFNODE.DAT while a system-record tool reads the node record.
// The node file's lock always comes first. Only board files are opened (see OpenHostFile);
// anything else is reported as a file that cannot be opened.

// Reads the file's record 0 and leaves it locked for the change; for SFSYSTEM.DAT the node record,
// which names its directory, is read first and let go.
void ReadRecordsLockedForChange(HostFile changed);
// Writes the field's bytes over the file's record 0, flushes them and closes the file, which gives
// its lock up.
void WriteFieldFlushAndClose(HostFile changed, RecordField field);

// For a tool that only shows the settings: the node record and, where asked, the system record,
// each from a file opened for reading only, locked shared for the read alone and closed.
void ReadRecordsToShow(bool withSystemRecord);

// The one buffer of the file's record 0 for the whole run, in the file's own layout.
uint8_t* RecordOf(HostFile file);

// The file the last record write changed, as its open named it, from the directory it was opened
// in, for the system log's line of the rewrite.
std::string WrittenFileLogName();
