// Dialogs 179, 181, 183, 189, 191 and 233, the decoder selections, and dialog 180, the AVI
// compressor choice: the list with "Properties" beside it, two notes below, OK, Cancel (and Help).

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Registers seven dialogs that differ only in id, caption, the two notes and whether they have a
// Help button. CodecChoice holds their common layout, so a change there reaches all of them. The
// list, the Properties button and the second note have the same control ids in each dialog, so the
// dialog id is what tells them apart.
constexpr DWORD kDialogStyle = DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU;

// Builds one dialog from its texts. The help flag adds a third button and moves the other two left
// to make room for it. An ampersand in choose or note is taken as a prefix and has to be doubled
// to be seen.
KobuDialogTemplate CodecChoice(UINT id, const char* caption, const char* choose, const char* note, bool help)
{
    KobuDialogTemplate t{id, caption, 0, 0, 295, 122, kDialogStyle, 0, "MS Shell Dlg", 8, {}};
    // The height of 120 for the combo box covers its dropped-down list. The second note has 34
    // units, room for four lines of 8, and longer wrapped text would be cut off.
    t.items = {
        {IDC_CODEC_LIST, "ComboBox", "", 7, 17, 216, 120, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
        {IDC_CODEC_PROPERTIES, "Button", "Properties", 229, 17, 59, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {0xFFFF, "Static", choose, 7, 40, 281, 18, SS_LEFT | WS_VISIBLE},
        {IDC_CODEC_NOTE, "Static", note, 7, 62, 281, 34, SS_LEFT | WS_VISIBLE},
    };
    // Keeps the row of buttons against the right margin. With Help, OK, Cancel and Help start at
    // 130, 184 and 238; without it, OK and Cancel start at 184 and 238. Either way the last one
    // ends at 288, which is 7 short of the width of 295.
    const short okX = help ? 130 : 184;
    t.items.push_back({IDOK, "Button", "OK", okX, 101, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE});
    // The step of 54 is the button width of 50 plus a gap of 4.
    t.items.push_back({IDCANCEL, "Button", "Cancel", short(okX + 54), 101, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE});
    // Help is added last, so it also comes last in the tab order.
    if (help)
        t.items.push_back({IDHELP, "Button", "Help", 238, 101, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE});
    return t;
}

} // namespace

// The note limits this choice to the audio of some MP4/MOV files.
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_AAC_DECODER_SELECT, "Select AAC Audio Decoder",
                          "Select an AAC Decoder from the above list which is installed on this computer.",
                          "This will be used to decode the audio of some MP4/MOV files. Please note that these are "
                          "third-party codecs which may not be fully compatible with AAC audio.",
                          true));
// One AC-3 choice serves two file kinds, AVCHD and program streams, as the note tells the user.
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_AC3_DECODER_SELECT, "Select AC-3 Audio Decoder",
                          "Select an AC-3 Decoder from the above list which is installed on this computer.",
                          "This will be used to decode the audio of most AVCHD and MPEG-2 Program Stream files. "
                          "Please note that these are third-party codecs which may not be fully compatible with "
                          "AVCHD audio.",
                          true));
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_AVC_DECODER_SELECT, "Select AVC/H.264 Video Decoder",
                          "Select an AVC/H.264 Decoder from the above list that is installed on this computer.",
                          "This will be used to decode the video of AVCHD files and some MP4/MOV files. Please note "
                          "that these are third-party codecs which may not be fully compatible with all resolutions.",
                          true));
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_HEVC_DECODER_SELECT, "Select HEVC/H.265 Video Decoder",
                          "Select an HEVC/H.265 Decoder from the above list that is installed on this computer.",
                          "This will be used to decode the video of some MP4/MOV files. Please note that these are "
                          "third-party codecs which may not be fully compatible with all resolutions.",
                          true));
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_MPEG4_DECODER_SELECT, "Select MPEG-4 Part 2 Video Decoder",
                          "Select an MPEG-4 Decoder from the above list which is installed on this computer.",
                          "This will be used to decode the video of some MP4/MOV files. Please note that these are "
                          "third-party codecs which may not be fully compatible with MPEG-4 Part 2 video.",
                          true));
// The same decoder choice covers both HDV and program stream video.
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_MPEG2_DECODER_SELECT, "Select MPEG-2 Video Decoder",
                          "Select an MPEG-2 Decoder from the above list which is installed on this computer.",
                          "This will be used to decode the video of HDV and MPEG-2 Program Stream files. Please note "
                          "that these are third-party codecs which may not be fully compatible with all resolutions.",
                          true));
// This is the only one that concerns writing and not decoding, and the only one without Help, so
// OK and Cancel take the right-hand places. The doubled ampersand in the note appears as a single
// one on screen.
KOBU_RESOURCE(KobuRegisterDialog,
              CodecChoice(IDD_AVI_COMPRESSOR_SELECT, "Select AVI Video Compressor",
                          "Select an Output Compressor from the above list which is installed on this computer.",
                          "This compressor will be used to store video that is written to the output AVI file. Please "
                          "note that these are third-party compressors which may not be compatible with HDV && "
                          "AVCHD resolutions.",
                          false));
