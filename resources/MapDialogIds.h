#pragma once
// Template and control ids of the map window.

#define IDD_MAP_DIALOG 226
#define IDC_MAP_UNUSED 1284
#define IDC_MAP_RESET 1285
#define IDC_MAP_HOST 1286
#define IDC_MAP_PRINT 1287
#define IDC_MAP_FOLLOW 1288
#define IDC_MAP_OVERVIEW 1289
#define IDC_MAP_GET_TRACK 1290
#define IDC_MAP_BROWSER 1291
#define IDC_MAP_CLOSE 1160
