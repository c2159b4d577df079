#pragma once
// CM2TAviBurnGraph: writes, for an HDV tape transfer (1440x1080 or 1280x720), an AVI whose frames
// carry only the burned-in camera data on a transparent background (32-bit ARGB through the user's
// compressor, which must keep the alpha), optionally with the tape's sound decoded to PCM, for an
// editor to lay over the video. The video is never decoded: the reader's "Meta" pin feeds
// CM2TAlphaTrans. Positions are the reader's byte positions; progress counts its chunks.

#include "core/graph/OverlayAviGraph.h"
#include "hdv/M2TAlphaTrans.h"
#include "hdv/M2TFileGraph.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CM2TAviBurnGraph : public COverlayAviGraph<CM2TFileGraph, CM2TAlphaTrans> {
public:
    CM2TAviBurnGraph();
    ~CM2TAviBurnGraph();

    // Written by the creator before Build.
    int32_t m_centuryPivot = 90;
    int32_t m_dateSource = 2;               // DateSourceMode as asked; the one in force after Build
    bool m_baseGiven = false;               // a new time stamp: m_baseTime is the first frame's
    int64_t m_baseTime = 0;
    bool m_subtractClipLength = true;       // the last-write time marks the recording's end

    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds) override;
    void SetDateSource(int32_t mode) override { m_dateSource = mode; }
    void SetBaseTime(int64_t time) override
    {
        m_baseGiven = time > 0;
        m_baseTime = time > 0 ? time : 0;
    }
    void SetCenturyPivot(int32_t pivot) override { m_centuryPivot = pivot; }

    // is720: the clip is 1280x720; withAudio: BurnIA; crop: BurnCR, the overlay cut to its items.
    HRESULT Build(const char* input, const char* output, const char* compressor, bool is720, bool withAudio,
                  bool crop);
    HRESULT Build(const char* input, const char* output, const OverlayAviBuildSettings& settings,
                  int32_t* missing) override;
    // Byte positions and frame indices of the In and Out marks (a negative end: to the end of the file).
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame);
    HRESULT SetMarkedRange(const OverlayAviMarks& m) override
    {
        return SetRange(m.startPosition, m.startFrame, m.endPosition, m.endFrame);
    }
    // Chunks of the range.
    HRESULT GetDuration(int64_t* chunks) const override { return CM2TFileGraph::GetDuration(chunks); }
    // Chunks done of the range, as far as the overlay has drawn.
    HRESULT GetProgress(int64_t* chunks) const override;
    // Whether the 1080 reader met a jump in the time stamps; never for 720p.
    bool HadDiscontinuities() const override;
    bool ChecksDiscontinuities() const override { return true; }
    // The decoder of the tape's pictures is not the program's own.
    const char* LostFramesCause() const override { return "third-party decoder delivering out-of-sequence timestamps"; }
    // The mode in force; a tape has no companion file.
    void GetDateSource(int32_t* mode, std::string* companion) const override;
    bool LogsAskedDateSource() const override { return true; }
    bool Interlaced() const override { return !m_720Asked; }
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    int GetEvent(LONG* code, LONG_PTR* param) override;

    int32_t RateNumerator() const { return m_rateNum; }
    int32_t RateDenominator() const { return m_rateDen; }

private:
    HRESULT AddSource() override;
    IBaseFilter* SourceFilter() const override;
    HRESULT ConfigureOverlay(CM2TAlphaTrans& a) override;
    HRESULT AddSound(IBaseFilter* mux, bool* added) override;
    void ResolveDateSource();

    bool m_720Asked = false, m_withAudio = false, m_crop = false;
    int32_t m_rateNum = 30000, m_rateDen = 1001;
    int64_t m_dateBase = 0;
    int64_t m_firstPts = 0, m_clipTicks = 0;
};
