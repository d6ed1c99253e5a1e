// Tests of the DOS path rules on their own: SWDRIVES, texts as Linux paths, the drive of a path, names in any case.
#include "lib/dosfs/dospath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace {

// Writes the map as one text in letter order, whatever the order of the entries. Letters without a
// directory are left out, so "" means that no drive is mapped.
std::string MappedLetters(const DriveMap& map) {
  std::string letters;
  for (int drive = 0; drive < kDriveCount; ++drive)
    if (!map.directory[drive].empty()) letters += std::string(1, static_cast<char>('A' + drive)) + map.directory[drive] + ";";
  return letters;
}

// The cases also fix what is kept: the blank behind "/a b " and the slash ending "/srv/d/" belong
// to the directory, and a second "=" is part of it. Blanks before an entry and empty entries leave
// no trace.
TEST(DriveMapTest, EntriesOfLetterAndAbsoluteDirectoryMapTheirDrives) {
  // SWDRIVES, the drives it maps as letter, directory and ";"
  const struct {
    const char* value;
    const char* mapped;
  } cases[] = {
      {"", ""},
      {"C=/srv/c", "C/srv/c;"},
      {"c=/srv/c;d=/srv/d/", "C/srv/c;D/srv/d/;"},
      {" \tC=/a b ;D=/x", "C/a b ;D/x;"},
      {"C=/x=y;D=/it's", "C/x=y;D/it's;"},
      {";C=/one;; \t;", "C/one;"},
      {"Z=/", "Z/;"},
  };
  for (const auto& c : cases) {
    const DriveMap map = ParseDriveMap(c.value);
    EXPECT_EQ(MappedLetters(map), c.mapped) << c.value;
    EXPECT_EQ(map.fault, "") << c.value;
  }
}

// One entry that is not LETTER=DIRECTORY, or a letter given twice, and no drive is mapped at all,
// the well-formed entries beside it included: the letter lost to the typing error must not become
// another drive. The fault names the entry, the form expected and why.
TEST(DriveMapTest, AnEntryOutOfFormOrALetterGivenTwiceMapsNothingAndSaysWhy) {
  // This is the wording for a host other than Windows; DriveEntryForm puts another example
  // directory in the message there.
  constexpr const char* kForm = "is not LETTER=DIRECTORY, such as C=/home/sysop/dosbox/c, entries separated by \";\": ";
  constexpr const char* kQuotes = "quotes are no part of SWDRIVES: write it without them, also for a folder with blanks";
  constexpr const char* kBlanks = "blanks stand around \"=\"";
  constexpr const char* kRelative = "the directory is not absolute (the tools expand no ~ or variable)";
  // SWDRIVES, the entry the fault names, why
  const struct {
    const char* value;
    const char* entry;
    const char* why;
  } cases[] = {
      {"D=/d;C:=/srv/c", "C:=/srv/c", "a colon follows the letter"},
      {"\"C=/srv/c\"", "\"C=/srv/c\"", kQuotes},
      {"C=\"/srv/c\";D=/d", "C=\"/srv/c\"", kQuotes},
      {"C =/srv/c", "C =/srv/c", kBlanks},
      {"C= /srv/c", "C= /srv/c", kBlanks},
      {"C=", "C=", "the directory is empty"},
      {"C=~/dosbox/c", "C=~/dosbox/c", kRelative},
      {"C=srv", "C=srv", kRelative},
      {"9=/x", "9=/x", "it does not begin with a drive letter"},
      {"\xc3=/x", "\xc3=/x", "it does not begin with a drive letter"},
      {"junk;C=/c", "junk", "no \"=\" follows the letter"},
  };
  for (const auto& c : cases) {
    const DriveMap map = ParseDriveMap(c.value);
    // The faulty entry comes last in "D=/d;C:=/srv/c" and first in "junk;C=/c", so both a drive
    // already mapped and one still to come are checked to be absent.
    EXPECT_EQ(MappedLetters(map), "") << c.value;
    EXPECT_EQ(map.fault, "SWDRIVES entry \"" + std::string(c.entry) + "\" " + kForm + c.why) << c.value;
  }
  // The letters differ in case but name one drive, and the message quotes both entries as written.
  // D, accepted between them, is lost as well.
  const DriveMap twice = ParseDriveMap("C=/one;D=/d;c=/two");
  EXPECT_EQ(MappedLetters(twice), "");
  EXPECT_EQ(twice.fault, "SWDRIVES names drive C: twice (\"C=/one\" and \"c=/two\"): give each letter once");
}

