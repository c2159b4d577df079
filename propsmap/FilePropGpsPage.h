#pragma once
// What the three Geotagging pages share: the "Geotagging" tab, the inputs the File > Properties
// command sets, and the rows of the texts their reader found.

#include "propsmap/FilePropPage.h"
#include "propsmap/GpsPageTexts.h"
#include "win32/WinTypes.h"

#include <cstdint>

class CFilePropGpsPage : public CFilePropPage {
public:
    CFilePropGpsPage() { SetTabCaption("Geotagging"); }

    HANDLE m_hFile = nullptr;
    int32_t m_dateFormat = 2;   // 1 day/month/year, 2 month/day/year, 3 year-month-day
    bool m_twelveHour = false;

    // True when the page is to be shown.
    virtual bool ReadGps() = 0;
    const GpsPageValues& Values() const { return m_values; }

    PropertyRows ProbeRows() override { return GpsPageRows(m_values); }

protected:
    GpsPageValues m_values;
};
