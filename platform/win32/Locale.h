#pragma once
// Filled in by the Locale work of the platform layer.
#include "win32/WinError.h"
