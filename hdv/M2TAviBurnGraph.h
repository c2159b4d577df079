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
                       int32_t seconds);

    // is720: the clip is 1280x720; withAudio: BurnIA; crop: BurnCR, the overlay cut to its items.
    HRESULT Build(const char* input, const char* output, const char* compressor, bool is720, bool withAudio,
                  bool crop);
    // Byte positions and frame indices of the In and Out marks (a negative end: to the end of the file).
    HRESULT SetRange(int64_t startPosition, int32_t startFrame, int64_t endPosition, int32_t endFrame);
    // Chunks done of the range, as far as the overlay has drawn.
    HRESULT GetProgress(int64_t* chunks) const;
    // Whether the 1080 reader met a jump in the time stamps; never for 720p.
    bool HadDiscontinuities() const;
    bool UseFileCreationTime(const char* path);
    bool UseFileWriteTime(const char* path);
    // 1 with the code and first parameter of the first end event; 0 when none is queued.
    int GetEvent(LONG* code, LONG_PTR* param);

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
