// The renderer's test hooks: what the mirror has sent, kept in memory for in-process tests.
#pragma once

#include <string>

// Kept only when asked for.
void RenderKeepOutput(bool keep);
const std::string& RenderKeptOutput();