// Drives C (/srv/c, now in SF\NODE1) and D (/d, at its root).
class TranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Letters not set here keep an empty root, which makes them no drive; "E:\" relies on that.
    roots['C' - 'A'] = "/srv/c";
    roots['D' - 'A'] = "/d";
    currents['C' - 'A'] = "/srv/c/SF/NODE1";
    currents['D' - 'A'] = "/d";
  }

  // The Linux path, or the error as "error N" ("no such drive" for Refusal::kNoSuchDrive).
  std::string Translate(const char* text, const char* workingDirectory) {
    // The working drive is looked up with no preference, so the deepest root holding the directory
    // wins. The view points at the fixture's arrays, so a test can change a root between calls.
    DriveView view{roots, currents, DriveHolding(roots, kNoDrive, workingDirectory), workingDirectory};
    LinuxPath path;
    // The split text is a temporary, but the names in path are views into the caller's text and
    // remain valid for FullPath below.
    const FileError error = TranslateDosText(SplitDosText(text), view, &path);
    // The refusal is told apart first, so that the remaining failures can be shown by their errno
    // value, as "error 2" for the empty text.
    if (error == Refusal::kNoSuchDrive) return "no such drive";
    return error ? "error " + std::to_string(error.errnoValue) : FullPath(path);
  }

  // Both arrays are indexed by letter minus 'A'. Each test gets a fresh fixture, so drives added
  // in one do not reach the next.
  std::string roots[kDriveCount];
  std::string currents[kDriveCount];
};

