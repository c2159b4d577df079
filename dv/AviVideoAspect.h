#pragma once
// The display aspect that an AVI's header states for its video: the frame aspect ratio of the
// OpenDML video properties chunk ("vprp") in a stream list, which players read before the DV
// frames' own flag.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// Sets x:y as the frame aspect ratio of every "vprp" chunk inside the header list of the AVI
// header block (the file's first bytes, up to its first frame). Returns the chunks changed; a
// header without one, or cut short, changes nothing beyond the chunks that lie whole inside it.
int SetAviVideoAspect(BYTE* header, size_t size, uint16_t x, uint16_t y);
