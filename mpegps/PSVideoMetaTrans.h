#pragma once
// CPSVideoMetaTrans: the transform that turns the program-stream reader's MetaSample307 of each
// picture into the RGB32 picture of the metadata panel beside the video: recording date and time
// (from the camera record or the date source in force), the camera's exposure items or its GPS
// items, the source tag and the stream clock. It remembers which stream position is on screen at
// which time, keeps a snapshot of the first picture after a start or seek, and feeds the map
// window with GpsFixMessage records at most once a second.

#include "core/graph/PanelGpsFeed.h"
#include "core/graph/PanelTransformFilter.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PsItemTexts.h"
#include "win32/WinTypes.h"

#include <map>
#include <string>
#include <vector>

#include "gdi/WinGdi.h"

// {85DAC3FE-038F-11DF-9698-618755D89593}
KOBU_DEFINE_GUID(CLSID_PSVideoMetaTrans, 0x85DAC3FE, 0x038F, 0x11DF, 0x96, 0x98, 0x61, 0x87, 0x55, 0xD8, 0x95, 0x93);

class CPSVideoMetaTrans : public CPanelTransformFilter {
public:
    CPSVideoMetaTrans();
    ~CPSVideoMetaTrans() override;

    // CTransformFilter
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the graph object.
    void SetDateSource(int32_t mode, bool valid, int64_t baseTime, const JpegExifValues* thm);
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateTimeFormat(int32_t dateOrder, int32_t clockMode);
    void SetDecimalDegrees(bool on) { m_texts.Settings().decimalDegrees = on; }
    void SetImperialUnits(bool on) { m_texts.Settings().imperialUnits = on; }
    void SetPanelMode(int32_t mode);
    void UpdatePanelLayout();

    void SetNotifyWindow(HWND window);
    // The position of the picture on screen: S_OK, or S_FALSE (position unchanged) while running
    // before the first picture was shown.
    HRESULT GetFrameTime(int64_t* position);
    bool FindPositionAt(REFERENCE_TIME time, int64_t* position);
    // The first picture's header, a copy of its record (malloc'ed, null when none; the caller frees
    // it) and its date.
    void GetFirstFrameSnapshot(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date);
    bool GetGpsPositionText(std::string* text);

    int32_t WidthInUse() const { return SurfaceWidth(); }
    int32_t TagX() const { return LabelX(); }
    int64_t FrameCounter() const { return m_frameCounter; }

private:
    // Panel drawing (PsPanelDrawing.cpp).
    void DrawPanel();
    std::string ItemText(PsTextItem item);
    // The GPS feed's fixes (PsPanelGps.cpp).
    void FillFixMessage(GpsFixMessage* message, PsTextItem item, const std::string& text);
    void FillFixFromRecord(GpsFixMessage* message);

    void ReadMetaSample(const BYTE* data, int32_t length);
    void DecodeDate();
    void ResetFrameCounter();

    CCritSec m_streamLock;
    CCritSec m_notifyLock;

    int32_t m_panelMode = 0;

    // Texts, date source and adjustment.
    CPsItemTexts m_texts;
    int64_t m_baseTime = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};

    // The current picture.
    int64_t m_pts90k = 0;
    int64_t m_position = 0;
    int64_t m_lastPosition = 0;
    int32_t m_pictureType = 1;
    int64_t m_frameDuration = 333666;
    SYSTEMTIME m_date{};
    bool m_dateDecoded = false;
    std::vector<BYTE> m_record;
    int64_t m_frameCounter = 0;
    BYTE m_snapshotHeader[MetaField::Header] = {};
    std::vector<BYTE> m_snapshotRecord;
    SYSTEMTIME m_snapshotDate{};
    CFrameTimeMap m_presentation;

    CPanelGpsFeed m_gps;
};
