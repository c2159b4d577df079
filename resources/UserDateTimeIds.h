#pragma once
// Control and template ids of the new time stamp dialog.

#define IDD_USER_DATE_TIME 249
#define IDC_UDT_TIME 1306
#define IDC_UDT_DATE 1308
#define IDC_UDT_TIME_FORMAT 1309
#define IDC_UDT_DATE_FORMAT 1310
#define IDC_UDT_CORRESPONDS 1311
#define IDC_UDT_FROM_MARK_IN 1065
#define IDC_UDT_FROM_START 1312
#define IDC_UDT_DESCRIPTION 1233
