#pragma once
// Control and template ids of the options page "Add-ons::Display Map".

#define IDD_OPT_ADDONS_DISPLAY_MAP 232
#define IDC_DISPLAY_MAP_SET_TOKEN 1168
#define IDC_DISPLAY_MAP_CLEAR_TOKENS 1169
#define IDC_DISPLAY_MAP_COMMENT 1297
