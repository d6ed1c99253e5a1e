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

// What the run's speaker was given: each tone's pitch (0 for a stop) and each wait.
struct RecordedTones {
  std::vector<unsigned> played;
  std::vector<unsigned> waits;
};
RecordedTones recordedTones;
constexpr ToneOps kRecordingTones{[](unsigned hertz) { recordedTones.played.push_back(hertz); },
                                  [] { recordedTones.played.push_back(0); },
                                  [](unsigned milliseconds) { recordedTones.waits.push_back(milliseconds); }};

}  // namespace

void FreshRun(GlyphEncoding encoding, ColourMode colours) {
  KeepRightsForTests();  // a run as root would otherwise give them away for the rest of the tests
  StartProcessWithCommandLine("");
  ResetHostFiles();
  DosResetDrives();
  testkit::SetEnvironment("SWDRIVES", nullptr);
  recordedTones = {};
  SetToneOps(&kRecordingTones);
  StartConsoleForTest(80, 25, encoding, colours);
}

const std::vector<unsigned>& TonesPlayed() { return recordedTones.played; }
const std::vector<unsigned>& ToneWaits() { return recordedTones.waits; }

int ExitCodeOf(const std::function<void()>& step) {
  // The real end comes back however the step leaves, so that no later test's end is caught.
  struct RealEndBack {
    ~RealEndBack() { SetProcessExitHook(nullptr); }
  } realEndBack;
  SetProcessExitHook(ThrowOnExit);
  int exitCode = -1;
  try {
    step();
  } catch (const ProcessEnded& ended) {
    exitCode = ended.exitCode;
  }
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
