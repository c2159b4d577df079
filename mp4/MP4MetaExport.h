#pragma once
// CMP4MetaExport: the recording date and GPS data of an MP4 or MOV clip written to a CSV table, SRT
// subtitles or a GPX track on a worker thread. It reads the clip with the raw reader: the video
// track's samples are put into presentation order by their times and each frame asks the clip's
// GPS source (location, NMEA, real-time metadata, GPMF, camera motion or a GPS log) for its fix; the
// GPS track walks the source's own fixes. Settings and the protocol are the worker's
// (core/export/MetaExportWorker.h); progress counts frames written (a GPS track's stays at 0).

#include "core/camera/GpsFixValues.h"
#include "core/export/MetaExportWorker.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/export/ThmExportTexts.h"
#include "core/mp4/Mp4RawReader.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class CMP4MetaExport : public CMetaExportWorker {
public:
    CMP4MetaExport();
    ~CMP4MetaExport() override;

    // The frames exported (video sample indices); Open sets the whole clip. With rangeFlag the GPS
    // track keeps to the fixes of the range's times too.
    int64_t firstFrame = 0;
    int64_t lastFrame = -1;
    bool rangeFlag = false;

    // Opens the clip with a new reader, describes its video, finds its GPS source and resolves the
    // date source and the frame rate; false with the error kind (1, 5 or 6), the reader's HRESULT as
    // the error value.
    bool Open(const char* path) override;

    int64_t GetProgress() const override { return m_framesWritten.load(std::memory_order_relaxed); }
    int64_t GetProgressTotal() const override { return m_totalFrames; }
    int64_t GetFramesWritten() const { return GetProgress(); }
    int64_t GetTotalFrames() const { return m_totalFrames; }

    // Facts of the opened clip.
    int32_t FrameRateType() const { return m_rateType; }
    int32_t GpsSource() const { return m_gpsSource; }
    int64_t BaseTime() const override { return m_baseTime; }
    int64_t DurationMs() const { return m_durationMs; }

protected:
    bool IsOpen() const override { return m_reader != nullptr; }
    bool Export() override;

private:
    void ResolveDateSource(const char* path);
    bool ExportFrames();
    bool EmitFrames();
    void FrameFix(int64_t t, GpsFixValues* fix, bool* dated, SYSTEMTIME* date);
    void WriteGpsFrame(const GpsFixValues& fix);
    void WriteDateFrame();
    std::string Progress() const;
    std::string DateText() const;
    std::string TimeText(bool cue) const;

    bool ExportTrack();
    bool ReadTrackFix(int64_t index, int32_t fixInSample, GpsFixValues* fix, bool* end);
    void WriteTrackPoint(const GpsFixValues& fix);

    std::unique_ptr<Mpeg4DemuxNamespace::CMP4RawReader> m_reader;
    int64_t m_rateNum = 30000, m_rateDen = 1001;
    int32_t m_rateType = 0;
    int64_t m_durationMs = 0;
    int32_t m_gpsSource = 0;
    bool m_rtmd = false;
    int64_t m_baseTime = 0;
    int64_t m_recordingTime = 0;
    ThmExportTexts m_thmCells, m_thmCues;
    int64_t m_totalFrames = 0;
    std::atomic<int64_t> m_framesWritten{0};

    // The frames waiting for presentation order: time to date (100 ns each).
    std::map<int64_t, int64_t> m_waiting;
    bool m_firstEmission = true;
    bool m_dateValid = false;
    SYSTEMTIME m_date{};
    int64_t m_unixTime = 0, m_previousUnixTime = 0;
    GpsFixValues m_previousFix;
    CSubtitleCueWriter m_cues;
    GpsFixValues m_previousTrackFix;
    bool m_havePreviousTrackFix = false;
};
