// Every exit status of the tools, one row each: the one list that the help, the manual pages and their tests read.
#pragma once

#include <string>
#include <string_view>

// Which tools may end with a status: every tool, the twelve that change a setting, or SWSHOW.
enum class ExitScope { kEveryTool, kSettingTools, kShowTool };

struct ExitStatusRow {
  std::string_view code;
  ExitScope scope;
  std::string_view meaning;
};

// code, which tools may end with it, what it means; in
// the meaning, FILES stands for the board files that the tool opens. The numbers after 255 but 29
// are runtime errors (the report on standard output).
inline constexpr ExitStatusRow kExitStatuses[] = {
    {"0", ExitScope::kSettingTools, "the status report (whatever the word), the usage screen, --help, --version"},
    {"0", ExitScope::kShowTool, "the settings were shown, --help, --version"},
    {"1", ExitScope::kShowTool, "the word names no tool (the usage screen)"},
    {"255", ExitScope::kEveryTool,
     "FILES is missing, read-only, out of reach or refused (the missing-file screen); or Ctrl-C"},
    {"3", ExitScope::kEveryTool,
     "the SFPATH directory or a name on its way does not exist, or its text is longer than 127 characters"},
    {"5", ExitScope::kEveryTool,
     "access denied on the way to SFPATH; or a run as root refused the board or the way to it (from SFPATH, the "
     "working directory or a SWDRIVES directory), or could not take its owner's rights"},
    {"15", ExitScope::kEveryTool,
     "SFPATH names a drive that SWDRIVES does not map, or SWDRIVES has an entry that is not LETTER=DIRECTORY or "
     "names a letter twice"},
    {"29", ExitScope::kSettingTools, "standard output did not take the help or the version"},
    {"29", ExitScope::kShowTool, "standard output did not take the settings' lines, the help or the version"},
    {"32", ExitScope::kSettingTools,
     "another program replaced the file or cut it short meanwhile; nothing was written"},
    {"33", ExitScope::kSettingTools,
     "another program kept record 0 locked for more than 10 seconds; nothing was written"},
    {"33", ExitScope::kShowTool, "another program kept record 0 locked for more than 10 seconds; nothing was shown"},
    {"100", ExitScope::kEveryTool, "record 0 could not be read whole: the file is shorter than one record"},
    {"101", ExitScope::kSettingTools, "the write failed: a full disk, a quota or the file size limit"},
    {"150", ExitScope::kSettingTools, "the file system turned read-only after the open"},
    {"152", ExitScope::kEveryTool, "drive not ready: no such device or medium"},
    {"160", ExitScope::kSettingTools, "an I/O error while writing or flushing"},
    {"161", ExitScope::kEveryTool, "an I/O error while reading"},
    {"162", ExitScope::kEveryTool, "an I/O error elsewhere, or any other failing step"},
};

// Whether a tool that changes the board (or SWSHOW, which does not) may end with the row's status.
constexpr bool ExitStatusApplies(const ExitStatusRow& row, bool changesTheBoard) {
  return row.scope == ExitScope::kEveryTool || (row.scope == ExitScope::kSettingTools) == changesTheBoard;
}

// The board files a tool opens, as the exit statuses name them: SFNODE.DAT, and SFSYSTEM.DAT
// where the tool reads the system record too.
constexpr std::string_view BoardFilesOpened(bool systemFileToo) {
  return systemFileToo ? "SFNODE.DAT or SFSYSTEM.DAT" : "SFNODE.DAT";
}

// The row's meaning with FILES put in, the files as BoardFilesOpened names them.
inline std::string ExitStatusMeaning(const ExitStatusRow& row, std::string_view files) {
  std::string meaning(row.meaning);
  if (const std::size_t at = meaning.find("FILES"); at != std::string::npos) meaning.replace(at, 5, files);
  return meaning;
}
