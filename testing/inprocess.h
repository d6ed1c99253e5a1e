// Support for the in-process tests: a fresh run's state, the process end caught, rows of the screen model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/console/render.h"

namespace inprocess {

// Keeps the test's own rights for every later run (a run as root gives them away), and puts back
// everything a tool's run leaves behind, as a fresh process has it: no exit hook, no
// arguments; the host files closed, their records zero, the node directory not entered, no
// drives (SWDRIVES unset); a silent tone generator that records what it is asked;
// the console an 80x25 screen whose mirror output is kept in memory. Every in-process fixture
// calls it before a test.
void FreshRun(GlyphEncoding encoding = GlyphEncoding::kUtf8, ColourMode colours = ColourMode::kSixteen);

// What the silent tone generator was asked since the fresh run: the tones started, in hertz, with
// 0 for each stop; and the waits in milliseconds.
const std::vector<unsigned>& TonesPlayed();
const std::vector<unsigned>& ToneWaits();

// Runs a step that may end the process; returns the exit code it ended with, or -1 where the
// step returned. The process end throws meanwhile, so the test goes on.
int ExitCodeOf(const std::function<void()>& step);

// Starts the process as a tool started with this command line (one argument holding it all).
void StartProcessWithCommandLine(const std::string& commandLine);

// The glyph bytes of a row of the screen model, columns from to to.
std::string ScreenRowText(int row, int from = 1, int to = 80);

}  // namespace inprocess
