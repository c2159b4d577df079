// Template 163: what the split dialog adds below the save dialog's own controls, the reel name.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Describes a borderless child panel with one labelled edit box and registers it as a dialog
// template at program start. DS_CONTROL lets Tab move between the panel and its parent dialog. The
// edit row must directly follow the label, because the label's Alt+R shortcut focuses the next
// control.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_SPLIT_FILE_DIALOG,
                                 "",
                                 0,
                                 0,
                                 300,
                                 22,
                                 DS_SETFONT | DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_CLIPSIBLINGS,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_REEL_NAME_LABEL, "Static", "&Reel name:", 7, 6, 50, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_REEL_NAME, "Edit", "", 60, 4, 140, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                 }});
