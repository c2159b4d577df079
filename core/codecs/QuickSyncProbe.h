#pragma once
// Whether Intel QuickSync can be used here: the processor's vendor, and what the Media SDK
// dispatcher (libmfx) answers for a hardware implementation, else for the software one.

#include "win32/WinError.h"

#include <cstdint>

// S_OK when a session could be opened (status then says what followed); E_FAIL when neither a
// hardware nor a software implementation could be, with that failure in status.
HRESULT QueryQuickSyncSupport(bool* intelCpu, int32_t* apiMajor, int32_t* apiMinor, int32_t* status,
                              int32_t* implementation, bool* partialAcceleration);
