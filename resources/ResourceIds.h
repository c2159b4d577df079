#pragma once
// The ids of the program's resource tables in this folder (dialogs, controls, menus, strings,
// icons and bitmaps). Each table file registers its table when the program starts.

// Icons.
#define IDR_MAINFRAME 128

// The split dialog's extension of the save dialog (template 163).
#define IDD_SPLIT_FILE_DIALOG 163
#define IDC_REEL_NAME_LABEL 1086
#define IDC_REEL_NAME 1087

// Fix Aspect Ratio (dialog 200).
#define IDD_ASPECT_RATIO_SELECT 200
#define IDC_ASPECT_TEXT 1220
#define IDC_ASPECT_WIDE 1259
#define IDC_ASPECT_NARROW 1260

// The decoder selections (one dialog per stream kind) and the AVI compressor choice: a list,
// "Properties" beside it and a note below.
#define IDD_MPEG2_DECODER_SELECT 179
#define IDD_AVI_COMPRESSOR_SELECT 180
#define IDD_AVC_DECODER_SELECT 181
#define IDD_AC3_DECODER_SELECT 183
#define IDD_AAC_DECODER_SELECT 189
#define IDD_MPEG4_DECODER_SELECT 191
#define IDD_HEVC_DECODER_SELECT 233
#define IDC_CODEC_LIST 1213
#define IDC_CODEC_NOTE 1220
#define IDC_CODEC_PROPERTIES 1225

// The transport buttons: strips of four pictures (normal, pressed, hover, disabled) in the
// system's greys, icons for visual styles, and pictures with alpha.
#define IDB_BACKFRAME_STRIP 149
#define IDB_PREVSCENE_STRIP 150
#define IDB_FWDFRAME_STRIP 151
#define IDB_NEXTSCENE_STRIP 152
#define IDB_PAUSE_STRIP 153
#define IDB_PLAY_STRIP 154
#define IDB_STOP_STRIP 155
#define IDB_MUTE_STRIP 177
#define IDB_MARKIN_STRIP 241
#define IDB_MARKOUT_STRIP 242
#define IDI_PLAY 188
#define IDI_BACKFRAME 189
#define IDI_PREVSCENE 190
#define IDI_FWDFRAME 192
#define IDI_NEXTSCENE 193
#define IDI_PAUSE 194
#define IDI_STOP 196
#define IDI_SPEAKER 197
#define IDI_MUTED 198
#define IDI_MARKIN 239
#define IDI_MARKOUT 240
#define IDB_PLAY_PICTURE 214
#define IDB_FWDFRAME_PICTURE 216
#define IDB_BACKFRAME_PICTURE 217
#define IDB_STOP_PICTURE 218
#define IDB_PAUSE_PICTURE 219
#define IDB_PREVSCENE_PICTURE 220
#define IDB_NEXTSCENE_PICTURE 221
#define IDB_SPEAKER_PICTURE 222
#define IDB_MUTED_PICTURE 223
#define IDB_MARKIN_PICTURE 236
#define IDB_MARKOUT_PICTURE 237

// The font list's TrueType mark (15 pixels wide, green is transparent), for disabled and other
// entries.
#define IDB_FONT_TRUETYPE_DISABLED 185
#define IDB_FONT_TRUETYPE 186

// The program's title (the application's profile name) and the system menu's About item.
#define IDS_ABOUTBOX 101
#define IDS_APP_TITLE 57344
#define IDM_ABOUTBOX 0x0010

// About KOBU Pro (dialog 100).
#define IDD_ABOUTBOX 100
#define IDC_ABOUT_TEXT 1223