// The same dots are tried on and off a drive: "lnk\..\NODE1" in /srv/c/SF loses lnk and becomes
// "./NODE1", while "lnk/../a/NODE1" in /home stays as written. A drive's text becomes relative if
// its current directory is the working directory: "C:SFNODE.DAT" gives "./SFNODE.DAT" there and a
// full path from /home.
TEST_F(TranslationTest, DotsFollowDosOnADriveAndLinuxEverywhereElse) {
  // text, working directory, Linux path
  const struct {
    const char* text;
    const char* working;
    const char* path;
  } cases[] = {
      {"C:\\SF\\NODE1", "/home", "/srv/c/SF/NODE1"},
      {"c:/sf\\node1/", "/home", "/srv/c/sf/node1"},
      {"C:", "/home", "/srv/c/SF/NODE1"},
      {"C:..\\SFSYSTEM.DAT", "/home", "/srv/c/SF/SFSYSTEM.DAT"},
      {"C:..\\..\\..\\..", "/home", "/srv/c"},
      {"C:\\..\\SF", "/home", "/srv/c/SF"},
      {"C:\\SF\\lnk\\..\\NODE1", "/home", "/srv/c/SF/NODE1"},
      {"C:\\SF\\.\\NOWHERE\\..\\.", "/home", "/srv/c/SF"},
      {"C:SFNODE.DAT", "/srv/c/SF/NODE1", "./SFNODE.DAT"},
      {"C:", "/srv/c/SF/NODE1", "."},
      {"E:\\", "/home", "no such drive"},
      {"1:\\", "/home", "no such drive"},
      {"", "/home", "error 2"},
      {"\\SF", "/srv/c/GAMES", "/srv/c/SF"},
      {"\\SFSYSTEM.DAT", "/srv/c/SF/NODE1", "/srv/c/SFSYSTEM.DAT"},
      {"\\..\\x", "/d/NODE9", "/d/x"},
      {"\\srv\\c\\..\\x", "/home", "/srv/c/../x"},
      {"/srv/c/SF/lnk/../x", "/srv/c/SF", "/srv/c/SF/lnk/../x"},
      {"//srv\\c/./SF", "/home", "/srv/c/./SF"},
      {"..\\..\\..", "/srv/c/SF/NODE1", "../.."},
      {"..\\NODE1\\.\\..\\..\\GAMES", "/srv/c/SF/NODE1", "../../GAMES"},
      {"lnk\\..\\NODE1", "/srv/c/SF", "./NODE1"},
      {"..", "/srv/c", "."},
      {"..\\SFSYSTEM.DAT", "/home/sysop", "../SFSYSTEM.DAT"},
      {"lnk/../a/NODE1", "/home", "lnk/../a/NODE1"},
      {"./C:x", "/home", "./C:x"},
      {"SFNODE.DAT", "/home", "SFNODE.DAT"},
      {"SF\\NODE1", "/srv/c", "./SF/NODE1"},
      {"./C:x", "/srv/c", "./C:x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Translate(c.text, c.working), c.path) << c.text << " in " << c.working;

  // A drive rooted at "/" tries the special cases of counting and removing names. From /a/b the
  // depth is 2, so three climbs are cut to two and end at "/", not at an empty path.
  roots['R' - 'A'] = "/";
  currents['R' - 'A'] = "/a/b";
  EXPECT_EQ(Translate("R:\\..\\etc", "/home"), "/etc");
  EXPECT_EQ(Translate("R:..\\..\\..\\x", "/home"), "/x");
  // With /a/b as the working directory the same two climbs are written as "../..".
  EXPECT_EQ(Translate("R:..\\..\\..\\x", "/a/b"), "../../x");
  // B now lies inside C and is the deeper mapping, so it becomes the working drive for
  // /srv/c/SF/NODE1.
  roots['B' - 'A'] = "/srv/c/SF";
  // C is not the working drive, so the path is built in full: two names come off /srv/c/SF/NODE1,
  // leaving /srv/c.
  EXPECT_EQ(Translate("C:..\\..\\x", "/srv/c/SF/NODE1"), "/srv/c/x") << "C's own rule, though B holds the directory";
  // The directory is one name below B's root, so the second climb is dropped.
  EXPECT_EQ(Translate("..\\..\\x", "/srv/c/SF/NODE1"), "../x") << "B's rule";
}

// A name without dots needs nothing, but a single "." behind it is enough to ask for the
// directory: compare "SFNODE.DAT" with "SF\.".
TEST_F(TranslationTest, OnlyRootedRelativeAndCurrentDirectoryTextsNeedTheWorkingDirectory) {
  // text, whether the working directory is needed
  const struct {
    const char* text;
    bool needed;
  } cases[] = {
      {"C:\\SF", false}, {"C:SF", true},  {"\\SF", true},   {"/srv", false},
      {"SFNODE.DAT", false}, {"..\\SF", true}, {"SF\\.", true}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(NeedsWorkingDirectory(SplitDosText(c.text)), c.needed) << c.text;
}

// C, B and R nest, so several drives hold one path. /srv/c/SF/NODE1 goes to B by depth, but to C
// when C is preferred. A preferred drive that does not hold the path is passed over: /srv/c/GAMES
// with B preferred goes to C.
TEST_F(TranslationTest, APathBelongsToTheChosenDriveOrElseTheDeepestMapping) {
  roots['B' - 'A'] = "/srv/c/SF";
  roots['R' - 'A'] = "/";
  // path, preferred drive, drive it belongs to
  const struct {
    const char* path;
    char preferred;
    char drive;
  } cases[] = {
      {"/srv/c/SF/NODE1", 0, 'B'}, {"/srv/c/SF/NODE1", 'C', 'C'}, {"/srv/c/GAMES", 'B', 'C'},
      {"/srv/cx", 0, 'R'},         {"/srv/c", 'D', 'C'},          {"/d", 0, 'D'},
  };
  for (const auto& c : cases) {
    // A preferred letter of 0 stands for no preference.
    const int preferred = c.preferred ? c.preferred - 'A' : kNoDrive;
    EXPECT_EQ(DriveHolding(roots, preferred, c.path), c.drive - 'A') << c.path;
  }
  // Without R nothing catches /srv/cx, which shows that sharing the leading characters of /srv/c
  // is not enough.
  roots['R' - 'A'].clear();
  EXPECT_EQ(DriveHolding(roots, kNoDrive, "/srv/cx"), kNoDrive);
}

// In the case with bytes above 127, "\x81N" matches "\x81n" because N and n differ just in case,
// while "\x9an" starts with another byte and is refused.
TEST(NameChoiceTest, ExactNameElseTheCaseVariantFirstInByteOrderWhateverTheListingOrder) {
  // name wanted, names listed, name chosen ("" for none)
  const struct {
    const char* wanted;
    std::vector<std::string> listed;
    const char* chosen;
  } cases[] = {
      {"SFNODE.DAT", {".", "..", "sfnode.dat"}, "sfnode.dat"},
      {"twin", {"Twin", "TWIN", "twin2"}, "TWIN"},
      {"Twin", {"TWIN", "Twin", "twin"}, "Twin"},
      {"NODE1", {"node1", "Node1", "NODE1"}, "NODE1"},
      {"node1", {"Node1", "nodel", "node"}, "Node1"},
      {"\x81n", {"\x9an", "\x81N"}, "\x81N"},
      {"ab", {"a", "abc"}, ""},
      {"..", {".", ".."}, ".."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> listed = c.listed;
    // next_permutation stops after the last order, so the names must start sorted for every order
    // to be tried.
    std::sort(listed.begin(), listed.end());
    do {
      // Each order needs a new choice, as a name found in the previous one would still stand.
      NameChoice choice;
      for (const std::string& name : listed) OfferListedName(c.wanted, name, &choice);
      EXPECT_EQ(choice.found ? choice.name : "", c.chosen) << c.wanted;
      // Holds for no match too: the name is then empty, differs from the wanted one, and exact is
      // still false.
      EXPECT_EQ(choice.exact, choice.name == c.wanted) << c.wanted;
    } while (std::next_permutation(listed.begin(), listed.end()));
  }
}

}  // namespace
