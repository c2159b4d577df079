#pragma once
// The ids of the program's resource tables in this folder (dialogs, controls, menus, strings,
// icons and bitmaps). Each table file registers its table when the program starts.

// Icons.
#define IDR_MAINFRAME 128

// The split dialog's extension of the save dialog (template 163).
#define IDD_SPLIT_FILE_DIALOG 163
#define IDC_REEL_NAME_LABEL 1086
#define IDC_REEL_NAME 1087

// Fix Aspect Ratio (dialog 200).
#define IDD_ASPECT_RATIO_SELECT 200
#define IDC_ASPECT_TEXT 1220
#define IDC_ASPECT_WIDE 1259
#define IDC_ASPECT_NARROW 1260
