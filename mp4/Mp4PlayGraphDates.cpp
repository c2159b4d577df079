// The MP4/MOV player's recording-date source and the settings it pushes to the panel.

#include "mp4/MP4PlayGraph.h"

#include "core/camera/CompanionDates.h"
#include "core/graph/PlayerRenderers.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include <cstring>

// Fills m_baseTime and m_exposure from the camera's companion file. The leading :: on the inner
// call is needed, because inside the class the plain name would find this member instead of the
// free function. On failure the exposure fields and the base time keep their earlier values; only
// m_thmPath has changed by then.
bool CMP4PlayGraph::ReadThmDate()
{
    m_thmPath = CompanionPath(m_path.c_str(), ".THM");
    FILETIME date{};
    JpegExifValues values;
    if (!::ReadThmDate(m_path.c_str(), &date, &values))
        return false;
    m_exposurePresent = true;
    m_exposure.exposureTime = values.exposureTime;
    m_exposure.fNumber = values.fNumber;
    m_exposure.exposureMode = values.exposureMode;
    m_exposure.exposureProgram = values.exposureProgram;
    m_exposure.gainControl = values.gainControl;
    m_exposure.subjectDistance = values.subjectDistance;
    m_exposure.whiteBalance = values.whiteBalance;
    m_exposure.lightSource = values.lightSource;
    m_baseTime = FileTimeValue(date);
    return true;
}

// Takes the base time from the file system. With m_subtractDuration, a last write time is moved
// back by the video's length to reach the start of the recording: a ten-minute clip last written
// at 15:10:00 gives 15:00:00. A creation time is used as it stands, and without a demultiplexor
// nothing is subtracted.
bool CMP4PlayGraph::ReadFileTime(bool lastWrite)
{
    FILETIME t{};
    if (!(lastWrite ? ReadFileLastWriteTime(m_path.c_str(), &t) : ReadFileCreationTime(m_path.c_str(), &t)))
        return false;
    m_baseTime = FileTimeValue(t);
    // The file is written when the recording ends.
    if (lastWrite && m_subtractDuration && m_demux)
        m_baseTime -= m_demux->GetVideoDuration();
    return true;
}

// Turns the chosen mode into a base time, exposure values and a speed factor, and records in
// m_dateFound whether a date was obtained. Mode 9 tries the .THM companion first and the movie
// header second, then overwrites m_dateSource with the mode it settled on (6 or 3), so a later
// call goes straight to that source instead of trying both again.
void CMP4PlayGraph::ResolveDateSource()
{
    // Starts as true because fromHeader only ever clears it; the other modes assign it outright.
    m_dateFound = true;
    auto fromHeader = [&] {
        if (!m_demux) {
            m_dateFound = false;
            return;
        }
        // The eight words mix floats and integers: slots 0, 1 and 5 hold float bit patterns. They
        // are copied bit by bit into f, since a numeric cast would change the values.
        uint32_t values[8] = {};
        m_exposurePresent = m_demux->GetEmbeddedExif(values);
        if (m_exposurePresent) {
            float f[8];
            std::memcpy(f, values, sizeof f);
            m_exposure = {f[0], f[1], int32_t(values[2]), int32_t(values[3]), int32_t(values[4]), f[5],
                          int32_t(values[6]), int32_t(values[7])};
        }
        // A time of 0 counts as no date. The exposure values read just before stay in place even
        // then.
        m_baseTime = m_demux->GetRecordingTime(&m_timeSource);
        if (m_baseTime == 0)
            m_dateFound = false;
        m_speedKnown = m_demux->GetFrameRate(&m_speedFactor);
        if (!m_speedKnown)
            m_speedFactor = 0;
    };
    switch (m_dateSource) {
    case 3: fromHeader(); break;
    case 6: m_dateFound = ReadThmDate(); break;
    case 7: m_dateFound = ReadFileTime(false); break;
    case 8: m_dateFound = ReadFileTime(true); break;
    case 9:
        if (ReadThmDate()) {
            m_dateSource = 6;
        } else if (m_demux) {
            // The mode becomes 3 even when the header holds no time; m_dateFound alone tells the
            // two outcomes apart.
            fromHeader();
            m_dateSource = 3;
        } else {
            // With neither a companion date nor a demultiplexor the mode stays 9, so the next call
            // tries both again.
            m_dateFound = false;
        }
        break;
    default: m_dateFound = false; break;
    }
}

