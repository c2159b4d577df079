// The program's icon (the main window's, the About box's).

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

KOBU_RESOURCE(KobuRegisterImage, KobuImageResource{IDR_MAINFRAME, IMAGE_ICON, ":/kobu/program-32.png"});
