#pragma once
// Registers the installed decoders (class table and filter mapper, with their merits and the
// media types of their pins). Runs before main in every program that links this layer.

#include "win32/WinTypes.h"

HRESULT KobuRegisterCodecClasses();
