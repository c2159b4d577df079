// Menu 129, the main window's menu bar. The Save Image and Copy Image popups are File items 3
// and 4, the Convert DV to and Direct File Processing popups Tools items 11 and 15: the window
// enables them by position.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"
#include "win32/Profile.h"

namespace {

// Describes the whole menu bar as one nested literal and registers it under IDR_MAINMENU through
// KobuRegisterMenu. An entry holds its text, command id, flags and child list: a command has an id
// and no children, while a popup has id 0, MF_POPUP and its own entries. The separator is the
// entry with null text. It shares id 0 with the popups, so the id alone does not tell the two
// apart. Because the separator is used by name inside the literal, it has to be declared above it.
const KobuMenuItem kSeparator{nullptr, 0, 0, {}};

} // namespace

// Separators take up a position too. File counts Open 0, Close 1, separator 2, which puts Save
// Image at 3 and Copy Image at 4; in Tools the separators at 3, 5, 9 and 14 help bring Convert DV
// to to 11 and Direct File Processing to 15. Adding, removing or moving an entry above one of
// these popups shifts it, and the window's positions must change with it. The text after a tab is
// a shortcut hint and binds no key. Direct File Processing reuses captions from Tools but has its
// own ID_DIRECT_ commands, so the two sets stay distinct.
KOBU_RESOURCE(KobuRegisterMenu,
              KobuMenuTemplate{
                  IDR_MAINMENU,
                  {
                      {"&File",
                       0,
                       MF_POPUP,
                       {
                           {"&Open...\tCtrl+O", ID_FILE_OPEN, 0, {}},
                           {"&Close", ID_FILE_CLOSE, 0, {}},
                           kSeparator,
                           {"Save &Image",
                            0,
                            MF_POPUP,
                            {
                                {"With &Time Stamp\tCtrl+S", ID_FILE_SAVE_IMAGE_TIMESTAMP, 0, {}},
                                {"With &Metadata\tCtrl+Shift+S", ID_FILE_SAVE_IMAGE_METADATA, 0, {}},
                                {"&Image Only", ID_FILE_SAVE_IMAGE_ONLY, 0, {}},
                            }},
                           {"Cop&y Image to Clipboard",
                            0,
                            MF_POPUP,
                            {
                                {"With &Time Stamp\tCtrl+C", ID_FILE_COPY_IMAGE_TIMESTAMP, 0, {}},
                                {"With &Metadata\tCtrl+Shift+C", ID_FILE_COPY_IMAGE_METADATA, 0, {}},
                                {"&Image Only", ID_FILE_COPY_IMAGE_ONLY, 0, {}},
                            }},
                           kSeparator,
                           {"Display &Map (Beta)\tCtrl+M", ID_FILE_DISPLAY_MAP, 0, {}},
                           {"Bro&wser Map\tCtrl+W", ID_FILE_BROWSER_MAP, 0, {}},
                           kSeparator,
                           {"P&roperties", ID_FILE_PROPERTIES, 0, {}},
                           kSeparator,
                           {"&Batch Processing...", ID_FILE_BATCH, 0, {}},
                           {"Ca&pture DV...", ID_FILE_CAPTURE_DV, 0, {}},
                           kSeparator,
                           {"Recent File", ID_FILE_MRU_FILE1, MF_GRAYED, {}},
                           kSeparator,
                           {"E&xit", ID_FILE_EXIT, 0, {}},
                       }},
                      {"&Play",
                       0,
                       MF_POPUP,
                       {
                           {"&Play/Pause\tSpace", ID_PLAY_PLAYPAUSE, 0, {}},
                           {"&Stop\tPeriod", ID_PLAY_STOP, 0, {}},
                           kSeparator,
                           {"&Fwd Frame\tRight", ID_PLAY_FWD_FRAME, 0, {}},
                           {"&Back Frame\tLeft", ID_PLAY_BACK_FRAME, 0, {}},
                           {"F&wd 1 sec\tShift+Right", ID_PLAY_FWD_SECOND, 0, {}},
                           {"B&ack 1 sec\tShift+Left", ID_PLAY_BACK_SECOND, 0, {}},
                           {"Fwd 1 &min\tCtrl+Right", ID_PLAY_FWD_MINUTE, 0, {}},
                           {"Back 1 m&in\tCtrl+Left", ID_PLAY_BACK_MINUTE, 0, {}},
                           kSeparator,
                           {"&Next Scene\tPage Down", ID_PLAY_NEXT_SCENE, 0, {}},
                           {"P&revious Scene\tPage Up", ID_PLAY_PREV_SCENE, 0, {}},
                           kSeparator,
                           {"Mark &In\t[", ID_PLAY_MARK_IN, 0, {}},
                           {"Mark &Out\t]", ID_PLAY_MARK_OUT, 0, {}},
                           {"&Clear In/Out Marks", ID_PLAY_CLEAR_MARKS, 0, {}},
                       }},
                      {"&Tools",
                       0,
                       MF_POPUP,
                       {
                           {"Burn-In &Time Stamp...", ID_TOOLS_BURNIN_TIMESTAMP, 0, {}},
                           {"Burn-In &New Time Stamp", ID_TOOLS_BURNIN_NEW_TIMESTAMP, 0, {}},
                           {"&Burn-In Metadata...", ID_TOOLS_BURNIN_METADATA, 0, {}},
                           kSeparator,
                           {"Extract &Audio...", ID_TOOLS_EXTRACT_AUDIO, 0, {}},
                           kSeparator,
                           {"Export &Metadata...", ID_TOOLS_EXPORT_METADATA, 0, {}},
                           {"Export S&ubtitles...", ID_TOOLS_EXPORT_SUBTITLES, 0, {}},
                           {"Export &GPS Track...", ID_TOOLS_EXPORT_GPS, 0, {}},
                           kSeparator,
                           {"Fix Aspect &Ratio (MOD/MPEG-2 PS)...", ID_TOOLS_FIX_ASPECT, 0, {}},
                           {"&Convert DV to",
                            0,
                            MF_POPUP,
                            {
                                {"DV AVI Type &1", ID_TOOLS_CONVERT_TYPE1, 0, {}},
                                {"DV AVI Type &2", ID_TOOLS_CONVERT_TYPE2, 0, {}},
                                {"&Raw DV", ID_TOOLS_CONVERT_RAWDV, 0, {}},
                            }},
                           {"Mo&dify DV Metadata...", ID_TOOLS_MODIFY_DV_METADATA, 0, {}},
                           {"&Split DV AVI File...", ID_TOOLS_SPLIT_DVAVI, 0, {}},
                           kSeparator,
                           {"Direct &File Processing",
                            0,
                            MF_POPUP,
                            {
                                {"Burn-In &Time Stamp...", ID_DIRECT_BURNIN_TIMESTAMP, 0, {}},
                                {"Burn-In &New Time Stamp", ID_DIRECT_BURNIN_NEW_TIMESTAMP, 0, {}},
                                {"&Burn-In Metadata...", ID_DIRECT_BURNIN_METADATA, 0, {}},
                                kSeparator,
                                {"&Modify DV Metadata...", ID_DIRECT_MODIFY_DV_METADATA, 0, {}},
                            }},
                           kSeparator,
                           {"&Options...", ID_TOOLS_OPTIONS, 0, {}},
                       }},
                      {"&Help",
                       0,
                       MF_POPUP,
                       {
                           {"&Online Help", ID_HELP_ONLINE, 0, {}},
                           kSeparator,
                           {"&About...", ID_HELP_ABOUT, 0, {}},
                       }},
                  }});
