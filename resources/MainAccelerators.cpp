// Accelerator table 159: Ctrl+O opens a file from anywhere in the main window.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

KOBU_RESOURCE(KobuRegisterAccelerators,
              KobuAcceleratorTemplate{IDR_ACCELERATOR, {{FVIRTKEY | FCONTROL | FNOINVERT, 'O', ID_FILE_OPEN_KEY}}});
