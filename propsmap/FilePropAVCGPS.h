#pragma once
// The Geotagging page of AVCHD clips; its reader also finds the camera values of the AVCHD page.

#include "propsmap/AvcGpsReader.h"
#include "propsmap/FilePropGpsPage.h"

class CFilePropAVCGPS : public CFilePropGpsPage {
public:
    bool ReadGps() override;
    // Maker, time zone and model found by ReadGps, whatever its result.
    const AvchdCameraValues& Camera() const { return m_camera; }

private:
    AvchdCameraValues m_camera;
};
