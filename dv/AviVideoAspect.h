#pragma once
// The display aspect that an AVI's header states for its video: the frame aspect ratio of the
// OpenDML video properties chunk ("vprp") in a stream list, which players read before the DV
// frames' own flag, and the VAUX source-control pack a type-1 stream's DVINFO copies from the frames.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// Sets x:y as the frame aspect ratio of every "vprp" chunk inside the header list of the AVI
// header block (the file's first bytes, up to its first frame). Returns the chunks changed; a
// header without one, or cut short, changes nothing beyond the chunks that lie whole inside it.
int SetAviVideoAspect(BYTE* header, size_t size, uint16_t x, uint16_t y);

// Hands the VAUX source-control word (dwDVVAuxCtl) of the DVINFO of every interleaved ("iavs")
// stream in the header block to rewrite as the pack it copies (the id 0x61, then its four data
// bytes), and keeps what rewrite made of it. A word that says no pack (0xFFFFFFFF) is left alone.
// Returns the words rewritten.
int RewriteAviDvInfoVauxControl(BYTE* header, size_t size, const std::function<void(BYTE* pack)>& rewrite);
