// The tools' --help and --version: the GNU shape, plain ASCII, in the words of the system they run on.
#include "tools/frame/help.h"

#include <string>

#include "base/ascii.h"
#include "platform/process.h"
#include "tools/frame/exitstatus.h"
#include "tools/frame/frame.h"

namespace {

// Every line of the help ends before column 80, so that a console of 80 columns does not wrap it.
constexpr std::size_t kWidth = 79;
// A list's texts start in this column (from 0), behind their term where it leaves room.
constexpr std::size_t kTextColumn = 13;

// The paragraph broken at blanks into lines of at most kWidth columns: the first behind the
// prefix, the others behind indent blanks.
std::string Wrapped(std::string_view paragraph, std::string prefix, std::size_t indent) {
  // Text holds all lines so far and lineStart is the offset of the current one, so their
  // difference is the width used, prefix or indent included.
  std::string text = std::move(prefix);
  std::size_t lineStart = 0;
  bool lineHasWord = false;
  while (!paragraph.empty()) {
    const std::size_t blank = paragraph.find(' ');
    const std::string_view word = paragraph.substr(0, blank);
    // The last word has no blank behind it: find gives npos, the word takes the whole rest and the
    // paragraph becomes empty, which ends the loop.
    paragraph.remove_prefix(blank == std::string_view::npos ? paragraph.size() : blank + 1);
    // Two blanks in a row give an empty word. Skipping it makes a run of blanks count as one and
    // keeps blanks off the line ends.
    if (word.empty()) continue;
    // The 1 is the blank in front of the word. With 70 columns used, a word of 8 still fits (70 +
    // 1 + 8 = 79) and one of 9 moves to the next line. The first word of a line is placed without
    // this test, so a word wider than the line stands unbroken and overlong instead of leaving an
    // empty line.
    if (lineHasWord && text.size() - lineStart + 1 + word.size() > kWidth) {
      text += '\n';
      lineStart = text.size();
      text.append(indent, ' ');
      lineHasWord = false;
    }
    if (lineHasWord) text += ' ';
    text += word;
    lineHasWord = true;
  }
  return text + "\n";
}

// A list: each term from column 2, its text from kTextColumn (on the next line where the term
// leaves no room).
std::string ListText(const std::vector<HelpItem>& items) {
  std::string text;
  for (const HelpItem& item : items) {
    std::string prefix = "  " + item.term;
    // The 1 keeps a blank between term and text. A term of 10 characters just fits (2 + 10 + 1 =
    // 13); one of 11, or "-h, -?, /?, --help" with 18, gets a line of its own.
    if (prefix.size() + 1 > kTextColumn) {
      text += prefix + "\n";
      prefix.clear();
    }
    // Pads a short term up to the text column; after a term on its own line the prefix is empty
    // and becomes 13 blanks. It is never longer than that here, so nothing is cut off.
    prefix.resize(kTextColumn, ' ');
    text += Wrapped(item.text, prefix, kTextColumn);
  }
  return text;
}

// The system's own words for what the texts name: a folder and the console window on Windows.
std::string InSystemWords(std::string text, HostSystem system) {
  if (system == HostSystem::kLinux) return text;
  const struct {
    std::string_view linuxWord;
    std::string_view windowsWord;
  } kWords[] = {{"directory", "folder"}, {"terminal", "console"}};
  // A plain, case-sensitive search within the text: "directory" changes, but "directories" and the
  // "DIRECTORY" of LETTER=DIRECTORY stay as they are. The search goes on behind each replacement,
  // so text just put in is not looked at again.
  for (const auto& word : kWords) {
    for (std::size_t at = text.find(word.linuxWord); at != std::string::npos;
         at = text.find(word.linuxWord, at + word.windowsWord.size()))
      text.replace(at, word.linuxWord.size(), word.windowsWord);
  }
  return text;
}

// Only the texts are translated; the terms are words, options or codes that a user types or sees
// literally.
std::vector<HelpItem> InSystemWords(std::vector<HelpItem> items, HostSystem system) {
  for (HelpItem& item : items) item.text = InSystemWords(item.text, system);
  return items;
}

// HelpText does not pass this list through InSystemWords, so each text here must be written in the
// right words for its system.
std::vector<HelpItem> Environment(const ToolHelp& help, HostSystem system) {
  const bool windows = system == HostSystem::kWindows;
  std::vector<HelpItem> items = {
      {"SFPATH", windows ? "the folder of SFNODE.DAT, as in C:\\SF\\NODE1; unset or empty: the current folder"
                         : "the directory of SFNODE.DAT; unset or empty: the current directory"},
      {"SWDRIVES", windows ? "the board's DOS drives as Windows folders, entries LETTER=FOLDER separated by ; "
                             "and written without quotes, as in C=D:\\dosbox\\c"
                           : "the board's DOS drives as Linux directories, entries LETTER=DIRECTORY separated "
                             "by ;, as in C=/home/sysop/dosbox/c"},
  };
  // This case comes before the Windows one, so a tool that changes nothing says so on both
  // systems.
  if (!help.changesTheBoard)
    items.push_back({"SWLOG", std::string(help.name) + " changes nothing and logs nothing"});
  else if (windows)
    items.push_back({"SWLOG", "not used: on Windows a change goes to no log"});
  else
    items.push_back({"SWLOG", "0, no, false or off (in any letter case): no line in the system log for a change"});
  items.push_back({"NO_COLOR", "set and not empty: no colours of the tool's own"});
  if (!windows) {
    items.push_back({"COLORTERM", "truecolor or 24bit: the exact CGA palette as 24-bit colour"});
    items.push_back({"TERM", "dumb, empty or unset: the final screen as plain text rows"});
    items.push_back({"LC_ALL, LC_CTYPE, LANG",
                     "the first one set: a CP437 character set gets code page 437 bytes, any other UTF-8"});
  }
  return items;
}

// These lines do not go through Wrapped: each must fit into 79 columns as written. The last
// command shows the exit status of the example before it.
std::string Examples(const ToolHelp& help, HostSystem system) {
  std::string text;
  if (system == HostSystem::kWindows)
    text = "  set SWDRIVES=C=D:\\dosbox\\c\n  set SFPATH=C:\\SF\\NODE1\n";
  else
    text = "  export SWDRIVES=C=/home/sysop/dosbox/c\n  export SFPATH=/home/sysop/dosbox/c/SF/NODE1\n";
  // An empty example word gives the tool's name alone, without a trailing blank.
  for (const std::string& word : help.exampleWords)
    text += "  " + std::string(help.name) + (word.empty() ? "" : " " + word) + "\n";
  return text + (system == HostSystem::kWindows ? "  echo %ERRORLEVEL%\n" : "  echo $?\n");
}

std::vector<HelpItem> ExitCodes(const ToolHelp& help) {
  std::vector<HelpItem> items;
  // A code may have two rows with different scopes, and the filter leaves the one that fits the
  // tool: for 33, a tool that changes the board lists "nothing was written" and SWSHOW "nothing
  // was shown". The order of the table is the order in the help.
  for (const ExitStatusRow& row : kExitStatuses)
    if (ExitStatusApplies(row, help.changesTheBoard)) items.push_back({std::string(row.code), ExitStatusMeaning(row, help.files)});
  return items;
}

// What a runtime error writes besides its exit status, and where every status is explained.
std::string RuntimeErrorNote(HostSystem system) {
  const std::string_view list = system == HostSystem::kWindows ? "README.txt" : "swtools(7)";
  // One paragraph without line breaks, because HelpText wraps it; its "terminal" becomes "console"
  // there on Windows.
  return "Every status from 3 up but 29 and 255 is a runtime error: standard output gets its report, as in \"Runtime error 003 "
         "at 0001:0010.\", and standard error a line that says what was tried and why where no terminal shows "
         "the screen; " + std::string(list) + " lists them all.";
}

// Lines are broken by hand here. The path gets a line to itself and is not wrapped, since Wrapped
// would break it at a blank in a folder's name.
std::string Documentation(std::string_view name, HostSystem system, std::string_view readmePath) {
  if (system == HostSystem::kLinux)
    return "Full documentation: the manual pages " + std::string(name) + "(1) and swtools(7)\n(man " +
           std::string(name) + ", man 7 swtools).\n";
  if (readmePath.empty()) return "Full documentation: README.txt in the ZIP the tools came in.\n";
  return "Full documentation: README.txt beside the program, here:\n" + std::string(readmePath) + "\n";
}

// RunTool answers these requests before StartTool, so no console is running and ProcessExit is
// enough, where EndToolRun goes through EndProgram.
[[noreturn]] void WriteAndEnd(const std::string& text) {
  EndUnlessWritten(ProcessWriteText(text));
  ProcessExit(0);
}

}  // namespace

