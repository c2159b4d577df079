#pragma once
// The base of the metadata panel filters: a transform from a demultiplexer's "Meta" stream to the
// RGB32 pictures of the panel a second video renderer shows below the video. It offers and checks
// the panel's media types, asks for its buffers, follows a renderer that wants a wider surface,
// lays the panel out on a grid of 43 character columns and three rows, and hands the drawn surface
// (black when none could be made) to the output sample. The family reads its samples and draws.

#include "core/graph/FrameTimeMap.h"
#include "core/graph/PanelCanvas.h"
#include "dshow/base/Transform.h"

#include <cstdint>

class CPanelTransformFilter : public CTransformFilter {
public:
    // narrowWidth and wideWidth: the panel widths offered for a panel lower than 100 pixels and for
    // one of 100; buffers: how many output buffers to ask for.
    CPanelTransformFilter(REFCLSID clsid, int32_t narrowWidth, int32_t wideWidth, LONG buffers);
    ~CPanelTransformFilter() override;

    // The input is the Meta stream (MEDIATYPE_Stream, no subtype).
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    // Position 0 RGB32 at the panel width this filter offers for its height, 1 RGB24.
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // Only RGB32 at least the panel's width and of its height.
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;

    // The panel's and the drawing surface's width, and the height.
    void SetPanelSize(int32_t width, int32_t height);
    int32_t PanelWidth() const { return m_panelWidth; }
    int32_t PanelHeight() const { return m_panelHeight; }
    int32_t SurfaceWidth() const { return m_surfaceWidth; }
    int32_t ColumnX(int column) const { return m_columnX[column - 1]; }
    int32_t RowY(int row) const { return m_rowY[row - 1]; }
    int32_t FontHeight() const { return m_fontHeight; }
    int32_t LabelX() const { return m_labelX; }

protected:
    // The grid: item columns of the camera layout (mode 0, five columns) or of the GPS layout (mode
    // 1, three), rows at thirds of the height, the item font's height, and the places of AM/PM
    // beside the time (in column timeColumn) and of the date source's label after it.
    void LayOut(int32_t mode, bool twelveHour, int timeColumn);
    // A renderer that changed the surface (a new media type on the output sample): its width is
    // taken and the surface made again at it.
    void FollowOutputType(IMediaSample* out);
    // Makes the surface when there is none and clears it to black; whether there is one.
    bool PrepareSurface();
    // The drawn surface (GDI flushed), or black without one, into the output sample.
    void DeliverSurface(IMediaSample* out);
    BITMAPINFOHEADER OutputBitmap() const;
    void DrawItemText(int column, int row, const std::string& text);

    CPanelCanvas m_canvas;
    size_t m_canvasBytes = 0;   // of the canvas's bits
    int32_t m_panelWidth = 700, m_panelHeight = 100, m_surfaceWidth = 700;
    int32_t m_columnX[5] = {};
    int32_t m_rowY[3] = {};
    int32_t m_fontHeight = 32;
    int32_t m_markX = 0, m_markY = 0, m_labelX = 0, m_labelY = 0;

private:
    const int32_t m_narrowWidth, m_wideWidth;
    const LONG m_buffers;
    BYTE m_outputFormat[88] = {};   // the output's VIDEOINFOHEADER
    int32_t m_layoutMode = 0;
    bool m_layoutTwelveHour = false;
    int m_layoutTimeColumn = 2;
};

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; null for other formats or
// format blocks too short to hold one.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt);
