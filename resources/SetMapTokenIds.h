#pragma once
// Control and template ids of the map access token dialog.

#define IDD_SET_MAP_TOKEN 228
#define IDC_MAP_TOKEN_EDIT 1167
#define IDC_MAP_TOKEN_COMMENT 1295
#define IDC_MAP_TOKEN_PASTE 3
