#pragma once
// The File > Properties page of HDV transport streams (1080 and 720p): profile, size, duration,
// rates, frame type, picture, audio, time zone and what an editing application stored.

#include "propsmap/FilePropPage.h"
#include "win32/WinTypes.h"

#include <cstdint>

PropertyRows HdvPropertyRows(HANDLE file, int32_t family);

class CFilePropM2T : public CFilePropPage {
public:
    HANDLE m_hFile = nullptr;
    int32_t m_family = 0;   // VideoFileType: HDV 1080 or 720p

    PropertyRows ProbeRows() override { return HdvPropertyRows(m_hFile, m_family); }
};
