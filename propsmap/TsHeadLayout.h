#pragma once
// The packet layout of a transport stream as the properties pages find it: from the first 48,128
// bytes of the file, read through the main window's handle.

#include "core/camera/TsPacketLayout.h"
#include "win32/WinTypes.h"

// False when the read fails or comes up short, or no layout fits.
bool ReadTsHeadLayout(HANDLE file, TsPacketLayout* layout);
