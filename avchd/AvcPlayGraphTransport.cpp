// The AVCHD player's reader and panel under the panel players' transport: positions, steps, the
// frame on screen and the panel's snapshot.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"

HRESULT CAVCPlayGraph::StepReader(bool gop, bool forward)
{
    if (!m_pDemux)
        return E_UNEXPECTED;
    return gop ? m_pDemux->StepGop(forward) : m_pDemux->StepFrame(forward);
}

// Sets the start position and frame index to the values they already have, which sends the reader
// back to where it last started.
HRESULT CAVCPlayGraph::RecueReader()
{
    return m_pDemux ? m_pDemux->SetStartPosition(m_pDemux->StartPosition(), m_pDemux->FrameIndex()) : E_UNEXPECTED;
}

HRESULT CAVCPlayGraph::PlaceReaderOnLastFrame() { return m_pDemux ? m_pDemux->SeekToLastFrame() : E_UNEXPECTED; }

// Only S_OK counts as a position; another success code such as S_FALSE gives false.
bool CAVCPlayGraph::PanelFramePosition(int64_t* position)
{
    return m_pPanel && m_pPanel->GetFrameTime(position) == S_OK;
}

bool CAVCPlayGraph::PanelPositionAt(REFERENCE_TIME time, int64_t* position)
{
    return m_pPanel && m_pPanel->AlignToFrameTime(time, position);
}

// The position is set even when the pause failed, and the pause's error is then the one returned.
// A player that was not running is left where it is.
HRESULT CAVCPlayGraph::PauseForDrag(bool running, int64_t position)
{
    if (!running)
        return S_OK;
    const HRESULT paused = PauseAndSyncMeta();
    const HRESULT hr = SetPosition(position);
    return FAILED(paused) ? paused : hr;
}

// The position is read only after a successful pause, so on failure the caller's value stays.
// Whether reading it worked does not change the result.
HRESULT CAVCPlayGraph::PauseAfterRendererChange(bool running, int64_t* position)
{
    if (!running)
        return CPanelPlayGraph::PauseAfterRendererChange(running, position);
    const HRESULT hr = PauseAndSyncMeta();
    if (SUCCEEDED(hr))
        GetFrameTime(position);
    return hr;
}

// Either pointer may be null when the caller wants just the other value.
HRESULT CAVCPlayGraph::GetStartPosition(int64_t* position, int32_t* frameIndex)
{
    if (!m_pDemux)
        return E_UNEXPECTED;
    if (position)
        *position = m_pDemux->StartPosition();
    if (frameIndex)
        *frameIndex = m_pDemux->FrameIndex();
    return S_OK;
}

HRESULT CAVCPlayGraph::SetStartPosition(int64_t position, int32_t frameIndex)
{
    return m_pDemux ? m_pDemux->SetStartPosition(position, frameIndex) : E_UNEXPECTED;
}

HRESULT CAVCPlayGraph::GetCurrentPosition(int64_t* position)
{
    return m_pDemux ? m_pDemux->GetCurrentPosition(position) : E_NOINTERFACE;
}

HRESULT CAVCPlayGraph::GetFrameTime(int64_t* position)
{
    return m_pPanel ? m_pPanel->GetFrameTime(position) : E_NOINTERFACE;
}

// One snapshot supplies all four values, so they belong together even if the panel moves on
// meanwhile. Null pointers are skipped, and without a panel nothing is written.
bool CAVCPlayGraph::GetCurrentMetadata(int64_t* time, int32_t* pictureType, SYSTEMTIME* date, MetaTagTable* tags)
{
    if (!m_pPanel)
        return false;
    const AvcMetaSnapshot s = m_pPanel->Snapshot();
    if (time)
        *time = s.pts90k;
    if (pictureType)
        *pictureType = s.pictureType;
    if (date)
        *date = s.date;
    if (tags)
        *tags = s.tags;
    return true;
}
