// Writes the manual pages: one per tool from the catalogue of settings, and swtools(7) for the suite.
//
// Usage: mkman DIRECTORY VERSION DATE. The pages are man(7) source. The screens in them are the
// tools' own texts, taken from the catalogue and from the usage screens the tools draw, so a
// changed text shows in the pages at the next build. A tool without a catalogue row (one that
// only shows settings) gets a page writer of its own beside WriteSwitchPage and WriteSpeedPage.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/console/cp437.h"
#include "tools/lowspeed/lowspeed.h"
#include "tools/show/show.h"
#include "tools/switch/catalogue.h"
#include "tools/switch/switch.h"

namespace {

std::string version;
std::string date;

// ---- roff ---------------------------------------------------------------------------------

// A screen text (code page 437 bytes) as a roff text line: glyphs beyond ASCII by their Unicode
// names, so the page source stays ASCII and every formatter draws the same glyph.
std::string ScreenLine(std::string_view bytes) {
  std::string line = bytes.empty() || bytes.front() == '.' || bytes.front() == '\'' ? "\\&" : "";
  for (const char byte : bytes) {
    const auto code = static_cast<uint8_t>(byte);
    if (byte == '\\') {
      line += "\\e";
    } else if (byte == '-') {
      line += "\\-";
    } else if (code >= 0x20 && code < 0x7F) {
      line += byte;
    } else {
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(kCp437Glyphs[code]));
      line += name;
    }
  }
  return line + "\n";
}

// Screen rows as they stand, in a literal block.
std::string ScreenBlock(const std::vector<std::string>& rows) {
  std::string block = ".PP\n.EX\n";
  for (const std::string& row : rows) block += ScreenLine(row);
  return block + ".EE\n";
}

std::string Number(std::size_t value) { return std::to_string(value); }

// ---- what every tool shares -----------------------------------------------------------------

bool UsesSystemFile(const SwitchSpec& spec) { return spec.target == HostFile::kSystem; }

// What each tool's NAME line says after its names: what it does, in a sentence's words, and on
// what, so that apropos finds every page under "bulletin board" and "BBS".
struct NameLine {
  std::string_view tool;
  std::string_view summary;
};
// tool, what the NAME line says it does
constexpr NameLine kNameLines[] = {
    {"SWDOORPW", "require a password on return from a door of a Spitfire bulletin board (BBS), or not"},
    {"SWFORCED", "switch mandatory message scanning of a Spitfire bulletin board (BBS) on or off"},
    {"SWINITCK", "switch the file tests at boot-up of a Spitfire bulletin board (BBS) on or off"},
    {"SWGFX", "offer RIP graphics on a Spitfire bulletin board (BBS), or not"},
    {"SWSECPW", "require a second password on a Spitfire bulletin board (BBS) node, or not"},
    {"SWNMS", "switch the new message scan prompt of a Spitfire bulletin board (BBS) node on or off"},
    {"SWCOLR", "offer ANSI graphics on a Spitfire bulletin board (BBS) node, or not"},
    {"SWHCOPY", "switch the printing option of a Spitfire bulletin board (BBS) node on or off"},
    {"SWNEWF", "switch the new files prompt of a Spitfire bulletin board (BBS) node on or off"},
    {"SWLOCK", "make a Spitfire bulletin board (BBS) node private (ON) or public (OFF)"},
    {"SWBUZZ", "let callers of a Spitfire bulletin board (BBS) node page the sysop, or not"},
    {"SWLOWSPD", "set the minimum connection speed of a Spitfire bulletin board (BBS) node"},
    {"SWSHOW", "show every setting of a Spitfire bulletin board (BBS) node"},
};

consteval bool EveryToolHasANameLine() {
  for (const SwitchSpec& spec : kSwitchSpecs) {
    bool found = false;
    for (const NameLine& line : kNameLines) found = found || line.tool == spec.name;
    if (!found) return false;
  }
  return true;
}
static_assert(EveryToolHasANameLine(), "every tool of the catalogue needs a row in kNameLines");

std::string_view NameSummary(std::string_view tool) {
  for (const NameLine& line : kNameLines)
    if (line.tool == tool) return line.summary;
  return {};
}

// The page's heading and NAME section; names are the ones the page is found under, the first
// upper-cased its title.
std::string Header(const std::string& names, int section, std::string_view summary) {
  std::string title = names.substr(0, names.find(','));
  for (char& letter : title)
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  const std::string number = Number(static_cast<std::size_t>(section));
  return ".\\\" " + title + "(" + number + "): written by docs/mkman from the catalogue of settings; change that, not this.\n" +
         ".TH " + title + " " + number + " " + date + " \"swtools " + version + "\" \"Spitfire Board Setting Tools\"\n" +
         ".\\\" File names and paths are not to be hyphenated.\n.nh\n" +
         ".SH NAME\n" + names + " \\- " + std::string(summary) + "\n";
}

std::string Synopsis(const SwitchSpec& spec, std::string_view word) {
  const std::string name(spec.name);
  return ".SH SYNOPSIS\n.B " + name + "\n" + std::string(word) + "\n.br\n.B " + name + " \\-\\-help\n.br\n.B " +
         name + " \\-\\-version\n";
}

