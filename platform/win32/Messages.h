#pragma once
// Filled in by the Messages work of the platform layer.
#include "win32/WinError.h"
