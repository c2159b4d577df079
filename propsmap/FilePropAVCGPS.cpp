/*
 * Runs the AVCHD GPS reader and keeps its camera values and texts even when no fix was found.
 */
#include "propsmap/FilePropAVCGPS.h"

bool CFilePropAVCGPS::ReadGps()
{
    AvcGpsReading reading;
    const bool found = ReadAvcGps(m_hFile, m_twelveHour, &reading);
    m_camera = reading.camera;
    m_values = reading.values;
    m_values.dateRow = !reading.values.date.empty();
    m_values.date = GpsCameraDateText(reading.values.date, m_dateFormat);
    return found;
}
