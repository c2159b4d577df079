// The TrueType mark of the font list, for disabled entries and for the others.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

KOBU_RESOURCE(KobuRegisterImage,
              KobuImageResource{IDB_FONT_TRUETYPE_DISABLED, IMAGE_BITMAP, ":/kobu/controls/truetype-disabled.png"});
KOBU_RESOURCE(KobuRegisterImage, KobuImageResource{IDB_FONT_TRUETYPE, IMAGE_BITMAP, ":/kobu/controls/truetype.png"});