// Sends the result of the last ResolveDateSource without resolving anew, so a change of mode has
// to be resolved first.
void CMP4PlayGraph::PushDateSource()
{
    if (m_panel)
        m_panel->SetDateSource(m_dateSource, m_dateFound, m_baseTime, m_timeSource, m_speedKnown, m_speedFactor,
                               m_exposurePresent, m_exposure);
}

// Replays the stored settings to the panel. The setters below store their values even while there
// is no panel, and this call is what brings those values to it. The layout call goes last, after
// the settings have been handed over.
void CMP4PlayGraph::PushSettings()
{
    if (!m_panel)
        return;
    m_panel->SetDateTimeFormat(m_dateFormat, m_timeFormat);
    m_panel->SetDropNotation(m_dropNotation);
    m_panel->SetFrameNumbers(m_frameNumbers);
    m_panel->SetGpsDisplay(m_decimalDegrees, m_imperial);
    m_panel->SetPanelMode(m_panelMode);
    PushDateSource();
    m_panel->SetTimeOffset(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                           m_adjustment[4], m_adjustment[5]);
    m_panel->SetPanelLayout();
}

// Before any video display interface exists only the mode is stored; afterwards the date is
// resolved and pushed at once. The result is S_OK even when no date was found, so callers have to
// look at GetDateSource or UndatedMode.
HRESULT CMP4PlayGraph::SetDateSource(int32_t mode)
{
    m_dateSource = mode;
    if (m_pVideoDisplay || m_pVideoWC9 || m_pVideoWC7 || m_pVideoWindow) {
        ResolveDateSource();
        PushDateSource();
    }
    return S_OK;
}

// Mode 2 reports a base time of 0, since m_baseTime may still hold the value of a mode used
// earlier.
void CMP4PlayGraph::GetDateSource(int32_t* mode, bool* found, int64_t* baseTime) const
{
    *mode = m_dateSource;
    *found = m_dateFound;
    *baseTime = m_dateSource == 2 ? 0 : m_baseTime;
}

// The amounts are stored in the order years, months, days, hours, minutes, seconds, and
// PushSettings reads them back by index, so both places must keep the same order.
void CMP4PlayGraph::SetTimeOffset(bool enabled, int32_t years, int32_t months, int32_t days, int32_t hours,
                                  int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::memcpy(m_adjustment, amounts, sizeof amounts);
    m_adjust = enabled;
    if (m_panel)
        m_panel->SetTimeOffset(enabled, years, months, days, hours, minutes, seconds);
}

void CMP4PlayGraph::SetDateTimeFormat(int32_t dateFormat, int32_t timeFormat)
{
    m_dateFormat = dateFormat;
    m_timeFormat = timeFormat;
    if (m_panel)
        m_panel->SetDateTimeFormat(dateFormat, timeFormat);
}

void CMP4PlayGraph::SetDropFrameNotation(int32_t notation)
{
    m_dropNotation = notation;
    if (m_panel)
        m_panel->SetDropNotation(notation);
}

void CMP4PlayGraph::SetGpsDisplay(bool decimalDegrees, bool imperial)
{
    m_decimalDegrees = decimalDegrees;
    m_imperial = imperial;
    if (m_panel)
        m_panel->SetGpsDisplay(decimalDegrees, imperial);
}

void CMP4PlayGraph::SetPanelMode(int32_t mode)
{
    m_panelMode = mode;
    if (m_panel)
        m_panel->SetPanelMode(mode);
}

void CMP4PlayGraph::SetFrameNumberDisplay(bool on)
{
    m_frameNumbers = on;
    if (m_panel)
        m_panel->SetFrameNumbers(on);
}

// Joins two sources: the sample and its date come from the panel, the exposure values from the
// last resolved date source. Without a panel it returns false and leaves the outputs untouched.
bool CMP4PlayGraph::GetCurrentMetadata(Mp4MetaSample* sample, SYSTEMTIME* date, bool* exposurePresent,
                                       Mp4ExposureValues* exposure)
{
    if (!m_panel)
        return false;
    m_panel->GetFirstFrame(sample, date);
    *exposurePresent = m_exposurePresent;
    *exposure = m_exposure;
    return true;
}
