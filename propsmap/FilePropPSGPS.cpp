/*
 * Stores the GPS texts whatever ReadPsGps returns; the camera's raw date, before reformatting,
 * decides the date row.
 */
#include "propsmap/FilePropPSGPS.h"

#include "propsmap/PsGpsReader.h"

bool CFilePropPSGPS::ReadGps()
{
    GpsPageValues values;
    const bool found = ReadPsGps(m_hFile, m_twelveHour, &values);
    m_values = values;
    m_values.dateRow = !values.date.empty();
    m_values.date = GpsCameraDateText(values.date, m_dateFormat);
    return found;
}