std::string SpecialWords(const SwitchSpec& spec, std::string_view exampleWord) {
  const std::string name(spec.name);
  return ".TP\n.I no word\n"
         "(or only blanks): the alarm sounds and the usage screen is shown; no file is read or written.\n"
         "The exit status is 0.\n"
         ".SH OPTIONS\n"
         ".TP\n.B \\-\\-help\n"
         "in any letter case: writes plain text to standard output, terminal or not: the purpose, the\n"
         "synopsis, the usage screen's lines, the environment, the exit status in brief and this page's\n"
         "name. Nothing is drawn or sounded, no file is read or written; the exit status is 0.\n"
         ".TP\n.B \\-\\-version\n"
         "in any letter case: writes the line \\(lq" + name + " " + version + "\\(rq to standard output and\n"
         "draws nothing; the exit status is 0.\n"
         ".PP\n"
         "Where standard output does not take either (a full disk,\n.IR /dev/full ),\n"
         "the line \\(lq" + name + ": write error: No space left on device\\(rq (or the reason) goes to standard\n"
         "error and the exit status is 29.\n"
         ".PP\n"
         "These are the only words with a meaning of their own; \\-h, help and /? are words like any other.\n"
         "The shell's words are joined with single blanks and split again at blanks and control\n"
         "characters, as the board's own command shell did:\n"
         ".B \"" + name + " \\(dq " + std::string(exampleWord) + " \\(dq\"\n"
         "takes the word " + std::string(exampleWord) + ", quotes typed inside a word stay part of it, and a word is cut at 255 characters.\n";
}

std::string TitleBox(const SwitchSpec& spec) {
  return ".SS The title box\n"
         "Every run that draws starts on a cleared screen with a box of white on red in columns 1 to 40\n"
         "of rows 1 to 5; its second row names the tool:\n" +
         ScreenBlock({std::string(spec.titleRow)});
}

std::string UsageScreenSection(const UsageScreen& usage) {
  std::vector<std::string> rows = {"", std::string(kUsageErrorLine), ""};
  const std::vector<std::string> lines = UsageLines(usage);
  rows.insert(rows.end(), lines.begin(), lines.end());
  return ".SS The usage screen\n"
         "Below the title box, from row 6, in white on black:\n" +
         ScreenBlock(rows) +
         ".PP\nShown for no word, after the alarm: four tones on the PC speaker where Linux lends it\n"
         "without privileges, else the terminal's bell and 400 ms of silence.\n"
         "Shown for no word only; \\-\\-help writes text instead.\n";
}

// Named here rather than inside the calls below, where clang 14 crashes on the literals.
constexpr std::string_view kNotFoundRow = "■ SFNODE.DAT Was Not Found!"_cp437;
constexpr std::string_view kHaltingRow = "■ Halting!!!"_cp437;
constexpr std::string_view kStatusHeading = "■ Status Report ■"_cp437;

std::string MissingFileScreen(const SwitchSpec& spec) {
  const std::string name(spec.name);
  std::string section =
      ".SS The missing-file screen\n"
      "A file that cannot be opened for reading and writing (missing, read-only, on a read-only file\n"
      "system, not open to this user, or on a path that leads nowhere) clears the screen and shows,\n"
      "white on black from row 3:\n" +
      ScreenBlock({std::string(kNotFoundRow), std::string(kHaltingRow)});
  if (UsesSystemFile(spec))
    section += ".PP\nor the same for\n.IR SFSYSTEM.DAT .\n";
  section += ".PP\nThe terminal's bell rings and the exit status is 255; nothing has been written.\n"
             "Where no terminal shows the screen, one line on standard error says it with the file tried\n"
             "and the reason, for example (one line, broken here to fit the page)\n"
             ".PP\n.EX\n" +
             name + ": SFNODE.DAT Was Not Found!\n    (/srv/board/NODE1/SFNODE.DAT: No such file or directory)\n.EE\n";
  return section;
}

std::string RuntimeErrorReport(const SwitchSpec& spec) {
  std::string section =
      ".SS The runtime error report\n"
      "Any other failing step writes one line to standard output (not to the screen), for example\n"
      ".PP\n.EX\nRuntime error 003 at 0001:0010.\n.EE\n.PP\n"
      "ending with a carriage return and a line feed: the error number (see\n"
      ".BR \"EXIT STATUS\" )\n"
      "and where it failed:\n"
      ".TP\n0001:0010\nchanging to the\n.B SFPATH\ndirectory\n"
      ".TP\n0001:0020\nreading record 0 of\n.I SFNODE.DAT\n";
  if (UsesSystemFile(spec))
    section += ".TP\n0001:0040\nreading record 0 of\n.I SFSYSTEM.DAT\n"
               ".TP\n0001:0050\nwriting record 0 of\n.I SFSYSTEM.DAT\n";
  else
    section += ".TP\n0001:0030\nwriting record 0 of\n.I SFNODE.DAT\n";
  section += ".TP\n0001:0070\nwaiting for the lock on record 0 of\n.I SFNODE.DAT\n";
  if (UsesSystemFile(spec)) section += ".TP\n0001:0080\nwaiting for the lock on record 0 of\n.I SFSYSTEM.DAT\n";
  return section;
}

