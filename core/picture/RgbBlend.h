#pragma once
// Mixing a drawn overlay into a picture, as the burn-in overlays do.

#include <cstddef>
#include <cstdint>

// For each pixel of step bytes whose first three bytes differ between the buffers, each of those
// three destination bytes becomes (percent x destination + (100 - percent) x source) / 100:
// percent is the share the destination keeps. Equal pixels and bytes past the third are untouched.
void BlendRgbRows(uint8_t* destination, const uint8_t* source, size_t byteCount, size_t step, int percent);
