// CKOBUDlg: what the open playback graph reports (end, error, a removed device, a display
// change), and the option changes applied to it: display values with a re-cue, a new renderer, or
// a DV player built anew. Every failure here closes the file and names the operation.

#include "app/KOBUDlg.h"

#include "avchd/AVCPlayGraph.h"
#include "core/text/StatusText.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"

namespace {

constexpr LONG kDeviceRemoved = EC_DEVICE_LOST;

} // namespace

LRESULT CKOBUDlg::OnDvGraphEvent(WPARAM, LPARAM)
{
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (!m_pDvGraph || !m_pDvGraph->GetNotifyEvent(&code, &parameter))
        return 0;
    switch (code) {
    case EC_ERRORABORT:
        OnFileClose();
        ShowHResultError(m_hWnd, "Error!", "Failed while attempting to play DV file", HRESULT(parameter));
        break;
    case kDeviceRemoved:
        OnFileClose();
        MessageBox("The currently used DV device has been removed.", "Device removed or unplugged", MB_ICONHAND);
        break;
    case EC_COMPLETE:
    case EC_USERABORT:
        Pause();
        RefreshSliderPosition();
        m_pDvGraph->RefreshFrame();
        ShowPausedState();
        break;
    case EC_DISPLAY_CHANGED: {
        OAFilterState state = State_Paused;
        ReadGraphState(&state);
        int64_t frame = 0;
        if (FAILED(m_pDvGraph->GetCurrentFrame(&frame))) {
            frame = 0;
            m_nDvRestoreFrame = -1;
        }
        HRESULT hr = m_pDvGraph->ReconnectRenderers();
        if (SUCCEEDED(hr)) {
            hr = m_pDvGraph->Pause();
            m_pDvGraph->SeekFrame(frame);
            RefreshSliderPosition();
            m_pDvGraph->RefreshFrame();
            ShowPausedState();
            if (SUCCEEDED(hr)) {
                StopPositionTimer();
                LayoutControls();
                m_bPlaying = 0;
            }
        }
        if (FAILED(hr))
            FailAndClose("Renderer reset failure", m_pDvGraph->LastError(), hr);
        break;
    }
    default:
        break;
    }
    return 0;
}

namespace {

constexpr char kDvDeviceRemoved[] = "The currently used DV device has been removed.";

// An error or a removed device closes the file of a stream or MP4/MOV player and says why; false
// for the other events. A file on a device that went away cannot go on playing: the same end as
// for DV, told with DV's words by the families that have none of their own.
bool CloseForEvent(CKOBUDlg& dlg, LONG code, LONG_PTR parameter, const char* failureText,
                   const char* removedText = kDvDeviceRemoved)
{
    switch (code) {
    case EC_ERRORABORT:
        dlg.OnFileClose();
        ShowHResultError(dlg.GetSafeHwnd(), "Error!", failureText, HRESULT(parameter));
        return true;
    case kDeviceRemoved:
        dlg.OnFileClose();
        dlg.MessageBox(removedText, "Device removed or unplugged", MB_ICONHAND);
        return true;
    default: return false;
    }
}

// The HDV, AVCHD and program-stream players answer the same event and reset calls.
template <class Graph>
void HandleStreamGraphEvent(CKOBUDlg& dlg, Graph*& graph, const char* failureText,
                            const char* removedText = kDvDeviceRemoved)
{
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (!graph || !graph->ProcessEvents(&code, &parameter))
        return;
    dlg.StopTimer5();
    if (CloseForEvent(dlg, code, parameter, failureText, removedText))
        return;
    switch (code) {
    case EC_COMPLETE:
    case EC_USERABORT:
        dlg.StopPositionTimer();
        graph->PauseAndRefresh();
        dlg.m_sldSeek.SetPosition(dlg.m_sldSeek.m_nLength);
        dlg.ShowPausedState();
        break;
    case EC_DISPLAY_CHANGED: {
        OAFilterState state = State_Paused;
        dlg.ReadGraphState(&state);
        int64_t start = 0;
        int32_t frameIndex = 0;
        graph->GetStartPosition(&start, &frameIndex);
        HRESULT hr = graph->ResetMetaRenderer();
        if (SUCCEEDED(hr)) {
            graph->SetStartPosition(start, frameIndex);
            hr = graph->Pause();
            int64_t position = 0;
            graph->GetCurrentPosition(&position);
            if (SUCCEEDED(hr)) {
                dlg.ShowPausedState();
                dlg.StopPositionTimer();
                dlg.m_sldSeek.SetPosition(position);
                dlg.LayoutControls();
                dlg.m_bPlaying = 0;
            }
        }
        if (FAILED(hr))
            dlg.FailAndClose("Renderer reset failure", graph->LastError(), hr);
        break;
    }
    default:
        break;
    }
}

} // namespace

