#pragma once
// Whether Intel QuickSync can be used on this computer: the Media SDK dispatcher is asked for a
// hardware session (else a software one) and for its implementation and API version.

#include "win32/WinError.h"

#include <cstdint>

// S_OK when a session could be opened (status says what followed), E_FAIL when neither a
// hardware nor a software implementation could be; implementation, major and minor are -1 until
// known. intelCpu tells the processor's maker apart on its own.
HRESULT QueryQuickSyncSupport(bool* intelCpu, int32_t* apiMajor, int32_t* apiMinor, int32_t* status,
                              int32_t* implementation, bool* partialAcceleration);
