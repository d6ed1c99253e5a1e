// Writes the manual pages: one per tool from the catalogue of settings, and swtools(7) for the suite.
//
// Usage: mkman DIRECTORY VERSION DATE. The pages are man(7) source. A tool's page is short and
// written from its catalogue row alone (its name line, setting, file, byte and status label), so
// a new row or a changed text shows in the pages at the next build; what every tool shares is
// said once, in swtools(7). A tool without a catalogue row (one that only shows settings) gets a
// page writer of its own beside WriteSwitchPage and WriteSpeedPage.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "lib/console/cp437.h"
#include "tools/frame/exitstatus.h"
#include "tools/show/show.h"
#include "tools/switch/catalogue.h"

namespace {

// Builds each manual page as one string of roff source and writes it into the directory named on
// the command line. The page writers join sections made by small functions, and each section ends
// with a newline so that the next one can start its own request line. Facts about a setting come
// from its catalogue row, while the shared page is mostly fixed text around loops over the
// settings and the exit statuses. Every finished page passes through Wrapped on its way to the
// disk. These two strings are shared state: main must fill them before the first page is built,
// because Header reads them.
std::string version;
std::string date;

// ---- roff ---------------------------------------------------------------------------------

// A screen text (code page 437 bytes) as a roff text line: glyphs beyond ASCII by their Unicode
// names, so the page source stays ASCII and every formatter draws the same glyph.
std::string ScreenLine(std::string_view bytes) {
  // A line that starts with a full stop or an apostrophe would be taken as a roff request, so a
  // zero-width \& goes before it. An empty text gets one too, which keeps the line from being
  // blank.
  std::string line = bytes.empty() || bytes.front() == '.' || bytes.front() == '\'' ? "\\&" : "";
  for (const char byte : bytes) {
    // Plain char may be signed, so a byte from 0x80 up would become a negative index into the
    // glyph table without this conversion.
    const auto code = static_cast<uint8_t>(byte);
    // The backslash and the hyphen are tested before the printable range because both lie inside
    // it. A bare backslash would start a roff escape, and a bare hyphen may be drawn as a
    // typographic one that cannot be pasted into a shell.
    if (byte == '\\') {
      line += "\\e";
    } else if (byte == '-') {
      line += "\\-";
    } else if (code >= 0x20 && code < 0x7F) {
      line += byte;
    } else {
      // Even eight hexadecimal digits need only 12 characters and the closing NUL, so 16 are
      // enough. Byte 0xFE, the black square U+25A0 in code page 437, becomes \[u25A0]. Control
      // bytes and 0x7F come this way too, as that code page has glyphs for them.
      char name[16];
      std::snprintf(name, sizeof name, "\\[u%04X]", static_cast<unsigned>(kCp437Glyphs[code]));
      line += name;
    }
  }
  return line + "\n";
}

std::string Number(std::size_t value) { return std::to_string(value); }

// ---- what a tool's page says, from its catalogue row --------------------------------------------

bool UsesSystemFile(const SwitchSpec& spec) { return spec.target == HostFile::kSystem; }
// Any row that is not a speed is treated as a one-byte ON or OFF switch, here and in main, which
// tests the format itself. A third format would need its own wording wherever this is called.
bool IsSpeed(const SwitchSpec& spec) { return spec.format == SettingFormat::kSpeed; }
// Any target other than the system file is described as the node file.
std::string FileOf(const SwitchSpec& spec) { return UsesSystemFile(spec) ? "SFSYSTEM.DAT" : "SFNODE.DAT"; }

// The NAME line after the names, from the row's file and its "what it sets" column, so that
// apropos finds every page under "bulletin board" and "BBS"; a setting that names its own ON and
// OFF (SWLOCK's) needs no "ON or OFF" after it.
std::string NameSummary(const SwitchSpec& spec) {
  const std::string_view setting = spec.setting;
  const bool saysOnAndOff = setting.find("(ON)") != std::string_view::npos;
  // A node switch whose setting text is X gives "Spitfire bulletin board (BBS) node setting: X, ON
  // or OFF"; a speed row stops after X, since its word is a number.
  return std::string("Spitfire bulletin board (BBS) ") + (UsesSystemFile(spec) ? "system" : "node") + " setting: " +
         std::string(setting) + (IsSpeed(spec) || saysOnAndOff ? "" : ", ON or OFF");
}

// Stands in for NameSummary on the SWSHOW page, as that tool has no catalogue row to take a
// summary from.
constexpr std::string_view kShowSummary = "show the settings of a Spitfire bulletin board (BBS) node";

// The page's heading and NAME section; names are the ones the page is found under, the first
// upper-cased its title.
std::string Header(const std::string& names, int section, std::string_view summary) {
  // "SWCOLR, swcolr" gives SWCOLR. Without a comma, as for "swtools", find returns npos and substr
  // takes the whole text.
  std::string title = names.substr(0, names.find(','));
  for (char& letter : title) letter = UpperAscii(letter);
  const std::string number = Number(static_cast<std::size_t>(section));
  // The date stands unquoted in the .TH line, so it must be one word without blanks, or its parts
  // would count as further arguments; the version is inside quotes. The "\-" between names and
  // summary is the separator that the whatis and apropos indexers look for. The .nh request stays
  // in force for the rest of the page.
  return ".\\\" " + title + "(" + number + "): written by docs/mkman from the catalogue of settings; change that, not this.\n" +
         ".TH " + title + " " + number + " " + date + " \"swtools " + version + "\" \"Spitfire Board Setting Tools\"\n" +
         ".\\\" File names and paths are not to be hyphenated.\n.nh\n" +
         ".SH NAME\n" + names + " \\- " + std::string(summary) + "\n";
}

// The word is a complete roff line with its own font macro, such as ".BR ON | OFF", because the
// tool's name already takes up a .B line. The .br starts the second form, the help and version
// words, on a new output line.
std::string Synopsis(std::string_view name, std::string_view word) {
  const std::string tool(name);
  return ".SH SYNOPSIS\n.B " + tool + "\n" + std::string(word) + "\n.br\n.B " + tool +
         "\n.RB \\-\\-help | \\-h | \\-? | /? | \\-\\-version\n";
}

// Where the setting lies, and for a system setting that one file serves every node.
std::string WhereItLies(const SwitchSpec& spec) {
  // A speed takes two bytes: with offset 100 the text is "bytes 100 and 101 (least significant
  // first)", and 9600, which is hexadecimal 2580, lies there as 80 and then 25.
  const std::string bytes = IsSpeed(spec) ? "bytes " + Number(spec.offset) + " and " + Number(spec.offset + 1u) +
                                                " (least significant first)"
                                          : "byte " + Number(spec.offset);
  // The sentence is left open here after the file name, and each of the two returns below finishes
  // it in its own way. FileOf gives the name, so the text and the branch below depend on the same
  // test.
  const std::string text = "It writes " + bytes + " of record 0 of\n.I " + FileOf(spec) + "\n";
  if (UsesSystemFile(spec))
    return text + "and nothing else; that file lies where the node's\n.I SFNODE.DAT\nsays, and every node shares it.\n";
  return text + "in the\n.B SFPATH\ndirectory and nothing else.\n";
}

// The value is used twice. The sentence takes it up to the exclamation mark, so "ON!" reads
// "stores ON", while "9600" has no mark and is taken whole. The report line shows it unchanged
// after the row's label, through ScreenLine, because labels are code page 437 bytes. The .EX block
// keeps Wrapped and the formatter from breaking that line.
std::string StatusLine(const SwitchSpec& spec, std::string_view value) {
  return ".PP\nAfter a run that stores " + std::string(value.substr(0, value.find('!'))) + ", the status report reads:\n.PP\n.EX\n" + ScreenLine(std::string(spec.onLabel) + std::string(value)) +
         ".EE\n";
}

// Lines come in pairs, a caption and then the command shown literally; a last one without a
// partner is left out. Neither is escaped here, so callers pass text that is already valid roff. A
// command may hold several lines separated by newlines.
std::string Examples(const std::vector<std::string>& lines) {
  std::string section = ".SH EXAMPLES\n";
  // The first pair needs no .PP, because the section heading already starts a paragraph.
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    section += (i == 0 ? "" : ".PP\n") + lines[i] + "\n.EX\n" + lines[i + 1] + "\n.EE\n";
  return section;
}

// A status's meaning as a manual page's sentence: a capital first and a full stop.
std::string Sentence(std::string text) {
  // The text must not be empty, since its first character is overwritten, and must come without a
  // full stop, since one is added without a check.
  text[0] = UpperAscii(text[0]);
  return text + ".";
}

// The exit status in short, from the tools' list of statuses: the ends of a run that went as meant
// in full, the numbers of failed steps on one line; every number is in swtools(7).
std::string ShortExitStatus(bool changesTheBoard, std::string_view files) {
  // No blank lines between the entries, so that the page stays within two screens.
  std::string section = ".SH EXIT STATUS\n.PD 0\n";
  // Gathered during the loop and printed as one entry after it, so the entries written out in full
  // come first whatever the order of the rows.
  std::string failedSteps;
  for (const ExitStatusRow& row : kExitStatuses) {
    // Rows that cannot end this kind of tool are dropped first, so the SWSHOW page and the setting
    // tools' pages can differ although they share one table.
    if (!ExitStatusApplies(row, changesTheBoard)) continue;
    if (row.code == "0" || row.code == "1" || row.code == "255")
      section += ".TP\n" + std::string(row.code) + "\n" + Sentence(ExitStatusMeaning(row, files)) + "\n";
    else if (failedSteps.find(std::string(row.code) + ",") == std::string::npos)
      failedSteps += std::string(row.code) + ", ";
  }
  // Takes off the last comma and blank: "2, 3, " has six characters and is cut to the four of "2,
  // 3". At least one failed step must have been listed, because size() - 2 wraps round on an empty
  // string.
  failedSteps.resize(failedSteps.size() - 2);
  return section + ".TP\n" + failedSteps +
         "\nA step failed, as standard error and (but for 29) the runtime error report say; see\n"
         ".BR swtools (7).\n.PD\n";
}

// The help and version words, as every tool's help lists them.
std::string Options() {
  // .BR sets its arguments in bold and roman by turns, so the quoted commas between the words are
  // arguments of their own and come out in roman.
  return ".SH OPTIONS\n"
         ".TP\n.BR \\-\\-help \", \" \\-h \", \" \\-? \", \" /? \", \" \\-\\-version\n"
         "Show the help, or the version and the licence, and exit.\n";
}

// The first line stays without its newline until it is known whether another entry follows, since
// the comma must stand on that same line. The page of SWSHOW leaves out the reference to itself.
std::string SeeAlso(std::string_view self) {
  std::string section = ".SH SEE ALSO\n.BR swtools (7)";
  if (self != kShowToolName) section += ",\n.BR " + std::string(kShowToolName) + " (1)";
  return section + "\n";
}

// ---- the tools' pages ------------------------------------------------------------------------

// A setting tool's page: does is what the tool does, up to where the setting lies; word, what its
// word does; value, the value of the status line shown.
std::string ToolPage(const SwitchSpec& spec, std::string_view synopsisWord, const std::string& does,
                     const std::string& word, std::string_view value, const std::vector<std::string>& examples) {
  const std::string name(spec.name);
  // The description is one paragraph up to StatusLine, which opens its own: the name in bold, then
  // does, WhereItLies and word run on as sentences. The does and word texts must therefore end
  // with a newline, or the next piece would join their last line. The flag true picks the exit
  // statuses of tools that change the board, and the file text names the system file only where
  // this setting lies in it.
  return Header(name + ", " + LowerCaseName(name), 1, NameSummary(spec)) + Synopsis(spec.name, synopsisWord) +
         ".SH DESCRIPTION\n.B " + name + "\n" + does + WhereItLies(spec) + word + StatusLine(spec, value) +
         Options() + ShortExitStatus(true, BoardFilesOpened(UsesSystemFile(spec))) +
         Examples(examples) + SeeAlso(spec.name);
}

// The row's setting text is put after "switches" here, after "sets the" on a speed page, after
// "setting:" in the NAME line and after the tool's name in swtools(7). A new row's wording has to
// read well in the places its format uses, and must be plain roff text, because it is not escaped.
std::string WriteSwitchPage(const SwitchSpec& spec) {
  const std::string name(spec.name);
  // The example follows the row's file, because one run on a system setting changes it for every
  // node, while a node setting has to be switched for each node.
  const std::string once = UsesSystemFile(spec) ? "Once for the whole board, from any node's directory:" : "Switch it on for node 1:";
  return ToolPage(spec, ".BR ON | OFF", "switches " + std::string(spec.setting) + ": ON stores 1, OFF stores 0.\n",
                  "ON and OFF count in any letter case; any other word changes nothing and shows the setting as\n"
                  "stored (without a terminal, standard error says so), and no word shows the usage screen.\n",
                  "ON!",
                  {
                      once,
                      "SFPATH=/srv/board/NODE1 " + name + " ON",
                      "From cron at six every morning, and a check of what is stored:",
                      "0 6 * * * SFPATH=/srv/board/NODE1 /usr/bin/" + name +
                          " OFF\n[ \"$(SFPATH=/srv/board/NODE1 SWSHOW " + name + ")\" = OFF ]",
                  });
}

// The numbers in the text follow from keeping 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535.
// In the example, $2580 is 2 * 4096 + 5 * 256 + 8 * 16 = 9600. It stands in single quotes because
// a shell would otherwise expand $2; \(aq prints a straight apostrophe that still works when
// pasted.
std::string WriteSpeedPage(const SwitchSpec& spec) {
  const std::string name(spec.name);
  return ToolPage(spec, ".I BAUD",
                  "sets the " + std::string(spec.setting) + " that callers of the node need, from 0 to 65535.\n",
                  "The first word is a decimal number, or $ and a hexadecimal one, with an optional + or \\-.\n"
                  "The low 16 bits are stored (70000 stores 4464, \\-1 stores 65535), and a word that is no number\n"
                  "stores 0 (without a terminal, standard error says so); no word shows the usage screen.\n",
                  "9600",
                  {
                      "Callers of node 1 need at least 9600 baud ($2580 in hexadecimal):",
                      "SFPATH=/srv/board/NODE1 " + name + " 9600\nSFPATH=/srv/board/NODE1 " + name + " \\(aq$2580\\(aq",
                      "A check of what is stored, in a script:",
                      "[ \"$(SFPATH=/srv/board/NODE1 SWSHOW " + name + ")\" = 9600 ]",
                  });
}

// SWSHOW changes nothing, so its page tells what it shows and writes instead of a field.
std::string WriteShowPage() {
  const std::string name(kShowToolName);
  std::string page = Header(name + ", " + LowerCaseName(name), 1, kShowSummary);
  page += Synopsis(name, ".RI [ TOOL ]");
  // This text is written by hand, so a change in what SWSHOW prints has to be repeated here. Only
  // the example further down follows the catalogue.
  page += ".SH DESCRIPTION\n.B " + name +
          "\nshows the settings that the other tools change, as the board's files hold them: all of them, or\n"
          "the one whose tool is named, in any letter case; it opens them for reading only and writes nothing.\n"
          "Where standard output is its terminal, it draws a row per setting: ON! or OFF! for a switch byte\n"
          "of 1 or 0, else the number.\n"
          "Elsewhere (a pipe, a file, $(...), cron) it draws nothing and writes a\n.I NAME VALUE\n"
          "line per setting, the value alone for one, and a missing file or unknown word on standard error.\n";
  // One sample output line per row, in catalogue order; the example shows just the first and the
  // last of them.
  std::string lines;
  for (const SwitchSpec& spec : kSwitchSpecs) lines += std::string(spec.name) + (IsSpeed(spec) ? " 9600\n" : " ON\n");
  // Drops the final newline so that rfind below stops at the one before the last row; with it
  // still there, the last line would come out empty. The catalogue must have at least one row for
  // this.
  lines.pop_back();
  // The flag false picks the statuses of a tool that changes nothing; true counts the system file
  // among the files opened, because the settings shown lie in both.
  page += Options() + ShortExitStatus(false, BoardFilesOpened(true));
  // With rows A, B and C the example prints A, a line of three dots and C. The dots need \& before
  // them, or roff would read them as a request.
  page += Examples({
      "The lines of a board with every switch on, in a pipe:",
      "$ SFPATH=/srv/board/NODE1 " + name + " | cat\n" + lines.substr(0, lines.find('\n')) + "\n\\&...\n" +
          lines.substr(lines.rfind('\n') + 1),
      "One value in a script:",
      "[ \"$(SFPATH=/srv/board/NODE1 " + name + " SWCOLR)\" = ON ] && echo \"ANSI is on\"",
  });
  return page + SeeAlso(name);
}

// ---- swtools(7): what every tool shares ---------------------------------------------------------

std::string SuiteTools() {
  std::string section = ".SH THE TOOLS\n";
  // A row added to the catalogue gets its entry here by itself, in table order, with the same byte
  // wording as on the tool's own page.
  for (const SwitchSpec& spec : kSwitchSpecs)
    section += ".TP\n.BR " + std::string(spec.name) + " (1)\n" + std::string(spec.setting) + ": " +
               (IsSpeed(spec) ? "bytes " + Number(spec.offset) + " and " + Number(spec.offset + 1u)
                              : "byte " + Number(spec.offset)) +
               " of " + FileOf(spec) + (IsSpeed(spec) ? "; a number" : "; ON or OFF") + "\n";
  // Comes after the loop because it has no row and because its text speaks of "every setting
  // above".
  return section + ".TP\n.BR " + std::string(kShowToolName) + " (1)\n"
         "every setting above, or one, on the screen or as NAME VALUE lines; writes nothing\n";
}

// Fixed text that describes how the tools read their command line, so it has to be changed
// together with that code. Each backslash is doubled for C++, and what remains is a roff escape:
// "\\-" in the source is "\-" in the page and a minus sign on the screen.
std::string SuiteWords() {
  return ".SH THE WORD\n"
         "Only the first word counts, in any letter case; the shell's words are joined with blanks and\n"
         "split again at blanks and control characters, and a word is cut at 255 characters.\n"
         "For a setting tool, no word (or only blanks) sounds the alarm and shows the usage screen; no\n"
         "file is touched.\n"
         ".PP\n"
         "\\-\\-help (in any letter case), \\-h, \\-? and /? write the help to standard output and\n"
         "\\-\\-version the name, version and licence; neither draws, reads or writes anything, and the exit\n"
         "status is 0.\n"
         "In release 1.0, \\-h, \\-? and /? were words like any other.\n";
}

std::string SuiteEnvironment() {
  return ".SH ENVIRONMENT\n"
         ".TP\n.B SFPATH\n"
         "The node directory, which holds\n.IR SFNODE.DAT ;\n"
         "unset or empty: the current directory.\n"
         "A Linux path, or a DOS path such as C:\\eSF\\eNODE1 on a drive that\n.B SWDRIVES\nmaps.\n"
         "A directory text longer than 127 characters is refused with exit status 3 and a line that\n"
         "names the limit; it is never cut.\n"
         ".TP\n.B SWDRIVES\n"
         "DOS drive letters for a board in a DOS emulator:\n.IB LETTER = DIRECTORY\n"
         "entries separated by semicolons, each directory absolute, as in\n"
         ".BR \"SWDRIVES=\\(aqC=/home/sysop/dosbox/c;D=/srv/files\\(aq\" .\n"
         "No\n.B \\(ti\nis expanded.\n"
         "Unset: there are no drives, and a drive letter gives exit status 15.\n"
         "An entry of another form (a colon after the letter, quotes, blanks around the\n"
         ".BR = ,\n"
         "an empty or relative directory) or a letter given twice gives exit status 15\n"
         "before any file is opened.\n"
         ".TP\n.B SWLOG\n"
         "0, no, false or off, in any letter case: no line in the system log.\n"
         ".TP\n.BR LC_ALL \", \" LC_CTYPE \", \" LANG\n"
         "The first one set decides how glyphs are sent: a CP437 or IBM437 character set gets the raw\n"
         "code page 437 bytes, any other UTF-8.\n"
         ".TP\n.B COLORTERM\n"
         "truecolor or 24bit: the exact CGA palette as 24-bit colour; otherwise 16-colour SGR sequences.\n"
         ".TP\n.B NO_COLOR\n"
         "Set and not empty: no colour at all.\n"
         ".TP\n.B TERM\n"
         "dumb, empty or unset: no control sequences; the final screen is written as plain text rows.\n";
}

// The record sizes 512 and 256 and the position 18 are typed into the text and not taken from the
// catalogue, so a change to the file layout has to be made here by hand.
std::string SuiteFiles() {
  return ".SH FILES\n"
         ".TP\n.I SFNODE.DAT\n"
         "In the\n.B SFPATH\ndirectory; record 0 is its first 512 bytes.\n"
         "Byte 18 holds the length of its systemPath, the directory of\n.IR SFSYSTEM.DAT ,\n"
         "and the characters follow.\n"
         ".TP\n.I SFSYSTEM.DAT\n"
         "The systemPath joined with SFSYSTEM.DAT exactly as stored, as the board joins them; record 0 is\n"
         "its first 256 bytes.\n"
         "A relative systemPath starts from the node directory, and one without a separator at its end is\n"
         "taken as it stands (SYS gives SYSSFSYSTEM.DAT, and where that is missing, the line on standard\n"
         "error says \\(lqno separator\\(rq).\n"
         "Every node of a board shares it: a system tool is run once, not once per node.\n"
         ".TP\n.I /dev/tty\nThe terminal the screen is drawn into.\n"
         ".TP\n.I /dev/log\nThe system log's socket.\n"
         ".PP\n"
         "Only record 0 is read, and only the setting's own bytes are written back, with one write,\n"
         "flushed to the disk before the status report; no file is created, cut or extended.\n";
}

// Gives two sections, the second of which is the "(below)" that the first one points to, so their
// order matters. The first also refers to DISK IMAGES by name, a heading that SuiteEmulators
// writes. Inline \fB and \fI change the font where a bracket or comma must stay attached and a
// macro line would not fit.
std::string SuiteRules() {
  return ".SH THE NAME AND LINK RULES\n"
         "A tool reads or writes only a regular file on a disk's file system whose own name is\n"
         ".I SFNODE.DAT\nor\n.I SFSYSTEM.DAT\n"
         "in any letter case; anything else (a device, a FIFO, a directory, a file of /proc or /sys) is\n"
         "refused like a missing file, and is never opened for its data.\n"
         "No tool writes a file that has no write bit, not even as root.\n"
         "A joined name is cut at a NUL byte and at 79 characters, and is used only where it still ends\n"
         "in the board file's name; otherwise it is refused with a line that says why.\n"
         "A board file on a fusefat mount is refused (see\n.BR \"DISK IMAGES\" ).\n"
         "Symbolic links are followed as the kernel follows them for the user the run works as, except\n"
         "in a run that keeps root's rights (below).\n"
         ".SH RUNNING AS ROOT\n"
         "A root run never acts with more rights than the board's owner.\n"
         "It keeps root's rights only where the node directory,\n.IR SFNODE.DAT ,\n"
         "the system file's directory and every directory on the way to them are root's and nobody\n"
         "else may write them: no write bit for any group, root's own included, or for others, and no\n"
         "ACL entry that lets another user write.\n"
         "The way counts wherever a name comes from:\n.BR SFPATH ;\n"
         "with\n.B SFPATH\nunset or relative, the way to the working directory\n(\\fB$PWD\\fR,\n"
         "else the physical path from /); each\n.B SWDRIVES\ndirectory; and the system file's path in the\n"
         "node record.\n"
         "Otherwise, before it opens a board file, it works as the node directory's owner (or, where that\n"
         "is root, as\n.IR SFNODE.DAT 's\nowner), with that user's own groups, as that user's own run would;\n"
         "the groups are read from\n.I /etc/passwd\nand\n.I /etc/group\n"
         "as the C library reads them, never root's group from a member list.\n"
         "A run that keeps root's rights follows only root's symbolic links, and another user's only into\n"
         "that user's own files, and refuses a board file with more than one hard link.\n"
         "A setuid or setgid copy of a tool takes its caller's ids before anything else.\n"
         ".PP\n"
         "A refusal ends with exit status 5 (255 for the system file) and a line that says why: another\n"
         "user's link or directory on the way, or a board all root's that others may write\n"
         "(\\fISFNODE.DAT\\fR, its directory, the system file's directory or a directory on the way).\n"
         "Make the board root's alone\n(\\fBchmod \\-R go\\-w\\fR, \\fBsetfacl \\-R \\-b\\fR,\n"
         "and the same for the directories above it), or give the board to its\n"
         "owner,\n.BR \"chown \\-R bbs: /srv/board\" ,\n"
         "or run the job from the owner's crontab,\n.BR \"crontab \\-u bbs \\-e\" .\n"
         "A line ending in \\(lqPermission denied\\(rq means root worked as the owner, who may not open that\n"
         "file.\n";
}

// The sample messages and the log line are typed copies of what the tools print and do not follow
// a change there. They stand in .EX blocks, which Wrapped does not touch, so a long one has to be
// broken by hand, as the first one is.
std::string SuiteScreensAndScripts() {
  return ".SH SCREENS AND SCRIPTS\n"
         "The switch tools and\n.B SWLOWSPD\n"
         "draw into the controlling terminal, not through standard output, so a run in a pipe draws all\n"
         "the same;\n.B SWSHOW\ndraws only where standard output is its terminal.\n"
         "Tools started together on one terminal take it one after the other.\n"
         "Without a terminal to draw on (cron, a service, a background job) a tool draws nothing, does its\n"
         "whole job; a run that went as meant says nothing, and a failure, or a word that changed nothing,\n"
         "is one line on standard error, every control character escaped; with a terminal, standard error\n"
         "stays quiet (the first line broken here to fit the page):\n"
         ".PP\n.EX\n"
         "SWCOLR: SFNODE.DAT Was Not Found!\n    (/srv/board/NODE1/SFNODE.DAT: No such file or directory)\n"
         "SWCOLR: \\(dqONN\\(dq is neither ON nor OFF; nothing was changed\n"
         ".EE\n.PP\n"
         "Examples for cron and systemd timers are in\n.IR /usr/share/doc/swtools/examples .\n"
         ".SH SYSTEM LOG\n"
         "Every rewrite sends one line to the system log (facility user, priority notice) under the tool's\n"
         "name: the file changed, the setting's value before and after, the user who ran the tool and,\n"
         "where root worked as the board's owner, that user.\n"
         "Root's run of SWDOORPW on the board in /bbs of uid 1001 logs:\n"
         ".PP\n.EX\nSWDOORPW: /bbs/SF/SFSYSTEM.DAT: SWDOORPW OFF \\-> ON (uid 0, as uid 1001)\n.EE\n"
         ".PP\n"
         "A run that fails, its usage screen, help and version, and\n.B SWSHOW\nsend nothing.\n"
         "To see who changed what:\n.BR \"journalctl \\-t SWLOCK\" .\n";
}

// In the disk image script, the untouched copy "$w.orig" must be made before the tool runs,
// because each cmp compares against it, and mcopy writes a file back only when cmp finds a
// difference. The DOS path stands in single quotes so that the shell leaves its backslashes alone.
std::string SuiteEmulators() {
  return ".SH BOARDS IN A DOS EMULATOR\n"
         "The board knows DOS paths only, such as C:\\eSF\\e in its node record;\n.B SWDRIVES\n"
         "tells the tools which directory each drive is.\n"
         "Names are found in any letter case, the exact one first, but DOS short names (SPITFI\\(ti1) are\n"
         "not made up: give the directory an 8.3 name, or a symbolic link of that name.\n"
         "A tool's bytes are on the disk before it ends; whether the board sees them at once depends on\n"
         "the emulator:\n"
         ".TP\nDOSBox\nno locks either way; switch between calls, while the node has its files closed.\n"
         ".TP\ndosemu2\nthe board's record locks and the tools' exclude each other; switch at any time where the\n"
         "board locks what it rewrites.\n"
         ".TP\nDOSBox-X\nswitch between calls.\n"
         ".SH DISK IMAGES\n"
         "A board inside a FAT disk image is changed only while the emulator is stopped, and never on a\n"
         "fusefat mount, which puts writes in the wrong place on any image larger than a floppy.\n"
         "Copy the two files out with\n.BR mcopy (1),\n"
         "run the tools on the copies, and copy back with\n.B mcopy \\-o\n"
         "only a file that changed (\\fIexamples/swtools\\-image\\fP does that), for a board in C:\\eSF:\n"
         ".PP\n.EX\n"
         "img=board.img; w=$(mktemp \\-d); mkdir \\-p \"$w/SF/NODE1\"\n"
         "mcopy \\-i \"$img\" ::SF/SFSYSTEM.DAT \"$w/SF/\"\n"
         "mcopy \\-i \"$img\" ::SF/NODE1/SFNODE.DAT \"$w/SF/NODE1/\"\n"
         "cp \\-a \"$w\" \"$w.orig\"\n"
         "SWDRIVES=\"C=$w\" SFPATH=\\(aqC:\\eSF\\eNODE1\\(aq SWDOORPW ON\n"
         "cmp \\-s \"$w/SF/SFSYSTEM.DAT\" \"$w.orig/SF/SFSYSTEM.DAT\" ||\n"
         "  mcopy \\-o \\-i \"$img\" \"$w/SF/SFSYSTEM.DAT\" ::SF/SFSYSTEM.DAT\n"
         "cmp \\-s \"$w/SF/NODE1/SFNODE.DAT\" \"$w.orig/SF/NODE1/SFNODE.DAT\" ||\n"
         "  mcopy \\-o \\-i \"$img\" \"$w/SF/NODE1/SFNODE.DAT\" ::SF/NODE1/SFNODE.DAT\n"
         ".EE\n.PP\n"
         "For an image with a partition table, give mtools the partition's first byte:\n"
         ".IR board.img@@OFFSET .\n"
         "Or, as root, mount the image with the kernel's vfat driver through a loop device.\n";
}

// Every status, from the tools' list; a row that not every tool may end with names its tools.
std::string SuiteExitStatus() {
  std::string section = ".SH EXIT STATUS\n";
  for (const ExitStatusRow& row : kExitStatuses) {
    // The prefix goes in front before Sentence is called. It already begins with a capital, so
    // Sentence leaves it as it is and the meaning after the colon keeps its own first letter. Rows
    // of any other scope get no prefix.
    const std::string_view tools = row.scope == ExitScope::kShowTool       ? "SWSHOW: "
                                   : row.scope == ExitScope::kSettingTools ? "The setting tools: "
                                                                           : "";
    // The flag true words the meaning for tools that open both board files, since this page covers
    // all of them.
    std::string meaning = ExitStatusMeaning(row, BoardFilesOpened(true));
    if (!tools.empty()) meaning = std::string(tools) + meaning;
    // Each row gets an entry of its own, even where two share a number, unlike the joined list in
    // ShortExitStatus.
    section += ".TP\n" + std::string(row.code) + "\n" + Sentence(meaning) + "\n";
  }
  // The numbers of the places are typed in here, so they must be kept in step by hand with what
  // the tools print.
  return section +
         ".PP\n"
         "A runtime error also writes one line to standard output,\n"
         ".PP\n.EX\nRuntime error 003 at 0001:0010.\n.EE\n.PP\n"
         "with the number and where it failed: 0001:0010 the change to\n.BR SFPATH ,\n"
         "0001:0020 and 0001:0030 reading and writing\n.IR SFNODE.DAT ,\n"
         "0001:0040 and 0001:0050 reading and writing\n.IR SFSYSTEM.DAT ,\n"
         "0001:0070 and 0001:0080 waiting for the lock on their record 0.\n"
         "A failure before the write leaves both files as they were.\n";
}

std::string WriteSuitePage() {
  std::string page = Header("swtools", 7, "the setting tools of the Spitfire bulletin board (BBS) for the Linux shell");
  // The counts "Twelve" and "four" are plain words in the text. A new catalogue row changes the
  // lists on this page but not these words, which need an edit of their own.
  page += ".SH DESCRIPTION\n"
          "Twelve small commands with which the sysop of a Spitfire bulletin board switches one of the\n"
          "board's settings from a shell or cron, without starting the DOS emulator the board runs in, and\n"
          "one that shows them.\n"
          "Each reads record 0 of\n.I SFNODE.DAT\n(and, for four,\n.IR SFSYSTEM.DAT ),\n"
          "writes back only its setting's bytes, and shows the result on an 80 by 25 code page 437 colour\n"
          "screen in the terminal.\n"
          "Each is installed under its upper-case name and in lower case.\n";
  // The order is the reading order of the page, and some texts depend on it: SuiteRules sends the
  // reader to DISK IMAGES, which SuiteEmulators adds later.
  page += SuiteTools() + SuiteWords() + SuiteEnvironment() + SuiteFiles() + SuiteRules() + SuiteScreensAndScripts() +
          SuiteEmulators() + SuiteExitStatus();
  page += ".SH SEE ALSO\n";
  // Each entry ends with a comma because fixed entries always follow; the last of those, mcopy,
  // has none.
  for (const SwitchSpec& spec : kSwitchSpecs) page += ".BR " + std::string(spec.name) + " (1),\n";
  return page + ".BR " + std::string(kShowToolName) + " (1),\n.BR crontab (5),\n.BR systemd.timer (5),\n"
                ".BR journalctl (1),\n.BR mcopy (1)\n";
}

// Text lines longer than 80 bytes broken at blanks, as man page sources keep them; literal
// blocks and requests stay as they are.
std::string Wrapped(const std::string& page) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  bool literal = false;
  std::size_t start = 0;
  while (start < page.size()) {
    // The page must end with a newline, as the page writers see to. Without one, end would be npos
    // on the last line, start would wrap round to 0 and the loop would begin the page again.
    const std::size_t end = page.find('\n', start);
    std::string line = page.substr(start, end - start);
    start = end + 1;
    // Both requests must stand alone on their line to be recognised, and the state carries over
    // from line to line until .EE.
    if (line == ".EX") literal = true;
    if (line == ".EE") literal = false;
    // Request lines are left whole, because the part after a break would become ordinary text. The
    // loop goes on with the remainder: 170 bytes broken at a blank at index 78 leave 91, which are
    // broken once more.
    while (!literal && !line.starts_with('.') && line.size() > kWidth) {
      // The search starts at index 80, so a blank found exactly there still leaves a first part of
      // 80 bytes.
      std::size_t blank = line.rfind(' ', kWidth);
      // A break must not put a full stop or an apostrophe at the start of the next line, where
      // roff would take it for a request, so an earlier blank is tried. The test for blank > 0
      // keeps blank - 1 from wrapping round.
      while (blank != std::string::npos && blank > 0 && (line[blank + 1] == '.' || line[blank + 1] == '\''))
        blank = line.rfind(' ', blank - 1);
      // With no usable blank the line is written as it is, longer than the width.
      if (blank == std::string::npos || blank == 0) break;
      out += line.substr(0, blank) + "\n";
      // The blank itself is dropped, since the formatter puts one between joined text lines
      // anyway.
      line.erase(0, blank + 1);
    }
    out += line + "\n";
  }
  return out;
}

// The directory must exist already, because opening a file does not create it; an older page of
// the same name is overwritten. A stream that could not be opened tests false after the insertion,
// so one condition covers both steps, and the caller decides whether to go on.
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
    // The call stands to the left of && so that it runs even when an earlier page failed; the
    // other way round, the first failure would skip all pages after it. Only the upper-case name
    // gets a file here.
    written = WritePage(directory, std::string(spec.name) + ".1", page) && written;
  }
  written = WritePage(directory, std::string(kShowToolName) + ".1", WriteShowPage()) && written;
  // Status 1 means that at least one page could not be written, although the others were still
  // tried; 2 is kept for a wrong number of arguments.
  return written ? 0 : 1;
}
