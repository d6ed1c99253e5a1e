// The help texts of every tool for both systems: plain ASCII within 79 columns, and each in its own system's words.
#include "tools/frame/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/lowspeed/lowspeed.h"
#include "tools/show/show.h"
#include "tools/switch/catalogue.h"
#include "tools/switch/switch.h"

namespace {

std::vector<ToolHelp> EveryToolsHelp() {
  std::vector<ToolHelp> helps;
  for (const SwitchSpec& spec : kSwitchSpecs)
    helps.push_back(spec.format == SettingFormat::kSpeed ? LowSpeedHelp() : SwitchHelp(spec));
  helps.push_back(SwShowHelp());
  return helps;
}

// The Linux build's help is tested on its binaries; the Windows text runs under wine only where
// scripts/test-windows runs, so its width is held here too, for every tool.
TEST(HelpTextTest, EveryToolsTextIsAsciiWithinSeventyNineColumnsInItsSystemsWords) {
  // system, README.txt path, words that must be in it, words that must not
  const struct {
    HostSystem system;
    std::string readme;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {HostSystem::kLinux, "", {"/home/sysop/dosbox/c", "\n  TERM ", "(1) and swtools(7)", "echo $?"},
       {"C:\\", "%ERRORLEVEL%", "README.txt", "folder"}},
      {HostSystem::kWindows, "C:\\Tools\\README.txt", {"C=D:\\dosbox\\c", "\n  set SFPATH=", "%ERRORLEVEL%",
       "README.txt beside the program, here:\nC:\\Tools\\README.txt\n"},
       {"/home", "TERM", "LC_ALL", "(1)", "man ", "directory", "terminal"}},
      {HostSystem::kWindows, "", {"\nFull documentation: README.txt in the ZIP the tools came in.\n"}, {"here:"}},
  };
  for (const auto& c : cases) {
    for (const ToolHelp& help : EveryToolsHelp()) {
      SCOPED_TRACE(std::string(help.name) + (c.system == HostSystem::kWindows ? " on Windows" : " on Linux"));
      const std::string text = HelpText(help, c.system, c.readme);
      EXPECT_EQ(text.rfind("Usage: " + std::string(help.name) + " ", 0), 0u) << text;
      for (const std::string& word : c.present) EXPECT_NE(text.find(word), std::string::npos) << word;
      for (const std::string& word : c.absent) EXPECT_EQ(text.find(word), std::string::npos) << word;
      for (char byte : text) EXPECT_TRUE(byte == '\n' || (byte >= ' ' && byte < 127)) << int(byte & 0xff);
      for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        EXPECT_LT(line.size(), 80u) << line;
        EXPECT_FALSE(line.ends_with(' ')) << "a blank at the end: " << line;
      }
    }
  }
}

TEST(HelpWordTest, TheFourWordsInAnyCaseAndNoOthers) {
  for (const char* word : {"--help", "--HELP", "--hElp", "-h", "-H", "-?", "/?"}) EXPECT_TRUE(IsHelpWord(word)) << word;
  for (const char* word : {"", "-", "--", "-help", "help", "/h", "/help", "-??", "--help=", "?", "--version"})
    EXPECT_FALSE(IsHelpWord(word)) << word;
}

}  // namespace