// The main window (dialog 102), its menu (129) and accelerators (159).
#define IDD_KOBU_DIALOG 102
#define IDR_MAINMENU 129
#define IDR_ACCELERATOR 159
#define IDC_VIDEO_WINDOW 1001
#define IDC_PANEL_WINDOW 1002
#define IDC_SEEK_SLIDER 1003
#define IDC_PLAY 1004
#define IDC_PAUSE 1005
#define IDC_STOP 1006
#define IDC_FWD_FRAME 1007
#define IDC_BACK_FRAME 1008
#define IDC_NEXT_SCENE 1009
#define IDC_PREV_SCENE 1010
#define IDC_MUTE 1011
#define IDC_MARK_IN 1012
#define IDC_MARK_OUT 1013
#define IDC_VOLUME 1207

// Commands of the main menu.
#define ID_FILE_OPEN 0xE101
#define ID_FILE_CLOSE 0xE102
#define ID_FILE_EXIT 32773
#define ID_HELP_ABOUT 32774
#define ID_TOOLS_OPTIONS 32775
#define ID_TOOLS_BURNIN_METADATA 32778
#define ID_FILE_OPEN_KEY 32779
#define ID_TOOLS_EXPORT_METADATA 32781
#define ID_TOOLS_SPLIT_DVAVI 32783
#define ID_TOOLS_MODIFY_DV_METADATA 32786
#define ID_TOOLS_CONVERT_TYPE1 32792
#define ID_TOOLS_CONVERT_TYPE2 32793
#define ID_TOOLS_CONVERT_RAWDV 32794
#define ID_PLAY_PLAYPAUSE 32797
#define ID_PLAY_STOP 32798
#define ID_PLAY_FWD_FRAME 32799
#define ID_PLAY_BACK_FRAME 32800
#define ID_PLAY_FWD_SECOND 32801
#define ID_PLAY_BACK_SECOND 32802
#define ID_PLAY_FWD_MINUTE 32803
#define ID_PLAY_BACK_MINUTE 32804
#define ID_TOOLS_EXTRACT_AUDIO 32807
#define ID_PLAY_NEXT_SCENE 32808
#define ID_PLAY_PREV_SCENE 32809
#define ID_FILE_BATCH 32812
#define ID_DIRECT_BURNIN_METADATA 32816
#define ID_DIRECT_MODIFY_DV_METADATA 32817
#define ID_FILE_PROPERTIES 32818
#define ID_HELP_ONLINE 32821
#define ID_FILE_CAPTURE_DV 32822
#define ID_TOOLS_EXPORT_SUBTITLES 32825
#define ID_FILE_DISPLAY_MAP 32828
#define ID_TOOLS_EXPORT_GPS 32829
#define ID_TOOLS_FIX_ASPECT 32830
#define ID_TOOLS_BURNIN_TIMESTAMP 32831
#define ID_DIRECT_BURNIN_TIMESTAMP 32834
#define ID_FILE_BROWSER_MAP 32835
#define ID_FILE_SAVE_IMAGE_TIMESTAMP 32836
#define ID_FILE_SAVE_IMAGE_METADATA 32837
#define ID_FILE_SAVE_IMAGE_ONLY 32838
#define ID_FILE_COPY_IMAGE_TIMESTAMP 32840
#define ID_FILE_COPY_IMAGE_METADATA 32841
#define ID_FILE_COPY_IMAGE_ONLY 32842
#define ID_PLAY_MARK_IN 32845
#define ID_PLAY_MARK_OUT 32846
#define ID_PLAY_CLEAR_MARKS 32848
#define ID_TOOLS_BURNIN_NEW_TIMESTAMP 32850
#define ID_DIRECT_BURNIN_NEW_TIMESTAMP 32853
#define ID_TOOLS_ENGINEERING 32855
// Positions of the popups the menus change as a whole.
#define MENUPOS_FILE 0
#define MENUPOS_PLAY 1
#define MENUPOS_TOOLS 2
#define MENUPOS_FILE_SAVE_IMAGE 3
#define MENUPOS_FILE_COPY_IMAGE 4
#define MENUPOS_TOOLS_CONVERT_DV 11
#define MENUPOS_TOOLS_DIRECT 15
