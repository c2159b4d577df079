#pragma once
// The Geotagging page of MP4 and MOV files: the first fix of whichever GPS source the box reader
// finds (movie location, NMEA, real-time metadata, GPMF, camera motion, a GPS log beside the file).

#include "propsmap/FilePropGpsPage.h"

#include <string>

struct GpsFixValues;

// The first fix and, for a GPS log, its file name; false without a source.
bool ReadMp4GpsFix(HANDLE file, const char* path, GpsFixValues* fix, std::string* logFile);

class CFilePropMP4GPS : public CFilePropGpsPage {
public:
    void SetFile(HANDLE file, const char* path)
    {
        m_hFile = file;
        m_path = path ? path : "";
    }
    bool ReadGps() override;

private:
    std::string m_path;
};
