#pragma once
// Filled in by the CString work of the platform layer.
#include "win32/WinError.h"
