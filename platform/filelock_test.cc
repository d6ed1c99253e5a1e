// Tests of the bound a lock's wait keeps, and of the tests' shorter one.
#include "platform/filelock.h"

#include <gtest/gtest.h>

#include "testing/testkit.h"

namespace {

// The tests' bound may only shorten the wait: anything else leaves the tools' own bound.
TEST(WaitBound, TheTestsBoundOnlyShortensTheWait) {
  // Columns: SWTOOLS_TEST_LOCK_BOUND_MS (nullptr: unset), the bound kept of 10000.
  const struct {
    const char* value;
    int kept;
  } cases[] = {{nullptr, 10000}, {"", 10000},      {"2000", 2000},   {"1", 1},          {"9999", 9999},
               {"10000", 10000}, {"60000", 10000}, {"0", 10000},     {"-5", 10000},     {"+2000", 10000},
               {" 2000", 10000}, {"2000 ", 10000}, {"2s", 10000},    {"0x10", 10000},   {"1.5", 10000},
               {"99999999999999999999999", 10000}, {"00002000", 2000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? std::string("'") + c.value + "'" : "unset");
    testkit::SetEnvironment("SWTOOLS_TEST_LOCK_BOUND_MS", c.value);
    EXPECT_EQ(WaitBoundMilliseconds(10000), c.kept);
  }
  testkit::SetEnvironment("SWTOOLS_TEST_LOCK_BOUND_MS", "2000");
  EXPECT_EQ(WaitBoundMilliseconds(1500), 1500) << "a bound shorter than the tests' own stays";
  testkit::SetEnvironment("SWTOOLS_TEST_LOCK_BOUND_MS", nullptr);
}

}  // namespace
