#pragma once
// CAVCVideoMetaTrans: the transform that turns the AVCHD demultiplexer's AvcMetaSample of each frame
// into the RGB32 picture of the metadata panel beside the video: the camera items or the GPS items,
// the recording date and time from the date source in force, the source's label and the stream
// clock. It remembers which byte position is on screen at which stream time, keeps a snapshot of
// the first frame after every start or seek, and feeds the map window with GpsFixMessage records
// at most once a wall-clock second while running.

#include "avchd/AvcFrameMeta.h"
#include "avchd/AvcItemTexts.h"
#include "avchd/AvcMetaSample.h"
#include "core/graph/PanelGpsFeed.h"
#include "core/graph/PanelTransformFilter.h"
#include "win32/WinTypes.h"

#include <map>
#include <string>

#include "gdi/WinGdi.h"

// {9699BB42-2E8C-11DE-A511-74CB56D89593}
KOBU_DEFINE_GUID(CLSID_AVCVideoMetaTrans, 0x9699BB42, 0x2E8C, 0x11DE, 0xA5, 0x11, 0x74, 0xCB, 0x56, 0xD8, 0x95, 0x93);

// The camera data of the first frame after a start or seek, for the still-image commands.
struct AvcMetaSnapshot {
    MetaTagTable tags;
    int64_t pts90k = 0;
    int32_t pictureType = 15;
    SYSTEMTIME date{};   // after date source and adjustment
};

class CAVCVideoMetaTrans : public CPanelTransformFilter {
public:
    CAVCVideoMetaTrans();
    ~CAVCVideoMetaTrans() override;

    // CTransformFilter
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the player graph, written while the graph is stopped or paused.
    void SetVideoFormat(int32_t width, int32_t height, int32_t rateNum, int32_t rateDen);
    void SetDateSource(int32_t mode, bool valid, int64_t baseTime);
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateTimeFormat(int32_t dateOrder, int32_t timeFormat);
    void SetPanelMode(int32_t mode) { m_panelMode = mode; }
    void SetDropNotation(int32_t notation) { m_texts.Settings().dropNotation = notation; }
    void SetDecimalDegrees(bool on) { m_texts.Settings().decimalDegrees = on; }
    void SetImperialUnits(bool on) { m_texts.Settings().imperialUnits = on; }
    void SetPanelLayout();
    // The stream's first time stamp (90 kHz): the panel's time stamp counts from it, so that a clip
    // reads 00:00:00.000 at its start whatever its camera's clock.
    void SetTimeOrigin(int64_t pts90k) { m_timeOrigin = pts90k; }

    void SetNotifyWindow(HWND window);
    // The byte position of the frame at the filter's stream time: S_OK, or S_FALSE (the answer
    // unchanged) while running before the first frame was shown. Not running: the last answer.
    HRESULT GetFrameTime(int64_t* position);
    // The byte position of the newest frame at or before the stream time; the map is not changed.
    bool AlignToFrameTime(REFERENCE_TIME time, int64_t* position);
    AvcMetaSnapshot Snapshot();
    bool GetGpsPositionText(std::string* text);

    // What the texts follow, for the tests.
    bool Ntsc() const { return m_texts.Settings().ntsc; }
    int32_t RateKind() const { return m_texts.Settings().rateKind; }
    double LinePeriod() const { return m_texts.Settings().linePeriod; }
    size_t TimeMapSize();

private:
    // Drawing (AvcPanelDrawing.cpp).
    void DrawPanel();
    void DrawItem(int column, int row, AvcTextItem item);
    std::string ItemText(AvcTextItem item);
    // The GPS feed's fixes (AvcPanelGps.cpp).
    void FillFixMessage(GpsFixMessage* message, AvcTextItem item, const std::string& text);
    void FillFixFromTable(GpsFixMessage* message, bool withTrack);

    void DecodeDate();
    AvcTextFrame Frame() const;

    CCritSec m_tableLock;
    CCritSec m_notifyLock;

    int32_t m_panelMode = 0;

    // Texts, date source and adjustment.
    CAvcItemTexts m_texts;
    AvcDateSettings m_dateSettings;

    // The current sample.
    MetaTagTable m_tags;
    int64_t m_pts90k = 0;
    int64_t m_timeOrigin = 0;
    int32_t m_pictureType = 15;
    int64_t m_samples = 0;
    SYSTEMTIME m_date{};
    bool m_dateValid = false;
    AvcMetaSnapshot m_snapshot;
    CFrameTimeMap m_timeMap;
    int64_t m_lastFrameTime = 0;

    CPanelGpsFeed m_gps;
};
