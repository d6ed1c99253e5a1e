// Support for the in-process tests: the process end caught, board files made and read back, rows of the screen model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace inprocess {

using Bytes = std::vector<uint8_t>;

// Runs a step that may end the process; returns the exit code it ended with, or -1 where the
// step returned. The process end throws meanwhile, so the test goes on.
int ExitCodeOf(const std::function<void()>& step);

// Starts the process as a tool started with this command line (one argument holding it all).
void StartProcessWithCommandLine(const std::string& commandLine);

// Bytes that are never 0 or 1, so that a stray switch value or a zeroed byte shows.
Bytes Pattern(std::size_t size, unsigned seed);
void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);

// The glyph bytes of a row of the screen model, columns from to to.
std::string ScreenRowText(int row, int from = 1, int to = 80);

// A new directory under /tmp, and its removal with everything in it.
std::string MakeScratchDirectory();
void RemoveScratchDirectory(const std::string& path);

}  // namespace inprocess
