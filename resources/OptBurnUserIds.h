#pragma once
// Control ids of the "Burn-in::Positioning" options page.

#define IDD_OPT_BURN_USER 184

#define IDC_BURNPOS_COMMENT 1233
#define IDC_BURNPOS_HEAD_X_LEFT 1226
#define IDC_BURNPOS_HEAD_Y_LEFT 1227
#define IDC_BURNPOS_HEAD_X_RIGHT 1228
#define IDC_BURNPOS_HEAD_Y_RIGHT 1229
#define IDC_BURNPOS_ORIENTATION_LABEL 1035
#define IDC_BURNPOS_ORIENTATION 1294

#ifdef __cplusplus
// One row of the page: an item (its bit in the item mask, or -1 for the custom text and -2 for
// the logo), its label and the X and Y edits with their up-downs.
struct BurnPositionRow {
    int bit;
    unsigned label;
    const char* text;
    unsigned xEdit, xSpin, yEdit, ySpin;
};

inline constexpr int kBurnPositionCustomText = -1;
inline constexpr int kBurnPositionLogo = -2;

// In the page's order: the left column, then the right one.
inline constexpr BurnPositionRow kBurnPositionRows[] = {
    {0, 1194, "Timecode", 1066, 1088, 1068, 1089},
    {1, 1195, "User bits", 1067, 1090, 1069, 1091},
    {2, 1196, "File progress", 1070, 1092, 1071, 1093},
    {3, 1197, "Frame type", 1072, 1094, 1073, 1095},
    {4, 1198, "Rec time", 1074, 1096, 1075, 1097},
    {5, 1030, "Rec date", 1130, 1131, 1132, 1133},
    {6, 1200, "Shutter speed", 1076, 1098, 1077, 1099},
    {7, 1201, "Iris", 1078, 1100, 1079, 1101},
    {8, 1202, "Stabilizer", 1080, 1102, 1081, 1103},
    {9, 1203, "Gain", 1082, 1104, 1083, 1105},
    {10, 1204, "Exposure mode", 1106, 1107, 1108, 1109},
    {12, 1205, "White balance", 1110, 1111, 1112, 1113},
    {13, 1206, "Focus mode", 1114, 1115, 1116, 1117},
    {14, 1207, "Focus distance", 1118, 1119, 1120, 1121},
    {15, 1208, "Audio", 1122, 1123, 1124, 1125},
    {19, 1031, "Latitude", 1134, 1135, 1136, 1137},
    {20, 1209, "Longitude", 1084, 1138, 1085, 1139},
    {21, 1210, "Altitude", 1086, 1140, 1087, 1141},
    {22, 1211, "Speed", 1142, 1143, 1144, 1145},
    {23, 1212, "Track", 1146, 1147, 1148, 1149},
    {kBurnPositionCustomText, 1033, "Custom text", 1150, 1151, 1152, 1153},
    {kBurnPositionLogo, 1034, "Logo image", 1154, 1155, 1156, 1157},
};
#endif
