// Dialog 167, a page of the File > Properties sheet: one report list of properties and values.

#include "resources/FilePropertiesIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Registers the template of a property sheet page. The child, disabled and caption styles are the
// usual ones for such a page, where the caption serves as the default tab text. The list fills the
// page with a margin of 7 and keeps its selected row marked when the focus moves elsewhere.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_FILE_PROPERTIES_PAGE,
                                 "General",
                                 0,
                                 0,
                                 247,
                                 269,
                                 DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_FILE_PROPERTIES_LIST, "SysListView32", "", 7, 7, 233, 255,
                                      LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                 }});
