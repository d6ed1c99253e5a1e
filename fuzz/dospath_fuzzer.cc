// Fuzz target: SWDRIVES, DOS texts as Linux paths, and the choice of a name in any case.
//
// Input: a byte choosing the working directory, then SWDRIVES, the DOS text and a listing of
// names (parted by "/"), the three parted by line feeds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dosfs/dospath.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

std::string_view TakeLine(std::string_view* rest) {
  const std::size_t end = rest->find('\n');
  const std::string_view line = rest->substr(0, end);
  rest->remove_prefix(end == std::string_view::npos ? rest->size() : end + 1);
  return line;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const std::size_t end = std::min(path.find('/'), path.size());
    if (end > 0) names.push_back(path.substr(0, end));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return names;
}

// A directory as realpath gives one, and one that a DOS text can name again: absolute, no empty,
// "." or ".." names, no "\" (a separator in DOS texts), and not "/" itself or "/:..." (which
// would read as a drive prefix).
bool UsableAsRoot(std::string_view directory) {
  if (directory.size() < 2 || directory[0] != '/' || directory.back() == '/' || directory[1] == ':') return false;
  if (directory.find("//") != std::string_view::npos || directory.find('\\') != std::string_view::npos) return false;
  for (std::string_view name : Components(directory))
    if (name == "." || name == "..") return false;
  return true;
}

// Walks a result from the directory it is relative to and fails where a ".." would climb above the
// root; returns the directory reached.
std::string WalkWithinRoot(std::string_view root, std::string_view from, std::string_view path) {
  std::vector<std::string_view> names = Components(path[0] == '/' ? std::string_view() : from);
  const std::size_t floor = Components(root).size();
  const std::vector<std::string_view> steps = Components(path);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const std::string_view name = steps[i];
    if (name == "." && i == 0 && path[0] == '.') continue;  // the working directory itself
    Check(name != ".");
    if (name == "..") {
      Check(names.size() > floor);
      names.pop_back();
    } else {
      names.push_back(name);
    }
  }
  std::string reached;
  for (std::string_view name : names) reached += "/" + std::string(name);
  return reached.empty() ? "/" : reached;
}

void CheckDriveMap(std::string_view value, const DriveMap& map) {
  std::string written;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    const std::string& directory = map.directory[drive];
    if (directory.empty()) continue;
    Check(directory[0] == '/' && directory.find(';') == std::string::npos);
    Check(value.find(directory) != std::string_view::npos);
    written += std::string(1, static_cast<char>('a' + drive)) + "=" + directory + ";";
  }
  // A value with a fault maps nothing; what a value maps, written again, has none.
  Check(map.fault.empty() || written.empty());
  const DriveMap again = ParseDriveMap(written);
  Check(again.fault.empty());
  for (int drive = 0; drive < kDriveCount; ++drive) Check(again.directory[drive] == map.directory[drive]);
}

void CheckNameChoice(std::string_view wanted, std::string_view listing) {
  const std::vector<std::string_view> names = Components(listing);
  NameChoice forward, backward;
  for (std::string_view name : names) OfferListedName(wanted, name, &forward);
  for (auto name = names.rbegin(); name != names.rend(); ++name) OfferListedName(wanted, *name, &backward);
  Check(forward.found == backward.found && forward.name == backward.name);
  // The rule written another way: exact if listed, else the smallest name equal once upper-cased.
  const auto upper = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
    return out;
  };
  std::string expected;
  bool found = false;
  for (std::string_view name : names) {
    if (upper(name) != upper(wanted)) continue;
    if (name == wanted) {
      expected = name;
      found = true;
      break;
    }
    if (!found || name < expected) expected = name;
    found = true;
  }
  Check(forward.found == found && (!found || forward.name == expected));
  Check(forward.exact == (found && expected == wanted));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  rest = rest.substr(0, rest.find('\0'));  // texts reach the layer as C strings
  const std::string_view drivesValue = TakeLine(&rest);
  const std::string_view text = TakeLine(&rest);

  const DriveMap map = ParseDriveMap(drivesValue);
  CheckDriveMap(drivesValue, map);
  CheckNameChoice(text, rest);

  // The drives: the mapped directories that could be canonical; each now in its root or in SF/NODE1.
  std::string roots[kDriveCount];
  std::string currents[kDriveCount];
  int firstDrive = kNoDrive;
  for (int drive = 0; drive < kDriveCount; ++drive) {
    if (!UsableAsRoot(map.directory[drive])) continue;
    roots[drive] = map.directory[drive];
    currents[drive] = roots[drive] + ((selector >> 2) & 1 ? "/SF/NODE1" : "");
    if (firstDrive == kNoDrive) firstDrive = drive;
  }
  // The working directory: outside every drive, on the first drive's own current directory, or
  // deep below its root.
  std::string working = "/home/sysop";
  if (firstDrive != kNoDrive && (selector & 3) == 1) working = currents[firstDrive];
  if (firstDrive != kNoDrive && (selector & 3) == 2) working = roots[firstDrive] + "/a/b/c";
  const int preferred = (selector >> 3) & 1 ? firstDrive : kNoDrive;
  const DriveView view{roots, currents, DriveHolding(roots, preferred, working), working};

  const DosText dosText = SplitDosText(text);
  LinuxPath path;
  if (TranslateDosText(dosText, view, &path) != 0) return 0;
  const std::string full = FullPath(path);
  Check(!full.empty());

  // On a drive no ".." climbs above its root, and none is left but those that climb first;
  // elsewhere the names go to Linux exactly as written.
  const bool rooted = dosText.start == PathStart::kDriveRoot || dosText.start == PathStart::kDriveCurrent;
  const int drive = rooted ? dosText.drive : view.workingDrive;
  if (dosText.start == PathStart::kLinuxRoot || drive == kNoDrive) {
    Check(std::equal(path.names.begin(), path.names.end(), dosText.names.begin(), dosText.names.end()));
  } else {
    Check(Holds(roots[drive], WalkWithinRoot(roots[drive], working, full)));
    for (std::string_view name : path.names) Check(name != "." && name != "..");
  }

  // The result names itself: translated again, from the same place, it stays as it is. A Linux
  // path whose first name begins with a colon ("/:x", which "//:x" names) is the exception: as a
  // text it reads as a drive prefix.
  if (full.size() >= 2 && full[1] == ':') return 0;
  LinuxPath again;
  Check(TranslateDosText(SplitDosText(full), view, &again) == 0);
  Check(FullPath(again) == full);
  return 0;
}
