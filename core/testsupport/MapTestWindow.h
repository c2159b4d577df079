#pragma once
// A stand-in for the map window in the panel filters' tests: a message-only window of the test
// thread, and the GPS fixes posted to it.

#include "core/graph/GpsFixMessage.h"
#include "win32/WinTypes.h"

#include <vector>

namespace testsupport {

HWND MapTestWindow();
// Removes the fixes queued for the window and hands out copies (the records are deleted).
std::vector<GpsFixMessage> TakeGpsFixes(HWND window);

} // namespace testsupport