std::string WhereTheScreenGoes(bool writes) {
  return ".SS Where the screen goes\n"
         "The screen is drawn into the controlling terminal,\n"
         ".IR /dev/tty ,\n"
         "never through standard output, so a run in a pipe or with its output redirected draws all the\n"
         "same.\n"
         "It takes the terminal's size and stays on the terminal when the tool ends. The screen is cleared\n"
         "in the terminal's own colours, so a light theme stays light around the title box and the texts.\n"
         "With no controlling terminal (cron, a service) or in a background job that is not in the\n"
         "terminal's foreground process group, nothing is drawn and the tool does its whole job with the\n"
         "same exit status; the missing-file message, the usage screen's error line, a warning for a\n"
         "word that changes nothing or is no speed from 0 to 65535, and for a runtime error a line that\n"
         "says what was tried and why then go to standard error, one line each, every control byte\n"
         "written as \\(rsxHH; with a terminal, standard error stays quiet.\n"
         "The cursor is left where the last output left it, below a runtime error report on the same\n"
         "terminal.\n"
         "Ctrl-C ends a run with \\(lq^C\\(rq and exit status 255" +
         std::string(writes ? "; no signal cuts a record write in half.\n" : ".\n") +
         ".PP\n"
         "One tool at a time has the terminal: before it reads the terminal's modes a tool takes an\n"
         "exclusive open-file-description lock on the terminal device itself (such as\n.IR /dev/pts/3 ),\n"
         "which it holds until it gives the modes back, so tools started together on one terminal take\n"
         "it one after the other and leave echo as it was. A tool waits at most 10 seconds for the lock\n"
         "(Ctrl-C during the wait is a break); past that it runs without touching the modes.\n"
         "Where the device cannot be opened, it runs without the lock.\n";
}

std::string Environment(bool writes) {
  return ".SH ENVIRONMENT\n"
         ".TP\n.B SFPATH\n"
         "The directory that holds\n.IR SFNODE.DAT ;\n"
         "unset or empty: the current directory.\n"
         "A Linux path, or a DOS path such as C:\\eSF\\eNODE1 on a drive that\n.B SWDRIVES\nmaps.\n"
         "At most 255 characters are used, a directory text at most 127, a file name at most 79.\n"
         + std::string(writes ? "A relative value is resolved once, and each board file is opened once, from there.\n" : "") +
         ".TP\n.B SWDRIVES\n"
         "DOS drive letters for boards in a DOS emulator:\n.IB LETTER = DIRECTORY\n"
         "entries separated by semicolons, the directory absolute, as in\n"
         ".BR \"SWDRIVES=\\(aqC=/home/sysop/dosbox/c;D=/srv/files\\(aq\" .\n"
         "The tools expand no\n.B \\(ti\n"
         "(write the whole path, or let the shell expand\n.B $HOME\nin double quotes).\n"
         "Unset: there are no drives, and a drive letter gives exit status 15.\n"
         "Names in any letter case are found, the exact one first.\n"
         ".TP\n.BR LC_ALL \", \" LC_CTYPE \", \" LANG\n"
         "The first one set decides how glyphs are sent: a CP437 or IBM437 character set gets the raw\n"
         "code page 437 bytes, any other UTF-8.\n"
         ".TP\n.B COLORTERM\n"
         "truecolor or 24bit: the exact CGA palette as 24-bit colour; otherwise 16-colour SGR sequences.\n"
         ".TP\n.B NO_COLOR\n"
         "Set and not empty: no colour at all; glyphs and layout stay.\n"
         ".TP\n.B TERM\n"
         "dumb, empty or unset: no control sequences at all; nothing is drawn while the tool runs, and at\n"
         "the end the final screen is written as plain text rows.\n"
         "Any other value: ECMA-48 (ANSI) control sequences, which every terminal emulator in use understands.\n" +
         std::string(writes ? ".TP\n.B SWLOG\n0: no line in the system log for the change (see\n.BR \"SYSTEM LOG\" ).\n" : "");
}

std::string ExitStatus() {
  return ".SH EXIT STATUS\n"
         "The open of a file fails only as 255; the numbers below it come from the directory change, the\n"
         "wait for the lock on record 0, the read and the write (which includes flushing it to the disk).\n"
         ".TP\n0\n"
         "The status report was shown, whatever the word; or the usage screen; or the help or the version.\n"
         ".TP\n29\nWrite fault: standard output did not take the help or the version.\n"
         ".TP\n3\nA directory does not exist: the\n.B SFPATH\ndirectory, or a name on its way.\n"
         ".TP\n5\nAccess denied: changing to the\n.B SFPATH\n"
         "directory, or a directory that may not be listed while a name is looked up in another case.\n"
         ".TP\n15\nA drive letter names no drive that\n.B SWDRIVES\nmaps.\n"
         ".TP\n32\nAnother program replaced the file or cut it shorter than one record after the tool had\n"
         "locked it; nothing is written.\n"
         ".TP\n33\nAnother program kept record 0 locked for more than 10 seconds; nothing is written.\n"
         ".TP\n100\nRecord 0 could not be read whole: the file is shorter than one record.\n"
         ".TP\n101\nRecord 0 could not be written whole: the disk is full, a quota or the file size limit.\n"
         ".TP\n150\nWrite-protected: the file system turned read-only after the open, at the write.\n"
         "A file system that is read-only already fails at the open, with 255.\n"
         ".TP\n152\nDrive not ready: no such device or medium, at a directory change, read or write.\n"
         ".TP\n160, 161, 162\n"
         "An I/O error while writing, while reading, elsewhere; 162 also for any other failure.\n"
         ".TP\n255\n"
         "A file could not be opened for reading and writing, or is no regular file, or nobody may write\n"
         "to it, root included (the missing-file screen); or Ctrl-C.\n"
         ".PP\n"
         "A failure before the write leaves both files exactly as they were.\n"
         "A failed return to the directory the tool started in changes nothing outside the tool and is\n"
         "no failure.\n";
}

