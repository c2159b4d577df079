#pragma once
// The Geotagging page of program streams: the GPS block of the camera record.

#include "propsmap/FilePropGpsPage.h"

class CFilePropPSGPS : public CFilePropGpsPage {
public:
    bool ReadGps() override;
};
