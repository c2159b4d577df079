// Dialog 190, the "Audio Decoders" options page: the AC-3 and AAC decoders with their Select buttons.

#include "resources/OptCodecsIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// clang-format off
KOBU_RESOURCE(KobuRegisterDialog,
    KobuDialogTemplate{IDD_OPT_CODECS_AUDIO, "Audio Decoders", 0, 0, 300, 123, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8, {
        {IDC_CODECS_GROUP_1, "Button", "AC-3 Audio Decoder", 7, 7, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_AC3_TEXT, "Static", "This audio decoder is required to play most AVCHD and MPEG-2 Program Stream files.", 15, 22, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_AC3_NAME, "Edit", "", 15, 40, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_AC3_SELECT, "Button", "Select", 235, 40, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_GROUP_2, "Button", "AAC Audio Decoder", 7, 65, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_AAC_TEXT, "Static", "This audio decoder is required to play some MP4/MOV files.", 15, 80, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_AAC_NAME, "Edit", "", 15, 98, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_AAC_SELECT, "Button", "Select", 235, 98, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    }});
// clang-format on