std::string Files(const SwitchSpec& spec, bool writes) {
  std::string section = ".SH FILES\n"
                        ".TP\n.I SFNODE.DAT\n"
                        "In the\n.B SFPATH\n"
                        "directory; record 0 is its first 512 bytes.\n";
  if (UsesSystemFile(spec))
    section += "Byte 18 holds the length of the directory of\n.I SFSYSTEM.DAT\nand the characters follow.\n"
               ".TP\n.I SFSYSTEM.DAT\n"
               "In the directory that the node record names; record 0 is its first 256 bytes.\n";
  section += ".TP\n.I /dev/tty\nThe terminal the screen is drawn into.\n";
  if (writes) section += ".TP\n.I /dev/log\nThe system log's socket, which gets a line for every rewrite.\n";
  return section;
}

// Every tool's page but the page's own; first the suite's page where the page is a tool's.
std::string SeeAlso(std::string_view self) {
  std::string section = ".SH SEE ALSO\n";
  std::vector<std::string> names;
  if (!self.empty()) names.push_back(".BR swtools (7)");
  for (const SwitchSpec& spec : kSwitchSpecs) names.push_back(".BR " + std::string(spec.name) + " (1)");
  names.push_back(".BR " + std::string(kShowToolName) + " (1)");
  bool first = true;
  for (const std::string& name : names) {
    if (!self.empty() && name == ".BR " + std::string(self) + " (1)") continue;
    section += (first ? "" : ",\n") + name;
    first = false;
  }
  // Where the tools run from unattended, and where their changes are logged.
  return section + ",\n.BR crontab (5),\n.BR systemd.timer (5),\n.BR journalctl (1)\n";
}

// ---- the pages ----------------------------------------------------------------------------

std::string FieldSection(const SwitchSpec& spec, std::string_view width, std::string_view values) {
  std::string section = ".SH THE SETTING\n";
  if (UsesSystemFile(spec))
    section += "The setting lies in\n.IR SFSYSTEM.DAT .\n"
               "The tool first reads record 0 of\n.I SFNODE.DAT\nin the\n.B SFPATH\n"
               "directory, whose bytes 18 onward name the directory of\n.I SFSYSTEM.DAT\n"
               "(a length byte, then the characters, used exactly as stored, so the path must end with a\n"
               "separator, / or \\e; a relative path starts from the node directory).\n"
               ".I SFNODE.DAT\nis never written.\n";
  section += ".TP\nFile\n.IR " + std::string(UsesSystemFile(spec) ? "SFSYSTEM.DAT" : "SFNODE.DAT") +
             " ,\nrecord 0 (its first " + Number(UsesSystemFile(spec) ? kSystemRecordSize : kNodeRecordSize) +
             " bytes)\n.TP\nOffset\n" + std::string(width) + "\n.TP\nValues\n" + std::string(values) + "\n.PP\n" +
             "Only the setting's own bytes are written back, in place, with one write; every other byte of\n"
             "the record is left as it is in the file, so that a change another program made to it meanwhile\n"
             "survives. The file is opened once, and never created, truncated or extended.\n";
  return section;
}

// The line each rewrite leaves in the system log.
std::string SystemLog(const SwitchSpec& spec) {
  const std::string name(spec.name);
  const bool speed = spec.format == SettingFormat::kSpeed;
  return ".SH SYSTEM LOG\n"
         "Every rewrite sends one line to the system log (facility user, priority notice) under the\n"
         "tool's name: the node directory, the setting, its value before and after, and the real user id\n"
         "the tool ran under, for example\n"
         ".PP\n.EX\n" + name + ": /srv/board/NODE1: " + name + (speed ? " 2400 \\-> 9600" : " OFF \\-> ON") +
         " (uid 1000)\n.EE\n.PP\n"
         "A run that fails, shows its usage screen or its version sends nothing; where the system has no\n"
         "log socket the line is dropped and the run goes on.\n"
         "Control bytes, backslashes and bytes that are no UTF-8 in the directory's name appear as\n"
         "\\exHH.\n"
         ".B SWLOG=0\n"
         "turns the line off.\n"
         "To see the changes:\n"
         ".B journalctl \\-t " + name + "\n"
         "or\n"
         ".BR \"grep " + name + ": /var/log/syslog\" .\n";
}

// The screens every tool shares, after its own status report, and the sections that follow them.
std::string ScreensAndEnvironment(const SwitchSpec& spec, const UsageScreen& usage) {
  return UsageScreenSection(usage) + MissingFileScreen(spec) + RuntimeErrorReport(spec) + WhereTheScreenGoes(true) +
         SystemLog(spec) + Environment(true) + ExitStatus() + Files(spec, true);
}

