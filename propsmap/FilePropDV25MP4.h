#pragma once
// The File > Properties page of DV in a MOV or MP4 file, read through the box reader on the main
// window's read handle: the DV values of the video track's first samples.

#include "propsmap/FilePropPage.h"
#include "win32/WinTypes.h"

PropertyRows DvMovPropertyRows(HANDLE file);

class CFilePropDV25MP4 : public CFilePropPage {
public:
    HANDLE m_hFile = nullptr;

    PropertyRows ProbeRows() override { return DvMovPropertyRows(m_hFile); }
};
