// The MP4/MOV metadata export: opening the clip with the raw reader and resolving its date source,
// and the frames put into presentation order with each one's GPS fix and date.

#include "mp4/MP4MetaExport.h"

#include "core/base/DateAdjust.h"
#include "core/camera/AvcDateSource.h"
#include "core/camera/CompanionDates.h"
#include "core/camera/RtmdPayload.h"
#include "core/export/ExportTexts.h"
#include "core/export/ScopedCLocale.h"
#include "core/export/MetaCsvLayout.h"
#include "core/text/TimeCode.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <new>

using Mpeg4DemuxNamespace::CMP4RawReader;

// Open fixes the rate, frame count, GPS source and date source that the later steps rely on, so it
// has to succeed before Export runs. ExportFrames then walks the samples in file order and parks
// their times in m_waiting, a map sorted by time. EmitFrames empties that map, asking FrameFix for
// each frame's position and date and passing the result to the row writers. The count of frames
// written is shared state: it is the progress shown and also the frame index from which derived
// dates are computed.
CMP4MetaExport::CMP4MetaExport() { dateSource = DateSourceThm; }

// The worker has to end while m_reader, m_waiting and the virtual Export it uses still exist, so
// it is stopped before any member is destroyed.
CMP4MetaExport::~CMP4MetaExport() { StopWorker(); }

bool CMP4MetaExport::Open(const char* path)
{
    const ScopedCLocale numbers;
    ClearError();
    // The old reader goes first and the new one is stored only after all checks, so a failed Open
    // leaves IsOpen false.
    m_reader.reset();
    std::unique_ptr<CMP4RawReader> reader(new (std::nothrow) CMP4RawReader());
    if (!reader)
        return Fail(ExportErrorMemory);
    HRESULT hr = path ? reader->OpenFile(path) : E_POINTER;
    if (FAILED(hr))
        return Fail(ExportErrorOpen, 0, hr);
    Mp4VideoCodecInfo info;
    hr = reader->GetVideoCodecInfo(&info);
    if (FAILED(hr))
        return Fail(ExportErrorFormat, 0, hr);
    // A rate of no frames a second cannot time a frame.
    if (info.frameRateNum == 0 || info.frameRateDen == 0)
        return Fail(ExportErrorFormat, 0, VFW_E_INVALID_FILE_FORMAT);
    m_rateNum = info.frameRateNum;
    // The factor stretches the frame duration: 30000/1001 with factor 2 becomes 30000/2002, half
    // the rate. A factor below 1 counts as 1.
    m_rateDen = int64_t(info.frameRateDen) * std::max(1, info.frameRateFactor);
    m_rateType = FrameRateTypeOfDuration(FrameDuration100ns(m_rateNum, m_rateDen), 0);
    m_durationMs = info.durationMs;
    m_totalFrames = reader->VideoTrack() ? reader->VideoTrack()->Index()->sampleCount : 0;
    m_recordingTime = reader->RecordingTime();
    if (!reader->GetGpsSource(&m_gpsSource))
        m_gpsSource = Mp4GpsNone;
    m_rtmd = reader->MetaTrack() && reader->MetaTrack()->Metadata().rtmd;
    m_reader = std::move(reader);
    // Needs m_recordingTime and m_durationMs, so it follows their assignment.
    ResolveDateSource(path);
    firstFrame = 0;
    lastFrame = m_totalFrames - 1;
    return true;
}

// Replaces the requested dateSource with the one that delivered a date, or with none, so
// EmitFrames never meets the automatic mode. Automatic tries the THM date first and then the
// clip's own recording time.
void CMP4MetaExport::ResolveDateSource(const char* path)
{
    auto thm = [&] { return ReadThmExportDate(path, &m_baseTime, &m_thmCells, &m_thmCues); };
    auto own = [&] {
        m_baseTime = m_recordingTime;
        return m_recordingTime != 0;
    };
    int32_t mode = dateSource;
    bool valid = false;
    switch (mode) {
    case 3: valid = own(); break;
    case DateSourceThm: valid = thm(); break;
    case DateSourceCreation: valid = ReadClipCreationTime(path, &m_baseTime); break;
    case DateSourceLastWrite:
        valid = ReadClipLastWriteTime(path, &m_baseTime);
        // Moves the base from the end of the recording back to its start. Milliseconds become 100
        // ns units: 60,000 ms take off 600,000,000.
        if (valid && subtractDuration)
            m_baseTime -= m_durationMs * 10000;
        break;
    case DateSourceAutomatic:
        if (thm()) {
            mode = DateSourceThm;
            valid = true;
        } else if (own()) {
            mode = 3;
            valid = true;
        }
        break;
    default: break;
    }
    dateSource = valid ? mode : int32_t(DateSourceNone);
}

bool CMP4MetaExport::Export()
{
    if (mode == ExportGpsTrack)
        return ExportTrack();
    return ExportFrames();
}

