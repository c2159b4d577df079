#pragma once
// The alpha of 32-bit overlay pixels: an alpha overlay draws its outlines and boxes in grey into a
// mask surface of the same size, whose blue bytes become the alpha of the colour surface; a layer
// over ARGB frames makes the pixels it drew opaque.

#include <cstddef>
#include <cstdint>

// For each of the pixels (4 bytes each) the colour's fourth byte takes the mask's first.
void MergeOverlayMask(uint8_t* colour, const uint8_t* mask, size_t pixels);
// The fourth byte of each of the pixels becomes 255.
void MakeOverlayOpaque(uint8_t* pixels32, size_t pixels);