std::string Examples(const std::vector<std::string>& lines) {
  std::string section = ".SH EXAMPLES\n";
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    section += (i == 0 ? "" : ".PP\n") + lines[i] + "\n.PP\n.EX\n" + lines[i + 1] + "\n.EE\n";
  return section;
}

std::string WriteSwitchPage(const SwitchSpec& spec) {
  const std::string name(spec.name);
  const std::string setting(spec.setting);
  std::string page = Header(name + ", " + LowerCaseName(name), 1, NameSummary(spec.name));
  page += Synopsis(spec, ".BR ON | OFF");
  page += ".SH DESCRIPTION\n.B " + name + "\nswitches one setting of a Spitfire bulletin board ON or OFF, " + setting +
          ": it stores 1 for ON or 0 for OFF in one byte of the board's configuration, writes that byte back in "
          "place and shows the setting's new state on an 80 by 25 code page 437 colour text screen drawn into "
          "the terminal.\n";
  page += ".SH THE WORD\n"
          "Only the first word counts; further words are ignored.\n"
          ".TP\n.B ON\nin any letter case: stores 1.\n"
          ".TP\n.B OFF\nin any letter case: stores 0.\n"
          ".TP\n.I any other word\n"
          "changes nothing: the setting's byte is still written back as it was, and the screen shows\n"
          "the setting as it is stored; where no terminal shows the screen, standard error says, for\n"
          "example, \\(lq" + name + ": \\(dqONN\\(dq is neither ON nor OFF; nothing was changed\\(rq.\n"
          "The exit status is 0.\n" +
          SpecialWords(spec, "on");
  page += FieldSection(spec, "byte " + Number(spec.offset) + ", counted from 0",
                       "1 is ON, 0 is OFF. Another value found there is kept under any other word, and the status\n"
                       "report then shows only its heading.");
  page += ".SH SCREENS\n" + TitleBox(spec);
  page += ".SS The status report\n"
          "Below the title box, from column 2: the heading in yellow, the label in light green and the\n"
          "state in white. After a run that leaves 1 in the byte:\n" +
          ScreenBlock({" " + std::string(kStatusHeading), "", " " + std::string(spec.onLabel) + "ON!"}) +
          ".PP\nand after one that leaves 0, row 8 reads:\n" + ScreenBlock({" " + std::string(spec.offLabel) + "OFF!"});
  page += ScreensAndEnvironment(spec, SwitchUsage(spec));
  page += Examples({
      "Switch it on for the node in /srv/board/NODE1:",
      "SFPATH=/srv/board/NODE1 " + name + " ON",
      "Switch it off on every node of the board, naming each node that fails:",
      "for n in /srv/board/NODE*; do\n    SFPATH=$n " + name + " OFF || echo \"$n: $?\"\ndone",
      "A board in DOSBox whose C: drive is /home/sysop/dosbox/c:",
      "SWDRIVES=\\(aqC=/home/sysop/dosbox/c\\(aq SFPATH=\\(aqC:\\eSF\\eNODE1\\(aq " + name + " on",
      "From cron, every night at six (the crontab line):",
      "0 6 * * * SFPATH=/srv/board/NODE1 /usr/bin/" + name + " ON",
  });
  return page + SeeAlso(spec.name);
}

std::string WriteSpeedPage(const SwitchSpec& spec) {
  const std::string name(spec.name);
  std::string page = Header(name + ", " + LowerCaseName(name), 1, NameSummary(spec.name));
  page += Synopsis(spec, ".I BAUD");
  page += ".SH DESCRIPTION\n.B " + name +
          "\nsets the lowest connection speed, in baud, that callers of a node of a Spitfire bulletin board\n"
          "need: it reads its word as a number, stores it in the node's minimum-baud field, writes the\n"
          "record back in place and shows the stored value on an 80 by 25 code page 437 colour text screen\n"
          "drawn into the terminal.\n";
  page += ".SH THE WORD\n"
          "Only the first word counts; further words are ignored\n"
          "(\\fB" + name + " 2400 9600\\fP stores 2400).\n"
          ".TP\n.I BAUD\n"
          "A decimal number from \\-2147483648 to 2147483647, or $ and a hexadecimal number of up to 32 bits\n"
          "(digits 0\\-9, A\\-F, a\\-f), with an optional + or \\- in front and leading zeros allowed.\n"
          "The low 16 bits are stored: 70000 stores 4464, 115200 stores 49664, \\-1 stores 65535.\n"
          "Write $ numbers in single quotes so that the shell leaves them alone.\n"
          ".TP\n.I any other word\n"
          "is not a number (9600abc, 9,600, 1.5, ON, a number too large for 32 bits): 0 is stored and\n"
          "shown, so check the status report.\n"
          "Where no terminal shows the screen, standard error says so:\n"
          "\\(lq" + name + ": \\(dq96OO\\(dq is not a number; 0 was stored\\(rq, and for a number outside 0 to\n"
          "65535 \\(lq" + name + ": \\(dq70000\\(dq is not a number from 0 to 65535; 4464 was stored\\(rq.\n"
          "The exit status is 0.\n" +
          SpecialWords(spec, "9600");
  page += FieldSection(spec, "bytes " + Number(spec.offset) + " and " + Number(spec.offset + 1u) +
                                 ", counted from 0, least significant byte first",
                       "0 to 65535, the speed in baud.");
  page += ".SH SCREENS\n" + TitleBox(spec);
  page += ".SS The status report\n"
          "Below the title box, from column 2: the heading in yellow, the label in light green and the\n"
          "number in white. After\n.BR \"" + name + " 9600\" :\n" +
          ScreenBlock({" " + std::string(kStatusHeading), "", " " + std::string(spec.onLabel) + "9600"});
  page += ScreensAndEnvironment(spec, LowSpeedUsage());
  page += Examples({
      "Callers of node 1 need at least 9600 baud:",
      "SFPATH=/srv/board/NODE1 " + name + " 9600",
      "The same as a hexadecimal number:",
      "SFPATH=/srv/board/NODE1 " + name + " \\(aq$2580\\(aq",
      "No minimum on any node of the board:",
      "for n in /srv/board/NODE*; do\n    SFPATH=$n " + name + " 0 || echo \"$n: $?\"\ndone",
  });
  return page + SeeAlso(spec.name);
}

