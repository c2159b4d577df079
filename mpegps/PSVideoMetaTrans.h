#pragma once
// CPSVideoMetaTrans: the transform that turns the program-stream reader's MetaSample307 of each
// picture into the RGB32 picture of the metadata panel beside the video: recording date and time
// (from the camera record or the date source in force), the camera's exposure items or its GPS
// items, the source tag and the stream clock. It remembers which stream position is on screen at
// which time, keeps a snapshot of the first picture after a start or seek, and feeds the map
// window with GpsFixMessage records at most once a second.

#include "core/graph/GpsFixMessage.h"
#include "core/graph/PanelCanvas.h"
#include "dshow/Transform.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PsItemTexts.h"
#include "win32/WinTypes.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "gdi/WinGdi.h"

// {85DAC3FE-038F-11DF-9698-618755D89593}
KOBU_DEFINE_GUID(CLSID_PSVideoMetaTrans, 0x85DAC3FE, 0x038F, 0x11DF, 0x96, 0x98, 0x61, 0x87, 0x55, 0xD8, 0x95, 0x93);

class CPSVideoMetaTrans : public CTransformFilter {
public:
    CPSVideoMetaTrans();
    ~CPSVideoMetaTrans() override;

    // CTransformFilter
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StopStreaming() override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the graph object.
    void SetDateSource(int32_t mode, bool valid, int64_t baseTime, const JpegExifValues* thm);
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateTimeFormat(int32_t dateOrder, int32_t clockMode);
    void SetPanelSize(int32_t width, int32_t height);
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

    int32_t PanelWidth() const { return m_panelWidth; }
    int32_t PanelHeight() const { return m_panelHeight; }
    int32_t WidthInUse() const { return m_widthInUse; }
    int32_t ColumnX(int column) const { return m_columnX[column - 1]; }
    int32_t RowY(int row) const { return m_rowY[row - 1]; }
    int32_t FontHeight() const { return m_fontHeight; }
    int32_t TagX() const { return m_tagX; }
    int64_t FrameCounter() const { return m_frameCounter; }

private:
    // Panel drawing (PsPanelDrawing.cpp).
    bool CreatePanelBitmap();
    void FreePanelBitmap();
    void DrawPanel();
    void DrawText(int column, int row, const std::string& text);
    std::string ItemText(PsTextItem item);
    // The GPS feed (PsPanelGps.cpp).
    GpsFixMessage* NewFixMessage() const;
    void FillFixMessage(GpsFixMessage* message, PsTextItem item, const std::string& text);
    void FillFixFromRecord(GpsFixMessage* message);
    void PostOrDropPending();

    void ReadMetaSample(const BYTE* data, int32_t length);
    void DecodeDate();
    void ResetFrameCounter();

    CCritSec m_streamLock;
    CCritSec m_notifyLock;

    // Geometry.
    int32_t m_panelWidth = 700, m_panelHeight = 100, m_widthInUse = 700;
    int32_t m_columnX[5] = {};
    int32_t m_rowY[3] = {};
    int32_t m_fontHeight = 32;
    int32_t m_tagX = 0, m_tagY = 0, m_ampmX = 0, m_ampmY = 0;
    int32_t m_timeWidth = 0, m_amWidth = 0;
    BYTE m_outputFormat[84] = {};   // the output's VIDEOINFOHEADER up to the colour count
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
    std::map<REFERENCE_TIME, int64_t> m_presentation;

    // Drawing.
    CPanelCanvas m_canvas;

    // The GPS feed.
    HWND m_notifyWindow = nullptr;
    bool m_feedActive = false;
    GpsFixMessage* m_pending = nullptr;
    std::time_t m_lastPostSecond = 0;
    double m_postedLatitude = 1000.0, m_postedLongitude = 1000.0;
};
