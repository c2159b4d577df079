#pragma once
// Control and template ids of the options page "Export Metadata".

#define IDD_OPT_EXPORT 185
#define IDC_EXPORT_ALL_FRAMES 1236
#define IDC_EXPORT_AT_CHANGE 1237
#define IDC_EXPORT_AT_SCENE 1238
#define IDC_EXPORT_HEADER 1243
