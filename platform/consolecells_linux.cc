// Linux terminals take byte streams only: no cell console.
#include "platform/consolecells.h"

namespace {

constexpr CellConsoleOps kNoCellConsole{
    [] { return false; }, [](CellColours) {}, [](int, int, const char16_t*, int, CellColours) {}, [](CellColours) {},
    [](int, int) {}};

}  // namespace

const CellConsoleOps& SystemCellConsoleOps() { return kNoCellConsole; }
