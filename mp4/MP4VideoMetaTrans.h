#pragma once
// CMP4VideoMetaTrans ("MP4 Metadata"): turns each Mp4MetaSample of the demultiplexer's "Meta" pin
// into the RGB32 picture of the camera-data panel beside the video: source label, recording date
// and time, file position with the picture type, and the clip's exposure items or the frame's GPS
// items. It keeps the first frame after a start or seek for the graph, and posts the current
// position to the map window at most once per 500-ms slot.

#include "core/graph/GpsFixMessage.h"
#include "core/graph/PanelCanvas.h"
#include "dshow/base/Transform.h"
#include "mp4/Mp4ItemTexts.h"
#include "mp4/Mp4MetaSample.h"

#include <cstdint>
#include <string>

KOBU_DEFINE_GUID(CLSID_MP4VideoMetaTrans, 0xD00F4D08, 0xCFCE, 0x11DF, 0x9D, 0xDF, 0xF9, 0x04, 0xE0, 0xD7, 0x20, 0x85);

class CMP4VideoMetaTrans : public CTransformFilter {
public:
    CMP4VideoMetaTrans();
    ~CMP4VideoMetaTrans() override;

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StopStreaming() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the graph.
    void SetDateSource(int32_t mode, bool found, int64_t baseTime, int32_t timeSource, bool speedKnown,
                       double speedFactor, bool exposurePresent, const Mp4ExposureValues& exposure);
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);
    void SetDateTimeFormat(int32_t dateFormat, int32_t timeFormat);
    void SetPanelSize(int32_t width, int32_t height);
    void SetFrameRate(int32_t code, int64_t frameDuration);
    void SetDropNotation(int32_t notation) { m_texts.Settings().dropNotation = notation; }
    void SetFrameNumbers(bool on) { m_texts.Settings().frameNumbers = on; }
    void SetGpsDisplay(bool decimalDegrees, bool imperial);
    void SetPanelMode(int32_t mode);
    void SetPanelLayout();

    // Calls of the main window.
    void SetNotifyWindow(HWND window);
    bool GetGpsPositionText(std::string* text);
    // The first frame after a start, flush or new segment and its date.
    void GetFirstFrame(Mp4MetaSample* sample, SYSTEMTIME* date);

    int32_t PanelWidth() const { return m_panelWidth; }
    int32_t PanelHeight() const { return m_panelHeight; }
    int32_t OutputWidth() const { return m_outputWidth; }
    int32_t ColumnX(int column) const { return m_columnX[column]; }
    int32_t RowY(int row) const { return m_rowY[row]; }
    int32_t RowHeight() const { return m_rowHeight; }
    int32_t LabelX() const { return m_labelX; }
    CMp4ItemTexts& Texts() { return m_texts; }

private:
    void DrawPanel();
    std::string Item(Mp4TextItem item);
    void FillFix(Mp4TextItem item, const std::string& text);
    void PostOrDropPending();
    GpsFixMessage* FixOfCurrentSample();
    void ResetFrameCounter();

    CCritSec m_streamLock;
    CCritSec m_notifyLock;

    int32_t m_panelWidth = 700, m_panelHeight = 100, m_outputWidth = 700;
    int32_t m_outputBitCount = 32;
    int32_t m_rowHeight = 29;
    int32_t m_columnX[5] = {};
    int32_t m_rowY[3] = {};
    int32_t m_labelX = 0, m_labelY = 2, m_ampmX = 0, m_ampmY = 0;
    int32_t m_panelMode = 0;
    int64_t m_graphFrameDuration = 0;

    CMp4ItemTexts m_texts;
    int64_t m_baseTime = 0;
    bool m_speedKnown = false;
    double m_speedFactor = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};

    Mp4MetaSample m_sample{};
    SYSTEMTIME m_date{};
    bool m_hasDate = false;
    int64_t m_frameCounter = 0;
    Mp4MetaSample m_firstSample{};
    SYSTEMTIME m_firstDate{};

    CPanelCanvas m_canvas;

    HWND m_notifyWindow = nullptr;
    bool m_notify = false;
    GpsFixMessage* m_pending = nullptr;
    std::string m_postedLatitude, m_postedLongitude;
    uint64_t m_lastSlot = 0;
};
