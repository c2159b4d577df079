#pragma once
// What the two HDV metadata panels (CM2TVideoMetaTrans for 1080, CM2TVideoMetaTrans720 for 720p)
// share: the display settings the player pushes, the camera items of each M2TMetaSample drawn as
// the panel below the video (time code and user bits, recording time and date, the camera settings,
// the date source's label and the stream clock), and which byte position is on screen at which
// stream time. The variant reads its samples into the pack set.

#include "core/graph/PanelTransformFilter.h"
#include "hdv/HdvItemTexts.h"
#include "hdv/HdvPackSet.h"

#include <cstdint>

class CHdvPanelFilter : public CPanelTransformFilter {
public:
    CHdvPanelFilter(REFCLSID clsid, int32_t narrowWidth, int32_t wideWidth, LONG buffers);

    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the player graph (written while the graph is stopped or paused).
    void SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, int32_t timeFormat);
    void SetDropFrameNotation(int32_t notation) { m_texts.SetDropFrameNotation(notation); }
    void SetDateSource(int32_t mode, bool valid, int64_t baseTime);
    void SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                           int32_t seconds);

    // The byte position of the frame on screen: 0 with it, or 1 while running before the first
    // frame (the answer unchanged). Not running: 0 and the last position answered.
    HRESULT GetFrameTime(int64_t* position);

    int64_t FrameCounter() const { return m_frames; }
    size_t TimeMapSize();
    const HdvPackSet& Packs() const { return m_packs; }
    int32_t DateSourceMode() const { return m_texts.DateSourceMode(); }

protected:
    // How much of the time map a look-up keeps before the frame it found, and whether stopping and
    // flushing clear it too.
    virtual REFERENCE_TIME KeptBeforeFrame() const = 0;
    virtual bool ClearMapOnStop() const = 0;
    // Updates the last position from GetFrameTime's answers (else from the frames transformed).
    virtual bool PositionFromLookups() const = 0;
    // Draws the frame of the pack set and the date and time worked out from it; what Transform
    // shares after reading the sample.
    HRESULT DrawFrame(IMediaSample* out, REFERENCE_TIME start, int64_t position);
    void DrawPanel();

    CCritSec m_transformLock;
    int64_t m_frames = 0;
    int64_t m_lastPosition = 0;
    CFrameTimeMap m_timeMap;
    HdvPackSet m_packs;
    CHdvItemTexts m_texts{HdvTextFlavour::Panel};
};