bool CMP4MetaExport::ExportFrames()
{
    if (mode != ExportSubtitles && writeHeader && !Write(kMetaCsvHeader))
        return false;
    // A clip without frames gives -1 here, so the loop is skipped.
    const int64_t last = std::min(lastFrame, m_totalFrames - 1);
    bool seen = false;
    int64_t latest = 0;
    for (int64_t n = std::max<int64_t>(0, firstFrame); n <= last; ++n) {
        if (Cancelled())
            return false;
        // Samples come in decoding order. With times 0, 3, 1, 2, 6, the 3 releases frame 0, while
        // 1 and 2 join the 3 in the map; the 6 then releases 1, 2, 3 in that order.
        const int64_t t = m_reader->GetVideoSampleTime(int32_t(n));
        // A later time than any before: the frames waiting show before this one.
        if (seen && t > latest && !EmitFrames())
            return false;
        if (!seen || t > latest)
            latest = t;
        seen = true;
        // The sum is made unsigned because signed overflow would be undefined. A time already
        // waiting keeps its first entry.
        m_waiting.emplace(t, int64_t(uint64_t(m_recordingTime) + uint64_t(t)));
    }
    // No later time follows the last group, so it is released here.
    if (!EmitFrames())
        return false;
    if (mode == ExportSubtitles)
        Write(m_cues.Close(FrameMilliseconds(GetProgress(), m_rateNum, m_rateDen)));
    return !WriteFailed();
}

bool CMP4MetaExport::EmitFrames()
{
    for (const auto& [t, date] : m_waiting) {
        GpsFixValues fix;
        bool dated = false;
        SYSTEMTIME rtmdDate{};
        FrameFix(t, &fix, &dated, &rtmdDate);
        if (dateSource == DateSourceThm || dateSource == DateSourceCreation || dateSource == DateSourceLastWrite) {
            // Counted from the frame index, not from t. Multiplying before dividing avoids
            // accumulated rounding, and 128 bits hold the product: frame 30 at 30000/1001 gives
            // 10,010,000, or 1.001 s.
            const int64_t elapsed =
                int64_t(__int128(firstFrame + GetProgress()) * m_rateDen * 10000000 / m_rateNum);
            m_dateValid = DerivedFrameDate(dateSource, m_baseTime, elapsed, adjust, &m_date);
            m_unixTime = m_dateValid ? UnixSecondsOf(m_date) : 0;
            WriteDateFrame();
        } else {
            m_dateValid = false;
            if (dateSource == 3) {
                FILETIME ft;
                ft.dwLowDateTime = DWORD(uint64_t(date));
                ft.dwHighDateTime = DWORD(uint64_t(date) >> 32);
                if (dated)
                    m_date = rtmdDate, m_dateValid = true;
                else
                    m_dateValid = date > 0 && FileTimeToSystemTime(&ft, &m_date);
                // Only this branch adjusts here; derived dates were handed the adjustment in
                // DerivedFrameDate.
                if (m_dateValid && adjust.Active())
                    AdjustSystemTime(m_date, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes,
                                     adjust.seconds);
            }
            m_unixTime = m_dateValid ? UnixSecondsOf(m_date) : 0;
            WriteGpsFrame(fix);
        }
        // Set after the row is written, so the writers still see the preceding frame's time in it.
        m_previousUnixTime = m_unixTime;
        m_framesWritten.fetch_add(1, std::memory_order_relaxed);
        if (WriteFailed())
            break;
    }
    m_waiting.clear();
    m_firstEmission = false;
    return !WriteFailed();
}

void CMP4MetaExport::FrameFix(int64_t t, GpsFixValues* fix, bool* dated, SYSTEMTIME* date)
{
    fix->Clear();
    *dated = false;
    Mp4Track* meta = m_reader->MetaTrack();
    Mp4TimeTable* time = meta ? meta->TimeTable().get() : nullptr;
    switch (m_gpsSource) {
    case Mp4GpsLocation: {
        // The clip has a single location, so only the first group released carries it, which is
        // frame 0 alone for times 0, 3, 1.
        if (!m_firstEmission)
            break;
        double latitude = 0, longitude = 0, altitude = 0;
        const int32_t n = m_reader->GetLocation(&latitude, &longitude, &altitude);
        fix->latitude = latitude;
        fix->longitude = longitude;
        fix->altitude = altitude;
        // The reader returns how many values it found: 2 gives a position without altitude, 3
        // gives both.
        fix->latitudeValid = fix->longitudeValid = n >= 2;
        fix->altitudeValid = n >= 3;
        break;
    }
    case Mp4GpsNmea:
        if (time)
            meta->ParseNmeaSample(time->SampleAtTime(t), fix);
        break;
    case Mp4GpsGpmf:
        if (meta)
            meta->ParseGpmfSample(t, fix);
        // Whatever the parser set, a course is not taken from this source.
        fix->courseValid = false;
        break;
    case Mp4GpsCamm:
        if (time)
            m_reader->GetMetaTrackGpsFix(time->SampleAtTime(t), fix);
        break;
    case Mp4GpsLog: m_reader->GetGpsLogFix(t, fix); break;
    default: break;
    }
    // A real-time metadata track dates every frame, and may carry its fix.
    if (m_rtmd && time) {
        RtmdValues values;
        GpsFixValues rtmdFix;
        if (SUCCEEDED(meta->ParseRtmdSample(time->SampleAtTime(t), &values, &rtmdFix))) {
            // The track's date is used whatever the GPS source is, but its fix replaces the one
            // found above only when the track is itself that source.
            if (m_gpsSource == Mp4GpsRtmd)
                *fix = rtmdFix;
            if (values.dateTimeValid) {
                *date = SYSTEMTIME{};
                date->wYear = WORD(values.year);
                date->wMonth = WORD(values.month);
                date->wDay = WORD(values.day);
                date->wHour = WORD(values.hour);
                date->wMinute = WORD(values.minute);
                date->wSecond = WORD(values.seconds);
                *dated = true;
            }
        }
    }
}