std::string WriteSuitePage() {
  std::string page = Header("swtools", 7, "the setting tools of the Spitfire bulletin board (BBS) for the Linux shell");
  page += ".SH DESCRIPTION\n"
          "Twelve small commands with which the operator of a Spitfire bulletin board switches the board's\n"
          "settings from a Linux shell or a cron job, without starting the DOS emulator the board runs in.\n"
          "Each reads record 0 of the board's\n.I SFNODE.DAT\n"
          "(and, for four of them,\n.IR SFSYSTEM.DAT ),\n"
          "changes exactly one field, writes that field's bytes back in place and shows the result on an 80 by 25\n"
          "code page 437 colour text screen drawn into the terminal.\n"
          "Every other byte of both files, and their lengths, stay as they were; no file is ever created,\n"
          "truncated or extended.\n"
          "Each command is installed under its upper-case name and under the same name in lower case.\n"
          ".SH THE TOOLS\n";
  for (const SwitchSpec& spec : kSwitchSpecs) {
    const bool speed = spec.format == SettingFormat::kSpeed;
    page += ".TP\n.BR " + std::string(spec.name) + " (1)\n" + std::string(spec.setting) + ": " +
            (speed ? "bytes " + Number(spec.offset) + " and " + Number(spec.offset + 1u) + " of "
                   : "byte " + Number(spec.offset) + " of ") +
            std::string(UsesSystemFile(spec) ? "SFSYSTEM.DAT" : "SFNODE.DAT") + (speed ? "; takes a number" : "; takes ON or OFF") +
            "\n";
  }
  page += ".TP\n.BR " + std::string(kShowToolName) + " (1)\n"
          "every setting above, or one, on the screen and as NAME VALUE lines; changes nothing\n";
  page += ".PP\n"
          "Bytes count from 0 at the start of the file; only the first record (512 bytes of SFNODE.DAT,\n"
          "256 of SFSYSTEM.DAT) is ever read or written.\n"
          ".SH USAGE\n"
          "Every tool takes one word: ON or OFF in any letter case for the switches, a number for\n"
          ".BR SWLOWSPD .\n"
          "A word a switch does not know changes nothing and still shows the status; no word shows the\n"
          "usage screen after an alarm.\n"
          "The words \\-\\-help (plain text on standard output: purpose, synopsis, usage, environment,\n"
          "exit status) and \\-\\-version (one line on standard output), in any letter case, are the only\n"
          "ones with a meaning of their own; where standard output takes neither, the exit status is 29.\n"
          "The tool's page tells its screens.\n"
          ".PP\n"
          "Tools started together on one terminal take it one after the other: each holds an exclusive\n"
          "lock on the terminal device from before it reads the terminal's modes until it gives them back,\n"
          "so that echo is as it was when they are done.\n"
          ".SH SCRIPTS AND CRON\n"
          "Without a terminal the tools do their whole job and draw nothing; the exit status tells what\n"
          "happened, and a missing file, a missing word, a switch word that is neither ON nor OFF and a\n"
          "speed that is no number from 0 to 65535 are also said on standard error, one line each:\n"
          ".PP\n.EX\n"
          "SWCOLR: \\(dqONN\\(dq is neither ON nor OFF; nothing was changed\n"
          "SWLOWSPD: \\(dq96OO\\(dq is not a number; 0 was stored\n"
          ".EE\n.PP\n"
          "To switch one setting on every node of a board:\n"
          ".PP\n.EX\n"
          "for n in /srv/board/NODE*; do\n    SFPATH=$n SWCOLR ON || echo \"$n: $?\"\ndone\n"
          ".EE\n"
          ".PP\n"
          "A complete script for cron or a systemd timer, which switches every node of a board through its\n"
          "DOS paths, checks each with\n.B SWSHOW\n"
          "and ends with exit status 1 and a line on standard error for each node that failed, is\n"
          ".IR /usr/share/doc/swtools/examples/swtools\\-nodes ;\n"
          "beside it, a service and a timer that make the board private at night and public by day.\n"
          ".SH SYSTEM LOG\n"
          "Every rewrite sends one line to the system log, under the tool's name, with the node directory,\n"
          "the setting, its value before and after and the real user id; SWLOG=0 turns it off.\n"
          "To see who changed what:\n"
          ".B journalctl \\-t SWLOCK\n"
          "or\n"
          ".BR \"grep SW /var/log/syslog\" .\n"
          ".SH BOARDS IN A DOS EMULATOR\n"
          "The board knows DOS paths only: its node record names the directory of SFSYSTEM.DAT as, for\n"
          "example, C:\\eSF\\e.\n"
          ".B SWDRIVES\n"
          "tells the tools which Linux directory each drive is.\n"
          "Names are found in any letter case but are not shortened to DOS's eight plus three characters:\n"
          "where the record holds a short name such as SPITFI\\(ti1 for a longer Linux name, give the\n"
          "directory its short name, or add a symbolic link of that name beside it.\n";
  page += Environment(true) + ExitStatus() + Files(kSwitchSpecs[0], true);
  return page + SeeAlso("");
}

