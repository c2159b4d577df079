// Dialog 165, Batch Processing: operation and output folder at the top, the file list with its
// buttons, the output log, the two progress bars with the remaining time, and START, Abort, Help
// and Close down the right side. The hidden marker's height is the window's least height.

#include "resources/BatchDialogIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Registers a resizable window laid out in two columns, in dialog units. The list, log and bars
// run from 7 to 237, and the buttons from 242 to 292, which leaves a margin of 7 in the width of
// 299. The size marker lacks WS_VISIBLE, so it takes part in measuring without being seen. Tab
// order follows the order of the items, so moving an entry changes keyboard navigation even if its
// rectangle stays the same. The folder and log boxes are read-only, so the user can select and
// copy their text but not type in it. No button is declared as the default.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_BATCH_DIALOG,
                                 "Batch Processing",
                                 0,
                                 0,
                                 299,
                                 318,
                                 DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_BATCH_SIZE_MARKER, "Static", "", 0, 0, 45, 287, SS_LEFT},
                                     {IDC_BATCH_OPERATION_LABEL, "Static", "Operation", 7, 9, 50, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_OPERATION, "ComboBox", "", 62, 7, 175, 14,
                                      CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_FOLDER_LABEL, "Static", "Output Folder", 7, 27, 52, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_FOLDER, "Edit", "", 62, 25, 175, 14,
                                      ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_BROWSE, "Button", "Browse", 242, 25, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_FILES_LABEL, "Static", "Files to be processed", 7, 46, 120, 8,
                                      SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_LIST, "SysListView32", "", 7, 56, 230, 110,
                                      LVS_REPORT | LVS_NOSORTHEADER | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_ADD, "Button", "Add", 242, 56, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_REMOVE, "Button", "Remove", 242, 74, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_CHECK_ALL, "Button", "Check All", 242, 92, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_UNCHECK_ALL, "Button", "Un-check All", 242, 110, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_LOG_CAPTION, "Static", "Output log", 7, 171, 160, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_LOG, "Edit", "", 7, 181, 230, 58,
                                      ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_BORDER | WS_VISIBLE},
                                     {IDC_BATCH_FILE_CAPTION, "Static", "File Progress", 7, 245, 160, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_FILE_BAR, "msctls_progress32", "", 7, 255, 230, 10, WS_BORDER | WS_VISIBLE},
                                     {IDC_BATCH_OVERALL_CAPTION, "Static", "Overall Progress", 7, 269, 160, 8,
                                      SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_OVERALL_BAR, "msctls_progress32", "", 7, 279, 230, 10, WS_BORDER | WS_VISIBLE},
                                     {IDC_BATCH_REMAINING, "Static", "", 7, 294, 230, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_BATCH_START, "Button", "START", 242, 181, 50, 20,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_ABORT, "Button", "Abort", 242, 205, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_HELP, "Button", "Help", 242, 277, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_BATCH_CLOSE, "Button", "Close", 242, 296, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