LRESULT CKOBUDlg::OnHdvGraphEvent(WPARAM, LPARAM)
{
    HandleStreamGraphEvent(*this, m_pHdvGraph, "Failed while attempting to play HDV file",
                           "The currently used HDV device has been removed.");
    return 0;
}

LRESULT CKOBUDlg::OnAvchdGraphEvent(WPARAM, LPARAM)
{
    HandleStreamGraphEvent(*this, m_pAvchdGraph, "Failed while attempting to play AVCHD file");
    return 0;
}

LRESULT CKOBUDlg::OnPsGraphEvent(WPARAM, LPARAM)
{
    HandleStreamGraphEvent(*this, m_pPsGraph, "Failed while attempting to play MPEG-2 PS file");
    return 0;
}

LRESULT CKOBUDlg::OnMp4GraphEvent(WPARAM, LPARAM)
{
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (!m_pMp4Graph || !m_pMp4Graph->GetEvent(&code, &parameter))
        return 0;
    StopTimer5();
    if (CloseForEvent(*this, code, parameter, "Failed while attempting to play MP4/MOV file"))
        return 0;
    switch (code) {
    case EC_COMPLETE:
    case EC_USERABORT:
        // Paused on the last picture, with the thumb at the right end.
        StopPositionTimer();
        m_pMp4Graph->SeekToLastFrame();
        m_sldSeek.SetPosition(m_sldSeek.m_nLength);
        ShowPausedState();
        break;
    case EC_DISPLAY_CHANGED: {
        HRESULT hr = m_pMp4Graph->ResetMetaRenderer();
        if (FAILED(hr)) {
            FailAndClose("Renderer reset failure", m_pMp4Graph->LastError(), hr);
            break;
        }
        m_pMp4Graph->Pause();
        m_pMp4Graph->StepFrames(0);
        ShowPausedState();
        StopPositionTimer();
        int64_t frame = 0;
        if (SUCCEEDED(m_pMp4Graph->GetFramePosition(&frame)))
            m_sldSeek.SetPosition(frame);
        LayoutControls();
        m_bPlaying = 0;
        break;
    }
    default:
        break;
    }
    return 0;
}

void CKOBUDlg::ApplyDisplayOptions()
{
    if (!m_pHdvGraph && !m_pAvchdGraph && !m_pPsGraph && !m_pMp4Graph)
        return;
    StopTimer5();
    OAFilterState state = State_Paused;
    ReadGraphState(&state);
    HandDisplayOptions();
    if (state == State_Running)
        return;
    int64_t position = 0;
    HRESULT hr;
    if (m_pMp4Graph) {
        // Paused anew, the frame is shown again with the new values.
        m_pMp4Graph->Pause();
        hr = m_pMp4Graph->GetFramePosition(&position);
    } else if (m_pHdvGraph) {
        hr = m_pHdvGraph->Recue();
        if (FAILED(hr)) {
            FailAndClose("Recue failure", m_pHdvGraph->LastError(), hr);
            return;
        }
        hr = m_pHdvGraph->GetCurrentPosition(&position);
    } else {
        hr = m_pAvchdGraph ? m_pAvchdGraph->Recue() : m_pPsGraph->Recue();
        if (FAILED(hr)) {
            FailAndClose("Recue failure", m_pAvchdGraph ? m_pAvchdGraph->LastError() : m_pPsGraph->LastError(), hr);
            return;
        }
        hr = m_pAvchdGraph ? m_pAvchdGraph->GetCurrentPosition(&position) : m_pPsGraph->GetCurrentPosition(&position);
    }
    ShowPausedState();
    StopPositionTimer();
    if (SUCCEEDED(hr))
        m_sldSeek.SetPosition(position);
    m_bPlaying = 0;
}

