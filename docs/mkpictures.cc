// Draws the tools' screens as SVG pictures: each scene run on a pseudo-terminal and read back through libvterm.
//
// Usage: mkpictures BIN_DIR SAMPLE_BOARD PICTURE_DIR            writes the pictures
//        mkpictures --check BIN_DIR SAMPLE_BOARD PICTURE_DIR    fails where one differs
// The real binaries run on a copy of the sample board; every cell is drawn on a grid in the CGA
// palette, the terminal's own colours as light grey on black. The text is the same for the same
// screen, so a picture that no longer matches what the binaries draw shows as a difference.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/ptyscreen.h"

namespace {

// file, what it shows, tool, words, whether SFPATH leads to no board
struct Scene {
  const char* file;
  const char* title;
  const char* tool;
  std::vector<std::string> words;
  bool missingBoard;
};
const Scene kScenes[] = {
    {"usage.svg", "SWCOLR without a word: the usage screen", "SWCOLR", {}, false},
    {"status-on.svg", "SWCOLR ON: the status report", "SWCOLR", {"ON"}, false},
    {"status-off.svg", "SWCOLR OFF: the status report", "SWCOLR", {"OFF"}, false},
    {"lowspeed.svg", "SWLOWSPD 9600: the status report", "SWLOWSPD", {"9600"}, false},
    {"lowspeed-usage.svg", "SWLOWSPD without a word: the usage screen", "SWLOWSPD", {}, false},
    {"missing-file.svg", "SWCOLR ON without SFNODE.DAT: the missing-file screen", "SWCOLR", {"ON"}, true},
    {"show.svg", "SWSHOW: every setting of the sample board", "SWSHOW", {}, false},
};

constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

constexpr const char* kCgaPalette[16] = {"#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA",
                                         "#AA5500", "#AAAAAA", "#555555", "#5555FF", "#55FF55", "#55FFFF",
                                         "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF"};

// A box-drawing glyph as filled rectangles in the cell (x0, y0, x1, y1 of a 10 by 20 cell), so
// that lines join from cell to cell whatever font the viewer has; other glyphs are text.
struct Bar {
  int x0, y0, x1, y1;
};
struct DrawnGlyph {
  const char* text;
  std::vector<Bar> bars;
};
const DrawnGlyph kDrawnGlyphs[] = {
    {"─", {{0, 9, 10, 11}}},
    {"│", {{4, 0, 6, 20}}},
    {"└", {{4, 0, 6, 11}, {4, 9, 10, 11}}},
    {"┬", {{0, 9, 10, 11}, {4, 9, 6, 20}}},
    {"═", {{0, 6, 10, 8}, {0, 12, 10, 14}}},
    {"║", {{2, 0, 4, 20}, {6, 0, 8, 20}}},
    {"╔", {{2, 6, 10, 8}, {2, 6, 4, 20}, {6, 12, 10, 14}, {6, 12, 8, 20}}},
    {"╗", {{0, 6, 8, 8}, {6, 6, 8, 20}, {0, 12, 4, 14}, {2, 12, 4, 20}}},
    {"╚", {{2, 0, 4, 14}, {2, 12, 10, 14}, {6, 0, 8, 8}, {6, 6, 10, 8}}},
    {"╝", {{6, 0, 8, 14}, {0, 12, 8, 14}, {2, 0, 4, 8}, {0, 6, 4, 8}}},
    {"■", {{2, 7, 8, 13}}},
};

const DrawnGlyph* DrawnGlyphOf(const std::string& text) {
  for (const DrawnGlyph& glyph : kDrawnGlyphs)
    if (text == glyph.text) return &glyph;
  return nullptr;
}

int Colour(int index, int fallback) { return index >= 0 && index < 16 ? index : fallback; }

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

std::string Svg(const ptyscreen::PtyRun& run, const char* title) {
  const int width = run.columns * kCellWidth;
  const int height = run.rows * kCellHeight;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                    std::to_string(height) + "\">\n<title>" + Escaped(title) + "</title>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(kCgaPalette[kBlack]) + "\"/>\n";
  svg += "<g font-family=\"DejaVu Sans Mono, Consolas, Menlo, monospace\" font-size=\"16\">\n";
  for (int row = 1; row <= run.rows; ++row) {
    const int top = (row - 1) * kCellHeight;
    // Backgrounds first, one rectangle for each run of cells in the same colour.
    for (int column = 1; column <= run.columns;) {
      const auto& cell = ptyscreen::CellAt(run, column, row);
      const int background = Colour(cell.reverse ? cell.foreground : cell.background, cell.reverse ? kLightGrey : kBlack);
      int end = column + 1;
      while (end <= run.columns) {
        const auto& next = ptyscreen::CellAt(run, end, row);
        if (Colour(next.reverse ? next.foreground : next.background, next.reverse ? kLightGrey : kBlack) != background)
          break;
        ++end;
      }
      if (background != kBlack)
        svg += "<rect x=\"" + std::to_string((column - 1) * kCellWidth) + "\" y=\"" + std::to_string(top) +
               "\" width=\"" + std::to_string((end - column) * kCellWidth) + "\" height=\"" +
               std::to_string(kCellHeight) + "\" fill=\"" + kCgaPalette[background] + "\"/>\n";
      column = end;
    }
    // Then the glyphs: box lines as rectangles, the rest as text placed cell by cell.
    for (int column = 1; column <= run.columns; ++column) {
      const auto& cell = ptyscreen::CellAt(run, column, row);
      if (cell.text.empty() || cell.text == " ") continue;
      const int foreground =
          Colour(cell.reverse ? cell.background : cell.foreground, cell.reverse ? kBlack : kLightGrey);
      const int left = (column - 1) * kCellWidth;
      if (const DrawnGlyph* glyph = DrawnGlyphOf(cell.text)) {
        svg += "<path fill=\"" + std::string(kCgaPalette[foreground]) + "\" d=\"";
        for (const Bar& bar : glyph->bars)
          svg += "M" + std::to_string(left + bar.x0) + " " + std::to_string(top + bar.y0) + "H" +
                 std::to_string(left + bar.x1) + "V" + std::to_string(top + bar.y1) + "H" +
                 std::to_string(left + bar.x0) + "Z";
        svg += "\"/>\n";
      } else if (cell.text == "▲") {
        svg += "<path fill=\"" + std::string(kCgaPalette[foreground]) + "\" d=\"M" + std::to_string(left + 1) +
               " " + std::to_string(top + 15) + "L" + std::to_string(left + 5) + " " + std::to_string(top + 5) +
               "L" + std::to_string(left + 9) + " " + std::to_string(top + 15) + "Z\"/>\n";
      } else {
        svg += "<text x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top + 15) + "\" fill=\"" +
               kCgaPalette[foreground] + "\">" + Escaped(cell.text) + "</text>\n";
      }
    }
  }
  return svg + "</g>\n</svg>\n";
}

std::string Picture(const Scene& scene, const std::string& binDir, const std::string& sampleBoard) {
  char pattern[] = "/tmp/swtools-pictures-XXXXXX";
  const std::string scratch = mkdtemp(pattern);
  std::filesystem::copy(sampleBoard, scratch + "/board", std::filesystem::copy_options::recursive);

  ptyscreen::PtyOptions options;
  options.program = binDir + "/" + scene.tool;
  options.argv.push_back(scene.tool);
  options.argv.insert(options.argv.end(), scene.words.begin(), scene.words.end());
  // Without a board the node directory is /proc, where no file can be made: the line below the
  // screen then names /proc/SFNODE.DAT on every machine, and no scratch path.
  options.environment = ptyscreen::EnvironmentWithPath(
      {"TERM=xterm-256color", "LANG=C.UTF-8", "SFPATH=" + (scene.missingBoard ? std::string("/proc") : scratch + "/board/NODE1")});
  options.workingDirectory = scratch;
  const ptyscreen::PtyRun run = ptyscreen::RunOnPty(options);
  std::filesystem::remove_all(scratch);
  if (!run.started || !run.exited) {
    std::fprintf(stderr, "mkpictures: %s did not run to its end: %s\n", scene.tool, run.startError.c_str());
    return "";
  }
  return Svg(run, scene.title);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 5 && std::string(argv[1]) == "--check";
  if (argc != 4 && !check) {
    std::fprintf(stderr, "usage: mkpictures [--check] BIN_DIR SAMPLE_BOARD PICTURE_DIR\n");
    return 2;
  }
  const std::string binDir = argv[check ? 2 : 1];
  const std::string sampleBoard = argv[check ? 3 : 2];
  const std::string pictureDir = argv[check ? 4 : 3];
  int failures = 0;
  for (const Scene& scene : kScenes) {
    const std::string svg = Picture(scene, binDir, sampleBoard);
    const std::string path = pictureDir + "/" + scene.file;
    if (svg.empty()) {
      ++failures;
    } else if (check) {
      if (ReadWholeFile(path) != svg) {
        std::fprintf(stderr, "mkpictures: %s no longer shows what %s draws\n", path.c_str(), scene.tool);
        ++failures;
      }
    } else if (!(std::ofstream(path, std::ios::binary) << svg)) {
      std::fprintf(stderr, "mkpictures: cannot write %s\n", path.c_str());
      ++failures;
    }
  }
  if (check && failures > 0) std::fprintf(stderr, "mkpictures: scripts/pictures draws them anew\n");
  return failures > 0 ? 1 : 0;
}
