// Tests of the DOS error numbers a failure gets and of the runtime error report's text.
#include "lib/exits/exits.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "lib/exits/doserrors.h"
#include "platform/errnos.h"

namespace {

// The step decides the number for EIO alone: 160 on a write, 161 on a read, 162 otherwise. The
// table answers for its own errors before the step is looked at, so EPERM on a write is still 5.
// EBADF, EINVAL and kNotRegularFile have no table entry and fall through to 162.
TEST(DosErrorTableTest, MapsLinuxErrorsOntoDosNumbersAndNeverPassesErrnoThrough) {
  // errno value or refusal, step, DOS number
  const struct {
    // Takes an errno value or a Refusal, so one list covers both kinds.
    FileError error;
    HostStep step;
    int dos;
  } cases[] = {
      {ENOENT, HostStep::kOther, 3},  {ENOTDIR, HostStep::kOther, 3},   {ENAMETOOLONG, HostStep::kOther, 3},
      {ELOOP, HostStep::kOther, 3},   {EACCES, HostStep::kOther, 5},    {EPERM, HostStep::kWrite, 5},
      {ENOSPC, HostStep::kWrite, 101}, {EDQUOT, HostStep::kWrite, 101}, {EFBIG, HostStep::kWrite, 101},
      {EROFS, HostStep::kWrite, 150}, {ENXIO, HostStep::kRead, 152},    {ENODEV, HostStep::kOther, 152},
      {ENOMEDIUM, HostStep::kRead, 152}, {EIO, HostStep::kWrite, 160},  {EIO, HostStep::kRead, 161},
      {EIO, HostStep::kOther, 162},   {EBADF, HostStep::kRead, 162},    {EINVAL, HostStep::kOther, 162},
      {Refusal::kNoSuchDrive, HostStep::kOther, 15}, {Refusal::kUnsafeTransition, HostStep::kOther, 5},
      {Refusal::kLinkOfAnotherUser, HostStep::kOther, 5}, {Refusal::kNotRegularFile, HostStep::kOther, 162},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosErrorNumber(c.error, c.step), c.dos) << c.error.errnoValue << " refusal " << int(c.error.refusal);
}

// The number is padded with zeros, so 3 prints as 003. The location is split into 16-bit halves in
// hexadecimal: 0x00010010 gives 0001:0010.
TEST(RuntimeErrorReportTest, ShowsThreeDigitsAndTheLocation) {
  const struct {
    int number;
    ErrorLocation location;
    const char* report;
  } cases[] = {
      {3, ErrorLocation::kNodeDirectoryChange, "Runtime error 003 at 0001:0010.\r\n"},
      {15, ErrorLocation::kNodeDirectoryChange, "Runtime error 015 at 0001:0010.\r\n"},
      {100, ErrorLocation::kSystemRead, "Runtime error 100 at 0001:0040.\r\n"},
      {255, ErrorLocation::kSystemWrite, "Runtime error 255 at 0001:0050.\r\n"},
      {33, ErrorLocation::kNodeLock, "Runtime error 033 at 0001:0070.\r\n"},
      {33, ErrorLocation::kSystemLock, "Runtime error 033 at 0001:0080.\r\n"},
  };
  for (const auto& c : cases) {
    // A report takes 33 bytes: 14 + 3 + 4 + 9 + 3.
    char report[40];
    // No NUL ends the report, so the returned length must bound the string; its bytes are copied
    // only after the call has filled them.
    EXPECT_EQ(std::string(report, FormatRuntimeErrorReport(c.number, c.location, report)), c.report);
  }
}

}  // namespace
