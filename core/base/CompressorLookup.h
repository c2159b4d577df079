#pragma once
// Creating the installed video compressor that the user chose by its name.

#include "dshow/base/Interfaces.h"

// True when a compressor of the video compressor category has exactly (letter case included) the
// friendly name and was created into *filter (one reference, the caller's).
bool CreateVideoCompressorByName(const char* name, IBaseFilter** filter);
