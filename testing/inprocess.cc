// Support for the in-process tests.
#include "testing/inprocess.h"

#include <stdlib.h>

#include "lib/console/console_testhooks.h"
#include "lib/dosfs/drives_testhooks.h"
#include "lib/hostfiles/hostfiles_testhooks.h"
#include "platform/process.h"
#include "platform/process_testhooks.h"
#include "platform/rights_testhooks.h"
#include "platform/speaker_testhooks.h"
#include "testing/testkit.h"

namespace inprocess {
namespace {

// Lets tests run a tool's code inside the test process, with its exit turned into an exception and
// its sound recorded instead of played. FreshRun resets the shared state and installs the
// recording tone operations; ExitCodeOf then runs a step with the throwing exit hook in place. The
// recordings are globals that last until the next FreshRun.
struct ProcessEnded {
  int exitCode;
};
[[noreturn]] void ThrowOnExit(int exitCode) { throw ProcessEnded{exitCode}; }

std::vector<unsigned> tonesPlayed;
std::vector<unsigned> toneWaits;
// The lambdas capture nothing and write to the globals above. A stop is stored as 0 among the
// tones, so their order is kept.
constexpr ToneOps kRecordingTones{[](unsigned hertz) { tonesPlayed.push_back(hertz); },
                                  [] { tonesPlayed.push_back(0); },
                                  [](unsigned milliseconds) { toneWaits.push_back(milliseconds); }};

}  // namespace

void FreshRun(GlyphEncoding encoding, ColourMode colours) {
  KeepRightsForTests();  // a run as root would otherwise give them away for the rest of the tests
  SetProcessExitHook(nullptr);
  StartProcessWithCommandLine("");
  ResetHostFiles();
  DosResetDrives();
  testkit::SetEnvironment("SWDRIVES", nullptr);
  tonesPlayed.clear();
  toneWaits.clear();
  SetToneOps(&kRecordingTones);
  StartConsoleForTest(80, 25, encoding, colours);
}

const std::vector<unsigned>& TonesPlayed() { return tonesPlayed; }
const std::vector<unsigned>& ToneWaits() { return toneWaits; }

int ExitCodeOf(const std::function<void()>& step) {
  SetProcessExitHook(ThrowOnExit);
  // Stays -1 when the step returns normally, which tells that apart from an exit with code 0.
  int exitCode = -1;
  try {
    step();
  } catch (const ProcessEnded& ended) {
    exitCode = ended.exitCode;
  }
  SetProcessExitHook(nullptr);
  return exitCode;
}

void StartProcessWithCommandLine(const std::string& commandLine) {
  std::string programName = "TOOL";
  std::string line = commandLine;
  char* argv[] = {programName.data(), line.data(), nullptr};
  // An empty command line counts as no argument at all, so argc is 1 even though argv[1] points to
  // an empty string.
  ProcessStart(commandLine.empty() ? 1 : 2, argv);
}

std::string ScreenRowText(int row, int from, int to) {
  std::string text;
  // Columns count from 1 and both ends are included.
  for (int column = from; column <= to; ++column) text += static_cast<char>(ScreenCell(column, row).glyph);
  return text;
}

}  // namespace inprocess
