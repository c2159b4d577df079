// The DV player's displayed size, and its pause on the same frame after its renderers were
// reconnected for a display change.

#include "dv/DVPlayerGraph.h"

#include "dv/DvMetaTrans.h"

HRESULT CDVPlayerGraph::GetDisplaySize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    if (m_pVideoDisplay) {
        SIZE video{}, aspect{};
        const HRESULT hr = m_pVideoDisplay->GetNativeVideoSize(&video, &aspect);
        if (FAILED(hr))
            return hr;
        // No aspect height: nothing to scale the width by.
        if (aspect.cy == 0)
            return E_FAIL;
        *height = video.cy;
        *width = LONG(int64_t(video.cy) * aspect.cx / aspect.cy);
        return hr;
    }
    LONG aw = 0, ah = 0;
    if (m_pVideoWC9)
        return m_pVideoWC9->GetNativeVideoSize(width, height, &aw, &ah);
    if (m_pVideoWC7)
        return m_pVideoWC7->GetNativeVideoSize(width, height, &aw, &ah);
    if (m_pVideoBasic) {
        const HRESULT hr = m_pVideoBasic->GetVideoSize(width, height);
        if (SUCCEEDED(hr) && (*width == 720 || *width == 360))
            *width = (m_pMetaFilter && m_pMetaFilter->Is16x9() ? 16 : 12) * *height / 9;
        return hr;
    }
    return E_FAIL;
}

HRESULT CDVPlayerGraph::RecoverFromDisplayChange()
{
    int64_t frame = 0;
    if (FAILED(GetCurrentFrame(&frame)))
        frame = 0;
    HRESULT hr = ReconnectRenderers();
    if (FAILED(hr))
        return hr;
    hr = Pause();
    SeekFrame(frame);
    RefreshFrame();
    return hr;
}
