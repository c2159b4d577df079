#pragma once
// Control and template ids of the options page "Add-ons".

#define IDD_OPT_ADDONS 230
#define IDC_ADDONS_COMMENT 1296
