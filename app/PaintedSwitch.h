#pragma once
// The switch of tests and benchmarks that run the program as a whole, the environment variable
// KOBU_TEST_AFTER_PAINT, acted on once the main window has painted for the first time: it writes
// "kobuplayer: main window painted" to standard error, then "close" closes the window at once,
// and "stdin" closes it when a line or the end of input arrives on standard input. Without the
// variable nothing happens.

#include "win32/WinTypes.h"

void OnMainWindowPainted(HWND mainWindow);
