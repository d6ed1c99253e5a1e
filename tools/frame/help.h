// What every tool says of itself: --help and --version, as plain text on standard output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

// The words that ask for the help, in any letter case: --help, -h, -? and /?.
bool IsHelpWord(std::string_view word);

// One entry of a list in the help: a word, an option, a variable or an exit code, and what it
// means (a paragraph, broken to fit).
struct HelpItem {
  std::string term;
  std::string text;
};

// What the help says of one tool; the options, the environment and the documentation are the
// same for every tool.
struct ToolHelp {
  std::string_view name;
  std::string_view synopsisWord;    // ON|OFF, BAUD, [TOOL]
  std::string description;          // what the tool does, one paragraph
  std::vector<HelpItem> words;      // what each word does
  std::vector<std::string> exampleWords;  // one example a word, "" for none
  bool changesTheBoard;             // false for SWSHOW: no system log, no lock held for a change
  std::string_view files;           // the board files it opens, for the exit statuses' texts
};

// The help text, lines of at most 79 columns, plain ASCII, each ending in a line feed.
// The help names the system's ways (its folders, its shell, where its documentation is);
// readmePath is the README.txt beside a Windows program, "" where it is not there.
std::string HelpText(const ToolHelp& help, HostSystem system, std::string_view readmePath = {});
// "NAME (swtools) VERSION", the copyright and licence lines, each ending in a line feed.
std::string VersionText(std::string_view name);

// Writes the help to standard output, as this system shows text (on a Windows console as
// UTF-16), and ends the process with exit code 0; nothing is drawn, sounded, read or written.
[[noreturn]] void EndWithHelp(const ToolHelp& help);
// The same for the version.
[[noreturn]] void EndWithVersion(std::string_view name);