// SWSHOW changes nothing, so its page tells what it shows and writes instead of a field.
std::string WriteShowPage() {
  const std::string name(kShowToolName);
  std::string page = Header(name + ", " + LowerCaseName(name), 1, NameSummary(name));
  page += ".SH SYNOPSIS\n.B " + name + "\n.RI [ TOOL ]\n.br\n.B " + name + " \\-\\-help\n.br\n.B " + name +
          " \\-\\-version\n";
  page += ".SH DESCRIPTION\n.B " + name +
          "\nshows the settings that the other tools of the suite change, all of them or one, as the board's\n"
          "files hold them: on an 80 by 25 code page 437 colour text screen drawn into the terminal, and as\n"
          "lines for scripts on standard output.\n"
          "It opens both files for reading only, reads record 0 of each under a shared lock and never\n"
          "writes, creates or changes anything, not even a modification time.\n"
          "It finds the files as the other tools do:\n.I SFNODE.DAT\nin the\n.B SFPATH\n"
          "directory, and\n.I SFSYSTEM.DAT\nin the directory that the node record names.\n";
  page += ".SH THE WORD\n"
          ".TP\n.I no word\nEvery setting, in the order of the table below.\n"
          ".TP\n.I TOOL\n"
          "A tool's name in any letter case (SWCOLR, swcolr): that setting alone.\n"
          "Only SFNODE.DAT is read where the setting lies in it.\n"
          ".TP\n.I any other word\n"
          "The usage screen, which lists the names, without the alarm; the exit status is 1.\n"
          ".SH OPTIONS\n"
          ".TP\n.B \\-\\-help\n"
          "in any letter case: plain text on standard output (the purpose, the synopsis, the usage\n"
          "screen's lines, the environment, the exit status); nothing is drawn or read; the exit status is 0.\n"
          ".TP\n.B \\-\\-version\n"
          "in any letter case: writes the line \\(lq" + name + " " + version + "\\(rq to standard output; the exit status is 0.\n";
  page += ".SH THE SETTINGS\n";
  for (const SwitchSpec& spec : kSwitchSpecs)
    page += ".TP\n.B " + std::string(spec.name) + "\n" + std::string(spec.setting) + "\n";
  page += ".SH OUTPUT\n"
          "Where standard output is not the terminal (a pipe, a file, command substitution, cron), one\n"
          "line per setting,\n.IR \"NAME VALUE\" ,\n"
          "in the same order: ON or OFF for a switch byte of 1 or 0, the number for any other value it\n"
          "holds, and the minimum speed in baud:\n"
          ".PP\n.EX\nSWDOORPW ON\nSWFORCED OFF\n\\&...\nSWHCOPY 7\n\\&...\nSWLOWSPD 9600\n.EE\n.PP\n"
          "Nothing then reaches the terminal: no screen is drawn and its modes are not touched.\n"
          "A write that fails ends with\n\\(lq" + name + ": write error: No space left on device\\(rq (or the reason) on standard error\n"
          "and exit status 29.\n"
          ".PP\n"
          "With a tool's name, the value alone:\n"
          ".PP\n.EX\n[ \"$(" + name + " SWCOLR)\" = ON ] && echo \"ANSI is on\"\n.EE\n";
  page += ".SH SCREENS\n"
          ".SS The title box\n"
          "A box of white on red in columns 1 to 40 of rows 1 to 5; its second row names the tool:\n" +
          ScreenBlock({std::string(kShowTitleRow)});
  std::vector<std::string> rows = {" " + std::string(kStatusHeading), ""};
  for (const SwitchSpec& spec : kSwitchSpecs) {
    const bool speed = spec.format == SettingFormat::kSpeed;
    std::string toolName(spec.name);
    toolName.resize(10, ' ');
    std::string words(spec.setting);
    words[0] = UpperAscii(words[0]);
    words += ' ';
    words.resize(43, '.');
    rows.push_back(" " + toolName + words + " " + (speed ? "9600" : spec.name == "SWHCOPY" ? "7" : "ON!"));
  }
  page += ".SS The status report\n"
          "Drawn only where standard output is the terminal. Below the title box, from column 2: the\n"
          "heading in yellow, then one row per setting: the tool's name in yellow, the setting in words\n"
          "and dots in light green, and the value in white from column 56, so that the values stand in\n"
          "one column: ON! or OFF! for a switch byte of 1 or 0, the number for any other value, the\n"
          "minimum speed in baud. For a board with every switch on but a printing option of 7:\n" +
          ScreenBlock(rows) +
          ".PP\nRows that do not fit a short window scroll up.\n";
  std::vector<std::string> usage = {"", std::string(kUsageErrorLine), ""};
  const std::vector<std::string> lines = UsageLines(ShowUsageScreen());
  usage.insert(usage.end(), lines.begin(), lines.end());
  page += ".SS The usage screen\nBelow the title box, from row 6, in white on black:\n" + ScreenBlock(usage);
  page += ".SS The missing-file screen\n"
          "A file that cannot be opened for reading (missing, not open to this user, no regular file, or\n"
          "on a path that leads nowhere) clears the screen and shows, white on black from row 3:\n" +
          ScreenBlock({std::string(kNotFoundRow), std::string(kHaltingRow)}) +
          ".PP\nor the same for\n.IR SFSYSTEM.DAT ;\nthe exit status is 255.\n"
          "Where no terminal shows the screen, one line on standard error says it with the file tried and\n"
          "the reason.\n";
  page += ".SS The runtime error report\n"
          "Any other failing step writes one line to standard output, for example\n"
          ".PP\n.EX\nRuntime error 033 at 0001:0070.\n.EE\n.PP\n"
          "with the error number as exit status and where it failed: 0001:0010 changing to the\n.B SFPATH\n"
          "directory, 0001:0020 and 0001:0040 reading record 0 of SFNODE.DAT and SFSYSTEM.DAT, 0001:0070 and\n"
          "0001:0080 waiting for the lock on their record 0.\n" +
          WhereTheScreenGoes(false);
  page += ".SH RUNNING BESIDE THE OTHER TOOLS\n" + name +
          "\nwaits, at most 10 seconds, while another tool or program holds an exclusive lock on record 0\n"
          "of a file it reads, so it never shows a record half rewritten; past that it ends with error 33.\n"
          "Other readers do not hold it up.\n";
  page += Environment(false);
  page += ".SH EXIT STATUS\n"
          ".TP\n0\nThe settings were shown; or the help; or the version.\n"
          ".TP\n1\nThe word names no tool: the usage screen was shown.\n"
          ".TP\n29\nWrite fault: standard output did not take the lines, the help or the version.\n"
          ".TP\n255\nA file could not be opened for reading (the missing-file screen), or Ctrl-C.\n"
          ".TP\n3, 5, 15, 32, 33, 100, 152, 161, 162\n"
          "As for the other tools: a directory that does not exist, access denied, no such drive, a file\n"
          "replaced or cut short after it was locked, a lock held too long, a record shorter than one\n"
          "record, drive not ready, an I/O error while reading, any other failure.\n";
  page += Files(kSwitchSpecs[0], false);
  page += Examples({
      "Every setting of node 1:",
      "SFPATH=/srv/board/NODE1 " + name,
      "One setting, in a script:",
      "SFPATH=/srv/board/NODE1 " + name + " swlowspd",
      "The nodes whose callers need at least 9600 baud:",
      "for n in /srv/board/NODE*; do\n    [ \"$(SFPATH=$n " + name + " SWLOWSPD)\" -ge 9600 ] && echo \"$n\"\ndone",
  });
  return page + SeeAlso(name);
}

