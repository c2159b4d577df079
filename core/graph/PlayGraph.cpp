#include "core/graph/PlayGraph.h"

HRESULT CPlayGraph::PauseForDrag(bool running, int64_t position)
{
    if (!running)
        return S_OK;
    const HRESULT hr = SeekToPosition(position);
    const HRESULT paused = PauseAndSyncMeta();
    return FAILED(paused) ? paused : hr;
}

HRESULT CPlayGraph::PauseAtEnd() { return E_NOTIMPL; }

HRESULT CPlayGraph::Recue() { return E_NOTIMPL; }

HRESULT CPlayGraph::GetStartPosition(int64_t*, int32_t*) { return S_OK; }

HRESULT CPlayGraph::SetStartPosition(int64_t, int32_t) { return S_OK; }

bool CPlayGraph::ReadShownPosition(int64_t* position)
{
    const HRESULT hr = GetShownPosition(position);
    return m_traits.countsFrames ? SUCCEEDED(hr) : hr == S_OK;
}

HRESULT CPlayGraph::ChangeRenderer(int32_t, bool) { return E_NOTIMPL; }

HRESULT CPlayGraph::PauseAfterRendererChange(bool, int64_t* position)
{
    const HRESULT hr = Pause();
    if (SUCCEEDED(hr))
        GetReaderPosition(position);
    return hr;
}
