// SWSHOW: shows every setting of a node, or the one it is named, without changing anything.
#include "platform/process.h"
#include "tools/show/show.h"

int main(int argc, char** argv) {
  ProcessStart(argc, argv);
  RunShowTool();
}
