// Dialog 182, the "Video Decoders" options page: one group per video stream kind with the chosen
// decoder's name and its Select button.

#include "resources/OptCodecsIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// clang-format off
KOBU_RESOURCE(KobuRegisterDialog,
    KobuDialogTemplate{IDD_OPT_CODECS, "Video Decoders", 0, 0, 300, 239, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8, {
        {IDC_CODECS_GROUP_1, "Button", "MPEG-2 Video Decoder", 7, 7, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_MPEG2_TEXT, "Static", "This video decoder is required to play and burn-in HDV and MPEG-2 Program Stream files, and some MP4/MOV files.", 15, 22, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_MPEG2_NAME, "Edit", "", 15, 40, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_MPEG2_SELECT, "Button", "Select", 235, 40, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_GROUP_2, "Button", "AVC/H.264 Video Decoder", 7, 65, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_AVC_TEXT, "Static", "This video decoder is required to play and burn-in AVCHD files and some MP4/MOV files.", 15, 80, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_AVC_NAME, "Edit", "", 15, 98, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_AVC_SELECT, "Button", "Select", 235, 98, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_GROUP_3, "Button", "HEVC/H.265 Video Decoder", 7, 123, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_HEVC_TEXT, "Static", "This video decoder is required to play and burn-in some MP4/MOV files.", 15, 138, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_HEVC_NAME, "Edit", "", 15, 156, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_HEVC_SELECT, "Button", "Select", 235, 156, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_GROUP_4, "Button", "MPEG-4 Part 2 Video Decoder", 7, 181, 286, 53, BS_GROUPBOX | WS_VISIBLE},
        {IDC_CODECS_MPEG4_TEXT, "Static", "This video decoder is required to play and burn-in some MP4/MOV files.", 15, 196, 270, 16, SS_LEFT | WS_VISIBLE},
        {IDC_CODECS_MPEG4_NAME, "Edit", "", 15, 214, 212, 14, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODECS_MPEG4_SELECT, "Button", "Select", 235, 214, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    }});
// clang-format on
