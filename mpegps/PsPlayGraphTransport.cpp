// The program-stream player's reader and panel under the panel players' transport: positions,
// steps, the frame on screen and the panel's snapshot, the pause that puts the panel in step, and
// the rectangles it keeps as given.

#include "mpegps/PSPlayGraph.h"

#include "core/codecs/MakerCodecInterfaces.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"

namespace {

// The QuickSync decoder made anew for a new renderer takes the AVC decoder's name.
constexpr PlayGraphVideoCodec kPsCodec{&CLSID_QsvMpeg2Decoder, "MPEG-2", "MPEG Decoder", "AVC Decoder"};
// A graph that cannot cue counts as paused; of several errors the last is reported.
constexpr PlayGraphPauseRule kPsPauseRule{VFW_S_CANT_CUE, true};
constexpr PlayGraphEventRule kPsEventRule{true, true};

} // namespace

CPSPlayGraph::CPSPlayGraph() : CPanelPlayGraph(kPsCodec, kPsPauseRule, kPsEventRule)
{
    m_normalise2176 = false;
    m_panelProgressive = false;
    m_dateValid = false;
}

HRESULT CPSPlayGraph::SetVideoWindowRect(const RECT& native, const RECT& window)
{
    RECT fitted = window;
    return CPanelPlayGraph::SetVideoWindowRect(native, fitted);
}

HRESULT CPSPlayGraph::SetMetaWindowRect(const RECT& native, const RECT& window, int32_t verticalOffset)
{
    RECT placed = window;
    return CPanelPlayGraph::SetMetaWindowRect(native, placed, verticalOffset);
}

HRESULT CPSPlayGraph::PauseAndSyncMeta()
{
    int64_t position = 0;
    bool found = m_rendererKind != RendererEvr && PanelFramePosition(&position);
    if (const HRESULT hr = PauseAndConfirm(); FAILED(hr))
        return hr;
    HRESULT result = S_OK;
    if (m_rendererKind == RendererEvr && m_pVideoDisplay) {
        LONGLONG time = 0;
        result = ShownPictureTime(&time);
        found = SUCCEEDED(result) && PanelPositionAt(time, &position);
    }
    SeekToTime(found ? position : 0);
    return result;
}

// ---- The reader and the panel

HRESULT CPSPlayGraph::StepReader(bool gop, bool forward)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    return gop ? m_pReader->StepGop(forward) : m_pReader->StepFrame(forward);
}

HRESULT CPSPlayGraph::RecueReader()
{
    if (!m_pReader)
        return E_UNEXPECTED;
    return m_pReader->SetStartPosition(m_pReader->StartPosition(), m_pReader->FrameIndex());
}

HRESULT CPSPlayGraph::PlaceReaderOnLastFrame()
{
    if (m_pReader)
        m_pReader->GoToLastFrame();
    return S_OK;
}

bool CPSPlayGraph::PanelFramePosition(int64_t* position)
{
    return m_pPanel && m_pPanel->GetFrameTime(position) == S_OK;
}

bool CPSPlayGraph::PanelPositionAt(REFERENCE_TIME time, int64_t* position)
{
    return m_pPanel && m_pPanel->FindPositionAt(time, position);
}

HRESULT CPSPlayGraph::GetFrameTime(int64_t* position)
{
    return m_pPanel ? m_pPanel->GetFrameTime(position) : E_NOINTERFACE;
}

HRESULT CPSPlayGraph::GetCurrentPosition(int64_t* position)
{
    return m_pReader ? m_pReader->GetCurrentPosition(position) : E_NOINTERFACE;
}

HRESULT CPSPlayGraph::GetStartPosition(int64_t* position, int32_t* frameIndex)
{
    if (!m_pReader)
        return E_UNEXPECTED;
    if (position)
        *position = m_pReader->StartPosition();
    if (frameIndex)
        *frameIndex = m_pReader->FrameIndex();
    return S_OK;
}

int64_t CPSPlayGraph::GetStreamTime()
{
    if (!m_pReader)
        return 0;
    return (int64_t(m_pReader->FrameIndex()) * m_pReader->FrameTicks() + m_pReader->GopIPts() - m_firstPts) * 1000 / 9;
}

HRESULT CPSPlayGraph::SetStartPosition(int64_t position, int32_t frameIndex)
{
    return m_pReader ? m_pReader->SetStartPosition(position, frameIndex) : E_UNEXPECTED;
}

bool CPSPlayGraph::GetCurrentMetadata(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date,
                                      JpegExifValues* thm)
{
    if (!m_pPanel)
        return false;
    m_pPanel->GetFirstFrameSnapshot(header, record, date);
    if (thm)
        *thm = m_thm;
    return true;
}