// The whole word must match, apart from letter case: "-help" and "--help=" are no help words.
bool IsHelpWord(std::string_view word) {
  for (std::string_view help : {"--help", "-h", "-?", "/?"})
    if (EqualIgnoringCase(word, help)) return true;
  return false;
}

// The description, the words and the exit statuses are written once in Linux words and translated
// here; the environment, the examples and the documentation choose their text by system
// themselves. A new section needs one of the two.
std::string HelpText(const ToolHelp& help, HostSystem system, std::string_view readmePath) {
  const std::string name(help.name);
  std::string text = "Usage: " + name + " " + std::string(help.synopsisWord) + "\n";
  text += "  or:  " + name + " --help | --version\n";
  text += Wrapped(InSystemWords(help.description, system), "", 0);
  text += "\nWords:\n" + ListText(InSystemWords(help.words, system));
  text += "\nOptions:\n" + ListText({{"-h, -?, /?, --help", "show this help and exit"},
                                     {"--version", "show the name, the version and the licence and exit"}});
  text += "\nEnvironment:\n" + ListText(Environment(help, system));
  text += "\nExamples:\n" + Examples(help, system);
  text += "\nExit status:\n" + ListText(InSystemWords(ExitCodes(help), system));
  text += Wrapped(InSystemWords(RuntimeErrorNote(system), system), "", 0);
  text += "\n" + Documentation(help.name, system, readmePath);
  return text;
}

std::string VersionText(std::string_view name) {
  // SW_VERSION and SW_COPYRIGHT are joined to the neighbouring literals by the compiler, so both
  // must be defined as string literals.
  return std::string(name) + " (swtools) " SW_VERSION "\n" SW_COPYRIGHT "\n"
         "License MIT: <https://opensource.org/licenses/MIT>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

void EndWithHelp(const ToolHelp& help) {
  // The README.txt is looked up on Windows only; an empty path makes Documentation name the ZIP
  // instead.
  WriteAndEnd(HelpText(help, kHostSystem, kHostSystem == HostSystem::kWindows ? ProcessFileBesideProgram("README.txt") : ""));
}

void EndWithVersion(std::string_view name) { WriteAndEnd(VersionText(name)); }
