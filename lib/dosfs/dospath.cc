// The DOS path rules over Linux directories: SWDRIVES, DOS texts as Linux paths, names in any case.
#include "lib/dosfs/dospath.h"

#include <algorithm>
#include <cerrno>
#include <span>

#include "platform/process.h"

namespace {

// Both characters count alike wherever a text is cut, so "c:/sf\node1/" gives the names sf and
// node1.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\\server\share\..." (or with "/"), where the system has network paths: an absolute path that
// does not begin with "/" alone, which on such a system is no absolute path.
bool IsNetworkPath(std::string_view text) {
  // A third separator rules the text out, so "///x" is no network path. Where "/" alone is
  // absolute, the last test makes the whole answer false, and SplitDosText then takes "//srv" as a
  // path from the Linux root.
  return text.size() > 2 && IsSeparator(text[0]) && IsSeparator(text[1]) && !IsSeparator(text[2]) &&
         IsAbsoluteSystemPath(text) && !IsAbsoluteSystemPath("/");
}

}  // namespace

namespace {

// How many names a canonical path has below the root that holds it.
std::size_t DepthBelow(std::string_view root, std::string_view path) {
  std::size_t depth = 0;
  // A slash counts when a character follows it, so a trailing one adds no name: root "/srv/c" and
  // path "/srv/c/SF/NODE1" give 2.
  for (std::size_t i = root.size(); i < path.size(); ++i) depth += path[i] == '/' && i + 1 < path.size();
  // The root "/" already contains the slash before the first name, so the loop misses that name
  // and it is added here: "/a/b" gives 1 + 1 = 2.
  return depth + (root.size() == 1 && path.size() > 1);
}

// Removes the last count names of an absolute path.
void RemoveLastNames(std::string* path, std::size_t count) {
  while (count-- > 0) {
    const std::size_t slash = path->rfind('/');
    // A slash at position 0 is kept, so "/a" becomes "/" and not an empty, relative path. The path
    // must contain a slash, or rfind gives no usable length.
    path->resize(slash == 0 ? 1 : slash);
  }
}

// "." and ".." pass through untouched. The names stay views, so the text they were cut from must
// outlive the result.
LinuxPath KeepNamesAsWritten(std::string known, std::span<const std::string_view> names) {
  LinuxPath out{std::move(known), {}};
  for (std::string_view name : names) out.names.push_back(name);
  return out;
}

// The DOS rule: base is a Linux directory depth names below its drive's root, or "." for the
// working directory at that depth.
LinuxPath SettleDotsOnDrive(std::string base, std::size_t depth, const DosNames& names) {
  LinuxPath out;
  // A climb is counted while no name is held, so names that come later do not alter it and all
  // climbs can be applied to base at the end.
  std::size_t climbs = 0;
  for (std::string_view name : names) {
    if (name == ".") continue;
    if (name != "..") {
      out.names.push_back(name);
    } else if (!out.names.empty()) {
      out.names.pop_back();
    } else {
      ++climbs;  // a climb above the text's first name, into the directory it starts from
    }
  }
  // The cap keeps the result inside the drive: "C:..\..\..\.." from /srv/c/SF/NODE1 climbs 4, but
  // depth is 2, so the base becomes /srv/c.
  climbs = std::min(climbs, depth);
  if (base == "." && climbs > 0) {
    // The first climb replaces ".", each further one adds "/..": two climbs give "../..".
    base = "..";
    for (std::size_t i = 1; i < climbs; ++i) base += "/..";
  } else if (base != ".") {
    RemoveLastNames(&base, climbs);
  }
  out.known = std::move(base);
  return out;
}

}  // namespace

void DosNames::push_back(std::string_view name) {
  // Once beyond holds names it stays in use, even after pop_back brings count under kInPlace
  // again, because begin() picks the storage by whether beyond is empty.
  if (beyond.empty() && count < kInPlace) {
    inPlace[count++] = name;
    return;
  }
  // The 33rd name moves the first 32 along, since begin() and end() must span one contiguous
  // array.
  if (beyond.empty()) beyond.assign(inPlace, inPlace + count);
  beyond.push_back(name);
  ++count;
}

// There must be a name to remove, as count is unsigned and would wrap at zero. SettleDotsOnDrive
// checks this first.
void DosNames::pop_back() {
  --count;
  if (!beyond.empty()) beyond.pop_back();
}

