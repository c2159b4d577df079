#pragma once
// Lists the installed video compressors in the device enumerator's video compressor category (for
// the life of the process; nothing is written): ours over libavcodec, and the platform's DV encoder
// under the name the category shows. Runs before main in every program that links this layer.

#include "win32/WinTypes.h"

HRESULT KobuRegisterCompressorClasses();