// Text lines longer than 80 bytes broken at blanks, as man page sources keep them; literal
// blocks and requests stay as they are.
std::string Wrapped(const std::string& page) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  bool literal = false;
  std::size_t start = 0;
  while (start < page.size()) {
    const std::size_t end = page.find('\n', start);
    std::string line = page.substr(start, end - start);
    start = end + 1;
    if (line == ".EX") literal = true;
    if (line == ".EE") literal = false;
    while (!literal && !line.starts_with('.') && line.size() > kWidth) {
      std::size_t blank = line.rfind(' ', kWidth);
      while (blank != std::string::npos && blank > 0 && (line[blank + 1] == '.' || line[blank + 1] == '\''))
        blank = line.rfind(' ', blank - 1);
      if (blank == std::string::npos || blank == 0) break;
      out += line.substr(0, blank) + "\n";
      line.erase(0, blank + 1);
    }
    out += line + "\n";
  }
  return out;
}

bool WritePage(const std::string& directory, const std::string& file, const std::string& page) {
  const std::string path = directory + "/" + file;
  if (std::ofstream(path, std::ios::binary) << Wrapped(page)) return true;
  std::fprintf(stderr, "mkman: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mkman DIRECTORY VERSION DATE\n");
    return 2;
  }
  const std::string directory = argv[1];
  version = argv[2];
  date = argv[3];
  bool written = WritePage(directory, "swtools.7", WriteSuitePage());
  for (const SwitchSpec& spec : kSwitchSpecs) {
    const std::string page = spec.format == SettingFormat::kSpeed ? WriteSpeedPage(spec) : WriteSwitchPage(spec);
    written = WritePage(directory, std::string(spec.name) + ".1", page) && written;
  }
  written = WritePage(directory, std::string(kShowToolName) + ".1", WriteShowPage()) && written;
  return written ? 0 : 1;
}