namespace {

// What is wrong with one entry of SWDRIVES, or nullptr where it is LETTER=DIRECTORY.
const char* FaultOfDriveEntry(std::string_view entry) {
  // Quotes are tested before the letter, so "C=/srv/c" written in quotes is told about them and
  // not about a missing drive letter.
  if (entry.find('"') != std::string_view::npos)
    return "quotes are no part of SWDRIVES: write it without them, also for a folder with blanks";
  // The entry must not be empty here; ParseDriveMap skips empty ones before it calls this.
  const char letter = UpperAscii(entry[0]);
  if (letter < 'A' || letter > 'Z') return "it does not begin with a drive letter";
  if (entry.size() >= 2 && entry[1] == ':') return "a colon follows the letter";
  if (entry.size() >= 2 && (entry[1] == ' ' || entry[1] == '\t')) return "blanks stand around \"=\"";
  if (entry.size() < 2 || entry[1] != '=') return "no \"=\" follows the letter";
  const std::string_view directory = entry.substr(2);
  if (directory.empty()) return "the directory is empty";
  if (directory.front() == ' ' || directory.front() == '\t') return "blanks stand around \"=\"";
  if (!IsAbsoluteSystemPath(directory))
    return "the directory is not absolute (the tools expand no ~ or variable)";
  return nullptr;
}

// The form an entry takes, in this system's own paths.
std::string DriveEntryForm() {
  return std::string("LETTER=DIRECTORY, such as ") +
         (kHostSystem == HostSystem::kWindows ? "C=D:\\dosbox\\c" : "C=/home/sysop/dosbox/c") +
         ", entries separated by \";\"";
}

}  // namespace

DriveMap ParseDriveMap(std::string_view value) {
  DriveMap map;
  // Views of the accepted entries by drive, kept so that a repeated letter can be reported with
  // both entries as written.
  std::string_view entries[kDriveCount];
  while (!value.empty()) {
    const std::size_t end = value.find(';');
    std::string_view entry = value.substr(0, end);
    // Without a further ";" the value becomes empty, which ends the loop after this entry.
    value = end == std::string_view::npos ? std::string_view() : value.substr(end + 1);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    if (entry.empty()) continue;
    if (const char* fault = FaultOfDriveEntry(entry)) {
      // Drives accepted from earlier entries are dropped before the fault is set, since clearing
      // the map afterwards would erase the fault too.
      map = {};
      map.fault = "SWDRIVES entry \"" + std::string(entry) + "\" is not " + DriveEntryForm() + ": " + fault;
      return map;
    }
    const int drive = UpperAscii(entry[0]) - 'A';
    if (map.named[drive]) {
      const std::string letter(1, static_cast<char>('A' + drive));
      const std::string first(entries[drive]), second(entry);
      map = {};
      map.fault = "SWDRIVES names drive " + letter + ": twice (\"" + first + "\" and \"" + second +
                  "\"): give each letter once";
      return map;
    }
    map.named[drive] = true;
    entries[drive] = entry;
    // Skips the letter and "=". The rest is kept as it stands, a trailing blank or slash included.
    map.directory[drive] = entry.substr(2);
  }
  return map;
}

DosText SplitDosText(std::string_view text) {
  DosText out;
  if (text.empty()) return out;
  // The drive prefix is tested first, and the network form before a plain "/", because "//server"
  // begins with "/" as well.
  if (text.size() >= 2 && text[1] == ':') {
    const char letter = UpperAscii(text[0]);
    if (letter < 'A' || letter > 'Z') {
      out.start = PathStart::kNoDriveLetter;
      return out;
    }
    out.drive = letter - 'A';
    text.remove_prefix(2);
    // "C:" leaves nothing behind its prefix, so emptiness is checked before the first character is
    // read.
    out.start = !text.empty() && IsSeparator(text.front()) ? PathStart::kDriveRoot : PathStart::kDriveCurrent;
  } else if (IsNetworkPath(text)) {
    out.start = PathStart::kNetwork;
  } else if (text.front() == '/') {
    out.start = PathStart::kLinuxRoot;
  } else if (text.front() == '\\') {
    out.start = PathStart::kCurrentDriveRoot;
  } else {
    out.start = PathStart::kWorkingDirectory;
  }
  while (!text.empty()) {
    std::size_t length = 0;
    while (length < text.size() && !IsSeparator(text[length])) ++length;
    // Repeated, leading and trailing separators yield empty pieces, which are no names.
    if (length > 0) out.names.push_back(text.substr(0, length));
    // The last name may have no separator behind it; the minimum keeps the cut within the text.
    text.remove_prefix(std::min(length + 1, text.size()));
  }
  return out;
}

bool NeedsWorkingDirectory(const DosText& text) {
  if (text.start == PathStart::kCurrentDriveRoot || text.start == PathStart::kDriveCurrent) return true;
  if (text.start != PathStart::kWorkingDirectory) return false;
  // Without dots, the drive decides just between "./SFNODE.DAT" and "SFNODE.DAT", which name the
  // same file.
  return std::any_of(text.names.begin(), text.names.end(),
                     [](std::string_view name) { return name == "." || name == ".."; });
}

