// The pictures of the transport buttons: per button a strip (normal, pressed, hover, disabled in
// the system's greys), an icon and a picture with alpha for visual styles.

#include "resources/CaptureDialogIds.h"
#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Registers the images of the transport buttons at program start, three per button from two PNG
// files. The table at the end fills one entry per button, with both paths coming from a macro, and
// RegisterTransportButtons turns each entry into a strip bitmap, an icon and a bitmap with alpha.
// The muted speaker has no strip of its own and is registered separately.
struct TransportButton {
    const char* strip;
    const char* picture;
    UINT stripId, iconId, pictureId;
};

// The paths are string literals, so the pointers passed on stay valid after the initializer list
// is gone.
void RegisterTransportButtons(std::initializer_list<TransportButton> buttons)
{
    for (const TransportButton& b : buttons) {
        KobuRegisterImage(KobuImageResource{b.stripId, IMAGE_BITMAP, b.strip});
        // The icon and the bitmap share one file and differ in id and type.
        KobuRegisterImage(KobuImageResource{b.iconId, IMAGE_ICON, b.picture});
        KobuRegisterImage(KobuImageResource{b.pictureId, IMAGE_BITMAP, b.picture});
    }
}

} // namespace

// Expands to two initializers, the strip and picture members in that order, so name must be a
// string literal: "play" gives ":/kobu/controls/play-strip.png" and ":/kobu/controls/play.png".
#define KOBU_CONTROL_PICTURE(name) ":/kobu/controls/" name "-strip.png", ":/kobu/controls/" name ".png"

// The first ten rows have their drawings in tests/ControlImagesTest.cpp, so a new file or id there
// must be changed in both places.
KOBU_RESOURCE(RegisterTransportButtons,
              {
                  {KOBU_CONTROL_PICTURE("play"), IDB_PLAY_STRIP, IDI_PLAY, IDB_PLAY_PICTURE},
                  {KOBU_CONTROL_PICTURE("pause"), IDB_PAUSE_STRIP, IDI_PAUSE, IDB_PAUSE_PICTURE},
                  {KOBU_CONTROL_PICTURE("stop"), IDB_STOP_STRIP, IDI_STOP, IDB_STOP_PICTURE},
                  {KOBU_CONTROL_PICTURE("forward-frame"), IDB_FWDFRAME_STRIP, IDI_FWDFRAME, IDB_FWDFRAME_PICTURE},
                  {KOBU_CONTROL_PICTURE("backward-frame"), IDB_BACKFRAME_STRIP, IDI_BACKFRAME, IDB_BACKFRAME_PICTURE},
                  {KOBU_CONTROL_PICTURE("next-scene"), IDB_NEXTSCENE_STRIP, IDI_NEXTSCENE, IDB_NEXTSCENE_PICTURE},
                  {KOBU_CONTROL_PICTURE("previous-scene"), IDB_PREVSCENE_STRIP, IDI_PREVSCENE, IDB_PREVSCENE_PICTURE},
                  {KOBU_CONTROL_PICTURE("mark-in"), IDB_MARKIN_STRIP, IDI_MARKIN, IDB_MARKIN_PICTURE},
                  {KOBU_CONTROL_PICTURE("mark-out"), IDB_MARKOUT_STRIP, IDI_MARKOUT, IDB_MARKOUT_PICTURE},
                  {KOBU_CONTROL_PICTURE("speaker"), IDB_MUTE_STRIP, IDI_SPEAKER, IDB_SPEAKER_PICTURE},
                  {KOBU_CONTROL_PICTURE("rewind"), IDB_REWIND_STRIP, IDI_REWIND, IDB_REWIND_PICTURE},
                  {KOBU_CONTROL_PICTURE("fast-forward"), IDB_FASTFWD_STRIP, IDI_FASTFWD, IDB_FASTFWD_PICTURE},
                  {KOBU_CONTROL_PICTURE("play-rewind"), IDB_PLAYREW_STRIP, IDI_PLAYREW, IDB_PLAYREW_PICTURE},
                  {KOBU_CONTROL_PICTURE("play-fast-forward"), IDB_PLAYFASTFWD_STRIP, IDI_PLAYFASTFWD,
                   IDB_PLAYFASTFWD_PICTURE},
              });

// Mute: the muted speaker is the second icon and the latched picture.
KOBU_RESOURCE(KobuRegisterImage, KobuImageResource{IDI_MUTED, IMAGE_ICON, ":/kobu/controls/muted.png"});
KOBU_RESOURCE(KobuRegisterImage, KobuImageResource{IDB_MUTED_PICTURE, IMAGE_BITMAP, ":/kobu/controls/muted.png"});