bool CKOBUDlg::ChangeRenderer(int32_t renderer)
{
    if (!m_pHdvGraph && !m_pAvchdGraph && !m_pPsGraph && !m_pMp4Graph)
        return true;
    StopTimer5();
    OAFilterState state = State_Paused;
    ReadGraphState(&state);
    int64_t start = 0;
    int32_t frameIndex = 0;
    HRESULT hr = S_OK;
    if (m_pHdvGraph) {
        m_pHdvGraph->m_forceAspect = m_options.RendererFDAR;
        m_pHdvGraph->m_aspectCode = m_options.RendererFDARAspect;
        m_pHdvGraph->GetStartPosition(&start, &frameIndex);
        hr = m_pHdvGraph->ChangeRenderer(renderer);
    } else if (m_pAvchdGraph) {
        m_pAvchdGraph->m_forceAspect = m_options.RendererFDAR;
        m_pAvchdGraph->m_aspectCode = m_options.RendererFDARAspect;
        m_pAvchdGraph->GetStartPosition(&start, &frameIndex);
        hr = m_pAvchdGraph->ChangeRenderer(renderer);
    } else if (m_pPsGraph) {
        m_pPsGraph->m_forceAspect = m_options.RendererFDAR;
        m_pPsGraph->m_aspectCode = m_options.RendererFDARAspect;
        m_pPsGraph->GetStartPosition(&start, &frameIndex);
        hr = m_pPsGraph->ChangeRenderer(renderer);
    } else {
        m_pMp4Graph->m_forceAspect = m_options.RendererFDAR;
        m_pMp4Graph->m_forcedRatio = m_options.RendererFDARAspect;
        hr = m_pMp4Graph->ChangeRenderer(renderer, m_options.RendererURR);
    }
    const bool agreed = hr != S_FALSE;
    int64_t position = 0;
    if (SUCCEEDED(hr)) {
        HandDisplayOptions();
        if (m_pHdvGraph) {
            m_pHdvGraph->SetStartPosition(start, frameIndex);
            hr = m_pHdvGraph->Pause();
            if (SUCCEEDED(hr))
                m_pHdvGraph->GetCurrentPosition(&position);
        } else if (m_pAvchdGraph) {
            m_pAvchdGraph->SetStartPosition(start, frameIndex);
            if (state == State_Running) {
                hr = m_pAvchdGraph->PauseAndSyncMeta();
                if (SUCCEEDED(hr))
                    m_pAvchdGraph->GetFrameTime(&position);
            } else {
                hr = m_pAvchdGraph->Pause();
                if (SUCCEEDED(hr))
                    m_pAvchdGraph->GetCurrentPosition(&position);
            }
        } else if (m_pPsGraph) {
            m_pPsGraph->SetStartPosition(start, frameIndex);
            hr = m_pPsGraph->Pause();
            if (SUCCEEDED(hr))
                m_pPsGraph->GetCurrentPosition(&position);
        } else {
            // The new renderer shows the frame the graph stood at.
            hr = m_pMp4Graph->Pause();
            if (SUCCEEDED(hr))
                hr = m_pMp4Graph->StepFrames(0);
            if (SUCCEEDED(hr))
                hr = state == State_Running ? m_pMp4Graph->Pause() : m_pMp4Graph->AlignToFrame();
            if (SUCCEEDED(hr))
                hr = m_pMp4Graph->GetFramePosition(&position);
        }
    }
    if (FAILED(hr)) {
        FailAndClose("Renderer reset failure",
                     m_pHdvGraph     ? m_pHdvGraph->LastError()
                     : m_pAvchdGraph ? m_pAvchdGraph->LastError()
                     : m_pPsGraph  ? m_pPsGraph->LastError()
                                   : m_pMp4Graph->LastError(),
                     hr);
        return true;
    }
    ShowPausedState();
    StopPositionTimer();
    m_sldSeek.SetPosition(position);
    GiveWindowsTheGraph();
    LayoutControls();
    m_bPlaying = 0;
    return agreed;
}

