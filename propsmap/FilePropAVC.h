#pragma once
// The File > Properties page of AVCHD transport streams: profile, size, bit rate, duration, rate,
// frame type, picture, audio, and the camera's time zone, maker and model that the Geotagging
// reader found in the camera data.

#include "propsmap/FilePropPage.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// The camera values the AVCHD GPS reader hands the page.
struct AvchdCameraValues {
    uint16_t maker = 0xFFFF;
    uint8_t timeZone = 0xFF;
    std::string model;
};

PropertyRows AvchdPropertyRows(HANDLE file, const AvchdCameraValues& camera);

class CFilePropAVC : public CFilePropPage {
public:
    HANDLE m_hFile = nullptr;
    AvchdCameraValues m_camera;

    PropertyRows ProbeRows() override { return AvchdPropertyRows(m_hFile, m_camera); }
};
