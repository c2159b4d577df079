#pragma once
// CDvMetaTrans: the transform that turns the camera data of each DV frame into the RGB32 picture of
// the metadata panel beside the video: fifteen short texts in five columns and three rows, drawn
// with GDI into a DIB. Its input is either DV frames (it gathers their packs) or the AVI
// demultiplexer's DvMetaSample stream. It keeps the 16:9 flag of the frame and a snapshot of the
// first frame after each start, flush or new segment, which the playback graph reads.

#include "core/camera/DvPackTable.h"
#include "dshow/base/Transform.h"
#include "core/camera/DvItemTexts.h"
#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <atomic>
#include <cstdint>

// {A87D0ADA-5E2E-4538-82CE-5B2C4E906A9C}
KOBU_DEFINE_GUID(CLSID_DvMetaTrans, 0xA87D0ADA, 0x5E2E, 0x4538, 0x82, 0xCE, 0x5B, 0x2C, 0x4E, 0x90, 0x6A, 0x9C);

class CDvMetaTrans : public CTransformFilter {
public:
    CDvMetaTrans();
    ~CDvMetaTrans() override;

    // CTransformFilter
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // Settings of the owner, written before the graph runs (the date source and the adjustment
    // also while it runs: they take effect from the next sample).
    int32_t m_panelWidth = 700;
    int32_t m_panelHeight = 100;
    int32_t m_rowLength = 700;
    bool m_vmr7Panel = false;
    int32_t m_dateOrder = 1;
    int32_t m_centuryPivot = 90;
    bool m_twelveHour = false;
    int32_t m_dropSeparatorStyle = 0;
    bool m_frameNumberMode = false;
    std::atomic<int32_t> m_dateSourceMode{0};
    std::atomic<bool> m_dateSourceAvailable{false};
    std::atomic<int64_t> m_baseTime{0};

    void SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                           int32_t seconds);
    bool AdjustEnabled() const { return m_adjustEnabled; }
    void UpdateLayout();

    // Read by the playback graph, without a lock.
    int32_t RateType() const { return m_rateType; }
    bool Is16x9() const { return m_wide; }
    int64_t FrameNumber() const { return m_frameNumber; }
    int64_t SnapshotFrameNumber() const { return m_snapshotFrame; }
    const SYSTEMTIME& SnapshotTime() const { return m_snapshotTime; }
    const DvPackTable& SnapshotPacks() const { return m_snapshotPacks; }

    // The layout (column 1..5, row 1..3) and fonts in use, for the owner and tests.
    int32_t ColumnX(int column) const { return m_columnX[column - 1]; }
    int32_t RowY(int row) const { return m_rowY[row - 1]; }
    int32_t AmPmX() const { return m_ampmX; }
    int32_t PrefixX() const { return m_prefixX; }
    int32_t FontHeight() const { return m_fontHeight; }
    // The text of an item as the last frame drew it.
    std::string ItemText(DvTextItem item);

private:
    // Drawing (DvPanelDrawing.cpp).
    bool CreatePanelBitmap();
    void FreePanelBitmap();
    void DrawPanel();
    void DrawItem(DvTextItem item, int column, int row);

    void ReadPacks(const BYTE* data, long length);
    void ReadFrameNumber(IMediaSample* pIn);
    void FrameDateTime();

    // Output format: the connected output's bitmap header.
    BITMAPINFOHEADER m_outputHeader{};

    // Per frame.
    DvPackTable m_packs{};
    int32_t m_rateType = 2;
    bool m_pal = true;
    int32_t m_fieldsPerSecond = 50;
    double m_linePeriod = 64e-6;
    std::atomic<bool> m_wide{false};
    std::atomic<int64_t> m_frameNumber{0};
    bool m_frameNumberKnown = false;
    bool m_adjusted = false;
    int64_t m_sampleCounter = 0;
    SYSTEMTIME m_time{};
    bool m_dateValid = false, m_timeValid = false;
    DvLastValidDateTime m_lastValid;
    int64_t m_snapshotFrame = 0;
    DvPackTable m_snapshotPacks{};
    SYSTEMTIME m_snapshotTime{};
    bool m_dvInput = true;

    // Adjustment.
    bool m_adjustEnabled = false;
    int32_t m_adjustment[6] = {};

    CDvItemTexts m_texts{DvTextVariant::Panel};

    // Drawing resources and layout.
    HDC m_dc = nullptr;
    HFONT m_mainFont = nullptr, m_ampmFont = nullptr, m_prefixFont = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr, m_oldFont = nullptr;
    BYTE* m_bits = nullptr;
    bool m_bitmapCreated = false;
    int32_t m_fontHeight = 32;
    int32_t m_columnX[5] = {};
    int32_t m_rowY[3] = {};
    int32_t m_textWidth = 0, m_ampmWidth = 0;
    int32_t m_ampmX = 0, m_ampmY = 0, m_prefixX = 0, m_prefixY = 0;
};
