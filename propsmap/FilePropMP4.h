#pragma once
// The File > Properties page of MP4 and MOV files, read through the box reader on the main
// window's read handle: codec, profile, size, bit rate, duration, frames, rate, picture, rotation,
// audio, time zone and camera.

#include "propsmap/FilePropPage.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

PropertyRows Mp4PropertyRows(HANDLE file);

// "16 x 9" and the like of a picture and its pixel aspect.
std::string Mp4DisplayAspectText(int32_t width, int32_t height, int32_t pixelWidth, int32_t pixelHeight);

class CFilePropMP4 : public CFilePropPage {
public:
    HANDLE m_hFile = nullptr;

    PropertyRows ProbeRows() override { return Mp4PropertyRows(m_hFile); }
};
