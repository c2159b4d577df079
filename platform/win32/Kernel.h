#pragma once
// Filled in by the Kernel work of the platform layer.
#include "win32/WinError.h"