std::size_t WriteFullPath(const LinuxPath& path, char* out, std::size_t size) {
  std::size_t length = 0;
  char last = '\0';
  const auto append = [&](std::string_view text) {
    // Copies as much as fits, while length goes on counting the full path. With size 0 nothing is
    // written, so out may then be null.
    if (length < size) text.copy(out + length, size - length);
    length += text.size();
    if (!text.empty()) last = text.back();
  };
  append(path.known);
  for (std::string_view name : path.names) {
    // An empty known part gets no slash, or a relative path would become absolute; a known "/" is
    // not doubled.
    if (length > 0 && last != '/') append("/");  // one "/" between the names, as AppendName puts it
    append(name);
  }
  if (length < size) out[length] = '\0';
  return length;
}

std::string FullPath(const LinuxPath& path) {
  std::string full(WriteFullPath(path, nullptr, 0), '\0');
  // The first call measured the text. The extra byte lets the closing NUL fall on the string's own
  // terminator.
  WriteFullPath(path, full.data(), full.size() + 1);
  return full;
}

FileError TranslateDosText(const DosText& text, const DriveView& view, LinuxPath* out) {
  switch (text.start) {
    case PathStart::kEmpty: return ENOENT;
    case PathStart::kNoDriveLetter: return Refusal::kNoSuchDrive;
    case PathStart::kDriveRoot:
    case PathStart::kDriveCurrent: {
      const std::string& root = view.roots[text.drive];
      if (root.empty()) return Refusal::kNoSuchDrive;
      const std::string& current = view.currentDirectories[text.drive];
      // A current directory outside the drive's root, or an empty one, is passed over and the text
      // starts at the root.
      const bool fromRoot = text.start == PathStart::kDriveRoot || !Holds(root, current);
      const std::string& base = fromRoot ? root : current;
      // Relative to the working directory only on its own drive, where a relative text means the same.
      const bool fromWorkingDirectory = !fromRoot && text.drive == view.workingDrive && current == view.workingDirectory;
      *out = SettleDotsOnDrive(fromWorkingDirectory ? "." : base, DepthBelow(root, base), text.names);
      return 0;
    }
    case PathStart::kCurrentDriveRoot:
      if (view.workingDrive == kNoDrive) {
        *out = KeepNamesAsWritten("/", text.names);
      } else {
        *out = SettleDotsOnDrive(view.roots[view.workingDrive], 0, text.names);
      }
      return 0;
    case PathStart::kLinuxRoot: *out = KeepNamesAsWritten("/", text.names); return 0;
    case PathStart::kNetwork: {
      // The server and the share are no directories to look for in any case.
      const std::size_t shareNames = std::min<std::size_t>(2, text.names.size());
      // Each name is added behind its own "/", so this first slash makes the result begin with
      // two: "//server/share".
      std::string share = "/";
      for (std::size_t i = 0; i < shareNames; ++i) share.append("/").append(text.names[i]);
      *out = KeepNamesAsWritten(std::move(share), {text.names.begin() + shareNames, text.names.end()});
      return 0;
    }
    case PathStart::kWorkingDirectory:
      if (view.workingDrive == kNoDrive) {
        *out = KeepNamesAsWritten(text.names.empty() ? "." : "", text.names);
      } else {
        const std::string& root = view.roots[view.workingDrive];
        // If the working directory is not below the root, depth is 0 and leading ".." names are
        // dropped.
        const std::size_t depth = Holds(root, view.workingDirectory) ? DepthBelow(root, view.workingDirectory) : 0;
        *out = SettleDotsOnDrive(".", depth, text.names);
      }
      return 0;
  }
  return ENOENT;
}

void AppendName(std::string* path, std::string_view name) {
  if (!path->empty() && path->back() != '/') *path += '/';
  *path += name;
}

bool Holds(std::string_view root, std::string_view path) {
  // An empty root stands for an unmapped letter and holds nothing, so callers can pass such
  // entries without a check.
  if (root.empty() || path.substr(0, root.size()) != root) return false;
  // The prefix must end at a name's border: "/srv/c" does not hold "/srv/cx". The root "/" ends in
  // that border itself.
  return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

int DriveHolding(const std::string* roots, int preferredDrive, std::string_view path) {
  if (preferredDrive != kNoDrive && Holds(roots[preferredDrive], path)) return preferredDrive;
  int deepest = kNoDrive;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    // Roots that hold the same path are prefixes of it, so the longer is the deeper. Of two equal
    // roots the lower letter stays.
    if (Holds(roots[drive], path) && (deepest == kNoDrive || roots[drive].size() > roots[deepest].size()))
      deepest = drive;
  }
  return deepest;
}

void OfferListedName(std::string_view wanted, std::string_view listed, NameChoice* choice) {
  if (choice->exact || !EqualIgnoringCase(listed, wanted)) return;
  const bool exact = listed == wanted;
  // The first match is taken without comparison, since no name sorts before the empty initial one.
  // After that the smaller replaces it: "TWIN" displaces "Twin", but "Twin" does not displace
  // "TWIN".
  if (exact || !choice->found || listed < choice->name) {
    choice->name = listed;
    choice->found = true;
    choice->exact = exact;
  }
}
