/*
 * Writes the fourth byte of each 32-bit pixel and leaves its colour bytes alone; a null buffer
 * changes nothing.
 */
#include "core/overlay/OverlayAlphaMask.h"

void MergeOverlayMask(uint8_t* colour, const uint8_t* mask, size_t pixels)
{
    if (!colour || !mask)
        return;
    for (size_t i = 0; i < pixels; ++i)
        colour[i * 4 + 3] = mask[i * 4];
}

void MakeOverlayOpaque(uint8_t* pixels32, size_t pixels)
{
    if (!pixels32)
        return;
    for (size_t i = 0; i < pixels; ++i)
        pixels32[i * 4 + 3] = 255;
}
