#pragma once
// The File > Properties page of MPEG-2 program streams of tapeless cameras (2048-byte packs):
// profile, size, duration, rate, frame type, picture and display aspect, audio, time zone, camera.

#include "propsmap/FilePropPage.h"
#include "win32/WinTypes.h"

#include <cstdint>

PropertyRows PsPropertyRows(HANDLE file);

class CFilePropPS : public CFilePropPage {
public:
    HANDLE m_hFile = nullptr;
    int32_t m_family = 0;   // handed over, not read

    PropertyRows ProbeRows() override { return PsPropertyRows(m_hFile); }
};
