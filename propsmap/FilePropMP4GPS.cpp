/*
 * Opens the file with the box reader, asks which GPS source it has and takes the first fix from
 * that source alone, without trying another if it fails. The page then formats the fix and keeps
 * the log file's name, whatever the result.
 */
#include "propsmap/FilePropMP4GPS.h"

#include "core/mp4/Mp4RawReader.h"
#include "win32/Kernel.h"

bool ReadMp4GpsFix(HANDLE file, const char* path, GpsFixValues* fix, std::string* logFile)
{
    *fix = GpsFixValues{};
    logFile->clear();
    if (!file || file == INVALID_HANDLE_VALUE)
        return false;
    Mpeg4DemuxNamespace::CMP4RawReader reader;
    int32_t source = Mp4GpsNone;
    if (FAILED(reader.Open(file, path && *path ? path : nullptr)) || !reader.GetGpsSource(&source))
        return false;
    switch (source) {
    case Mp4GpsLocation: {
        const int32_t count = reader.GetLocation(&fix->latitude, &fix->longitude, &fix->altitude);
        // The count tells how many values were filled in order, so 2 means a position without an
        // altitude.
        fix->latitudeValid = count >= 1;
        fix->longitudeValid = count >= 2;
        fix->altitudeValid = count >= 3;
        break;
    }
    case Mp4GpsNmea: reader.GetNmeaFix(0, fix); break;
    case Mp4GpsRtmd: {
        RtmdValues values;
        reader.GetRtmdFix(&values, fix);
        break;
    }
    case Mp4GpsGpmf: reader.GetGpmfFix(fix); break;
    case Mp4GpsCamm: reader.GetCammFix(fix); break;
    case Mp4GpsLog:
        *logFile = reader.GetGpsLogFileName();
        reader.GetGpsLogFix(0, fix);
        break;
    default: return false;
    }
    // Latitude alone decides the result, for all the sources.
    return fix->latitudeValid;
}

bool CFilePropMP4GPS::ReadGps()
{
    GpsFixValues fix;
    std::string logFile;
    const bool found = ReadMp4GpsFix(m_hFile, m_path.c_str(), &fix, &logFile);
    m_values = Mp4GpsPageValues(fix, m_dateFormat, m_twelveHour);
    m_values.logFile = logFile;
    return found;
}
