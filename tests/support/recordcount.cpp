#include "recordcount.h"

#include "nodestore.h"

namespace {

long g_live = 0;

void Count(long change) { g_live += change; }

// Before main, so no record of any test goes uncounted.
[[maybe_unused]] const bool g_installed = (RectCountHook = &Count, true);

}  // namespace

long LiveRecords() { return g_live; }
