// CKOBUDlg: the question of Burn-In New Time Stamp: the dialog starts from the recording date the
// open player knows, and the chosen date and time become the base time of the burn-in.

#include "app/KOBUDlg.h"

#include "app/NewTimeStamp.h"
#include "app/UserDateTimeDialog.h"
#include "avchd/AVCPlayGraph.h"
#include "core/camera/StreamProbe.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"

namespace {

constexpr int32_t kEmbeddedDate = 2;

int64_t FileTimeOf(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 1)
        return 0;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// The first recording time the stream itself holds, by the family's probe.
template <class Probe>
int64_t FirstRecordingTime(const std::string& path, Probe probe, int32_t centuryThreshold = -1)
{
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    ProbeDateTime date;
    const bool found = probe(file, &date) == ProbeFound;
    CloseHandle(file);
    if (!found || date.year < 0)
        return 0;
    const int32_t year = centuryThreshold >= 0 ? HdvCenturyYear(date.year, centuryThreshold) : date.year;
    return FileTimeOf(year, date.month, date.day, date.hour, date.minute, date.second);
}

template <class Graph>
int64_t PlayerDateBase(const Graph& graph, int64_t embedded)
{
    int32_t mode = 0;
    bool valid = false;
    int64_t base = 0;
    graph.GetDateSource(&mode, &valid, &base);
    if (mode == kEmbeddedDate)
        return embedded;
    return valid ? base : 0;
}

} // namespace

int64_t CKOBUDlg::NewTimeStampStart()
{
    if (m_pAvchdGraph)
        return PlayerDateBase(*m_pAvchdGraph, FirstRecordingTime(m_szFilePath, ReadAvchdFirstRecordingTime));
    if (m_pHdvGraph)
        return PlayerDateBase(*m_pHdvGraph,
                              FirstRecordingTime(m_szFilePath, ReadHdvFirstRecordingTime, m_options.CentThresh));
    if (m_pPsGraph)
        return PlayerDateBase(*m_pPsGraph, FirstRecordingTime(m_szFilePath, ReadPsFirstRecordingTime));
    if (m_pMp4Graph) {
        int32_t mode = 0;
        bool found = false;
        int64_t base = 0;
        m_pMp4Graph->GetDateSource(&mode, &found, &base);
        return found ? base : 0;
    }
    if (m_pDvGraph) {
        int32_t mode = 0;
        bool available = false;
        int64_t base = 0;
        m_pDvGraph->GetTimeSource(&mode, &available, &base);
        if (mode != kEmbeddedDate)
            return available ? base : 0;
        int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        BYTE zone = 0;
        if (m_file.ReadFirstFrameMetadata(&year, &month, &day, &hour, &minute, &second, &zone))
            return FileTimeOf(year, month, day, hour, minute, second);
    }
    return 0;
}

bool CKOBUDlg::AskNewTimeStamp(int64_t& baseTime)
{
    baseTime = 0;
    CUserDateTimeDialog dialog(this);
    dialog.SetInitial(m_options.DateFormat, m_options.TimeFormat, NewTimeStampStart(),
                      m_nMarkInSlider >= 0 || m_nMarkIn >= 0 ? m_nMarkInTime : 0);
    if (dialog.DoModal() != IDOK)
        return false;
    int64_t chosen = 0;
    bool fromMarkIn = false;
    dialog.GetResult(&chosen, &fromMarkIn);
    baseTime = NewTimeStampBase(chosen, fromMarkIn, m_nMarkInTime);
    return true;
}
