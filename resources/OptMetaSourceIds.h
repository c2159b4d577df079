/*
 * Numbers the page's own controls and brings in the shared date and time amount ids.
 */
#pragma once
// Control and template ids of the "Metadata Sources" options page.

#include "resources/OptDateAmountIds.h"

#define IDD_OPT_META_SOURCE 201
#define IDC_MSRC_EXPLANATION 1233
#define IDC_MSRC_DVAVI_LABEL 1262
#define IDC_MSRC_DVAVI 1263
#define IDC_MSRC_HDV_LABEL 1264
#define IDC_MSRC_HDV 1265
#define IDC_MSRC_MTS_LABEL 1266
#define IDC_MSRC_MTS 1267
#define IDC_MSRC_M2PS_LABEL 1268
#define IDC_MSRC_M2PS 1269
#define IDC_MSRC_MP4_LABEL 1270
#define IDC_MSRC_MP4 1271
#define IDC_MSRC_DVMOV_LABEL 1272
#define IDC_MSRC_DVMOV 1273
// The export page uses 1243 too; control ids need to be unique only within one dialog.
#define IDC_MSRC_ADJUST 1243
