// Dialog 186, the options page "Export Subtitles": the layout of exported subtitles.

#include "resources/OptSubtitleIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Describes an options page with one radio group of six subtitle layouts and registers it as a
// dialog template at program start. The style lacks WS_GROUP because the first button adds it; the
// other five join that group by following it.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
}

// The heading has the id 0xFFFF, the usual one for a static text that code does not address. A new
// layout belongs after the last row, 14 units further down (91 + 14 = 105), and without WS_GROUP.
// The doubled "&&" shows as one "&", since a single one would mark a shortcut key.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_SUBTITLE,
                                 "Export Subtitles",
                                 0,
                                 0,
                                 280,
                                 214,
                                 DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Static", "Export subtitles as ...", 7, 7, 266, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_SUBTITLE_ALL_METADATA, "Button", "All metadata (excludes Geotagging)", 15, 21, 200, 10,
                                      kRadio | WS_GROUP},
                                     {IDC_SUBTITLE_DATE_ABOVE_TIME, "Button", "Date above Time (2 lines)", 15, 35, 200, 10, kRadio},
                                     {IDC_SUBTITLE_TIME_ABOVE_DATE, "Button", "Time above Date (2 lines)", 15, 49, 200, 10, kRadio},
                                     {IDC_SUBTITLE_DATE_THEN_TIME, "Button", "Date then Time (1 line)", 15, 63, 200, 10, kRadio},
                                     {IDC_SUBTITLE_TIME_THEN_DATE, "Button", "Time then Date (1 line)", 15, 77, 200, 10, kRadio},
                                     {IDC_SUBTITLE_WITH_GEOTAGGING, "Button", "Date, Time && Geotagging", 15, 91, 200, 10, kRadio},
                                 }});
