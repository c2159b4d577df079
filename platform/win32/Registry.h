#pragma once
// Filled in by the Registry work of the platform layer.
#include "win32/WinError.h"
