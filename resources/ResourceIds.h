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
