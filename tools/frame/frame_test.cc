// Tests of the command line as every tool reads it: the first word and what it asks for.
#include "tools/frame/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/inprocess.h"

namespace {

TEST(ReadCommandLineTest, TheFirstWordAloneDecidesBetweenHelpVersionNoWordAndTheToolsJob) {
  using enum ToolRequest;
  // command line, first word, what it asks for
  const struct {
    std::string line;
    std::string word;
    ToolRequest request;
  } cases[] = {
      {"", "", kNoWord},
      {" \t\x01 ", "", kNoWord},
      {"--help", "--help", kHelp},
      {"  /? ON", "/?", kHelp},
      {"-H", "-H", kHelp},
      {"--VERSION", "--VERSION", kVersion},
      {"--version --help", "--version", kVersion},
      {"ON --help", "ON", kWord},
      {"--versions", "--versions", kWord},
      {"-help", "-help", kWord},
      {"\"--help\"", "\"--help\"", kWord},
      {std::string(300, 'a'), std::string(255, 'a'), kWord},
  };
  for (const auto& c : cases) {
    inprocess::StartProcessWithCommandLine(c.line);
    const CommandLine commandLine = ReadCommandLine();
    EXPECT_EQ(commandLine.word, c.word) << c.line;
    EXPECT_EQ(commandLine.request, c.request) << c.line;
  }
}

}  // namespace
