#pragma once
// The library's own resources: the property page's dialog 104 and its title, string 101.

#include "win32/WinTypes.h"

constexpr int IDD_VFW_PROPERTIES = 104;
constexpr int IDS_VFW_TITLE = 101;
constexpr int IDC_VFW_ABOUT = 1001;
constexpr int IDC_VFW_COMPRESSOR = 1002;
constexpr int IDC_VFW_CONFIGURE = 1003;

// The module handle under which they are found (registered on the first call).
HINSTANCE CodecBridgeResources();
