#pragma once
// The kernel, registry, locale and window-message names of the platform, in one include.

#include "win32/WinTypes.h"
#include "win32/WinError.h"
#include "win32/CString.h"
#include "win32/Kernel.h"
#include "win32/Registry.h"
#include "win32/Locale.h"
#include "win32/Messages.h"