void CKOBUDlg::SuspendDvPlayer()
{
    if (!m_pDvGraph)
        return;
    m_nDvRestoreState = State_Paused;
    OAFilterState state = State_Paused;
    if (ReadGraphState(&state))
        m_nDvRestoreState = state;
    m_pDvGraph->Pause();
    DisableTransport();
    int64_t frame = 0;
    m_nDvRestoreFrame = SUCCEEDED(m_pDvGraph->GetCurrentFrame(&frame)) ? frame : -1;
    ReleaseGraph();
}

HRESULT CKOBUDlg::RebuildDvPlayer()
{
    m_pDvGraph = new (std::nothrow) CDVPlayerGraph();
    if (!m_pDvGraph) {
        OnFileClose();
        return E_FAIL;
    }
    ConfigureDvGraph(*m_pDvGraph);
    HRESULT hr = m_pDvGraph->Build(m_szFilePath.c_str(), m_nFileType, m_options.Renderer, m_options.DvDecoderRes,
                                   m_options.DateFormat, m_options.TimeFormat, m_options.CentThresh,
                                   m_options.DropNotn, m_options.FPFrame, m_cxPanel, m_cyPanel);
    if (FAILED(hr)) {
        FailAndClose("Error Building Filter Graph", m_pDvGraph->LastError(), hr);
        return E_FAIL;
    }
    m_wndVideo.m_pGraph = m_pDvGraph;
    m_wndPanel.m_pGraph = m_pDvGraph;
    m_pDvGraph->Pause();
    m_pDvGraph->Run();
    LONG width = 0, height = 0;
    if (SUCCEEDED(m_pDvGraph->GetDisplaySize(&width, &height))) {
        m_cxVideo = width;
        m_cyVideo = height;
    }
    LONG panelWidth = 0, panelHeight = 0;
    if (SUCCEEDED(m_pDvGraph->GetPanelNativeSize(&panelWidth, &panelHeight)) && panelWidth > 0 && panelHeight > 0) {
        m_cxPanelNative = m_cxPanel = panelWidth;
        m_cyPanelNative = m_cyPanel = panelHeight;
    }
    if (m_bPlacementRestored)
        LayoutControls();
    else
        SizeWindowToVideo(m_cxVideo, m_cyVideo, false);
    const int64_t frame = m_nDvRestoreFrame < 0 ? 0 : m_nDvRestoreFrame;
    if (m_nDvRestoreState != State_Running) {
        // Repeated so that the paused picture is the saved frame.
        m_pDvGraph->Pause();
        m_pDvGraph->SeekFrame(frame);
        RefreshSliderPosition();
        m_pDvGraph->Pause();
        m_pDvGraph->SeekFrame(frame);
        m_pDvGraph->Pause();
    }
    m_pDvGraph->SeekFrame(frame);
    RemovePendingInput();
    if (m_nDvRestoreState == State_Paused) {
        ShowPausedState();
    } else if (m_nDvRestoreState == State_Running) {
        ShowPlayingState();
        Play();
    } else {
        ShowStoppedState();
    }
    RefreshSliderPosition();
    return S_OK;
}
