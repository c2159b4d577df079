// CKOBUDlg: what the open player reports (end, error, a removed device, a display change), and the
// option changes applied to it: display values with a re-cue, a new renderer, or a DV player built
// anew. Every failure here closes the file and names the operation.

#include "app/KOBUDlg.h"

#include "core/text/StatusText.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"

namespace {

constexpr LONG kDeviceRemoved = EC_DEVICE_LOST;
constexpr char kDvDeviceRemoved[] = "The currently used DV device has been removed.";

} // namespace

// A file on a device that went away cannot go on playing: the same end as for DV, told with DV's
// words by the families that have none of their own.
LRESULT CKOBUDlg::OnGraphEvent(WPARAM, LPARAM instance)
{
    CPlayGraph* player = Player();
    LONG code = 0;
    LONG_PTR parameter = 0;
    // The message of a graph released while it waited finds another player, or none.
    if (!player || player->m_notifyInstance != LONG_PTR(instance) || !player->GetGraphEvent(&code, &parameter))
        return 0;
    const FamilyDescription* family = FindPlayerFamily(m_nFileType);
    const char* failureText = family && family->playFailure ? family->playFailure : "";
    const char* removedText = family && family->playDeviceRemoved ? family->playDeviceRemoved : kDvDeviceRemoved;
    StopTimer5();
    switch (code) {
    case EC_ERRORABORT:
        OnFileClose();
        ShowHResultError(m_hWnd, "Error!", failureText, HRESULT(parameter));
        break;
    case kDeviceRemoved:
        OnFileClose();
        MessageBox(removedText, "Device removed or unplugged", MB_ICONHAND);
        break;
    case EC_COMPLETE:
    case EC_USERABORT:
        // Paused on the last picture: the DV player where it stopped, the others with the thumb
        // at the right end.
        if (player->Traits().directTransport) {
            Pause();
            RefreshSliderPosition();
            player->RefreshFrame();
        } else {
            StopPositionTimer();
            player->PauseAtEnd();
            m_sldSeek.SetPosition(m_sldSeek.m_nLength);
        }
        ShowPausedState();
        break;
    case EC_DISPLAY_CHANGED: {
        OAFilterState state = State_Paused;
        ReadGraphState(&state);
        const HRESULT hr = player->RecoverFromDisplayChange();
        if (FAILED(hr)) {
            FailAndClose("Renderer reset failure", player->LastError(), hr);
            break;
        }
        ShowPausedState();
        StopPositionTimer();
        int64_t position = 0;
        if (SUCCEEDED(player->GetReaderPosition(&position)))
            m_sldSeek.SetPosition(position);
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
    CPlayGraph* player = Player();
    if (!player || player->Traits().rebuiltForOptions)
        return;
    StopTimer5();
    OAFilterState state = State_Paused;
    ReadGraphState(&state);
    HandDisplayOptions();
    if (state == State_Running)
        return;
    HRESULT hr = player->Recue();
    if (FAILED(hr)) {
        FailAndClose("Recue failure", player->LastError(), hr);
        return;
    }
    int64_t position = 0;
    hr = player->GetReaderPosition(&position);
    ShowPausedState();
    StopPositionTimer();
    if (SUCCEEDED(hr))
        m_sldSeek.SetPosition(position);
    m_bPlaying = 0;
}

bool CKOBUDlg::ChangeRenderer(int32_t renderer)
{
    CPlayGraph* player = Player();
    if (!player || player->Traits().rebuiltForOptions)
        return true;
    StopTimer5();
    OAFilterState state = State_Paused;
    ReadGraphState(&state);
    player->m_forceAspect = m_options.RendererFDAR;
    player->m_aspectCode = m_options.RendererFDARAspect;
    int64_t start = 0;
    int32_t frameIndex = 0;
    player->GetStartPosition(&start, &frameIndex);
    HRESULT hr = player->ChangeRenderer(renderer, m_options.RendererURR);
    const bool agreed = hr != S_FALSE;
    int64_t position = 0;
    if (SUCCEEDED(hr)) {
        HandDisplayOptions();
        player->SetStartPosition(start, frameIndex);
        hr = player->PauseAfterRendererChange(state == State_Running, &position);
    }
    if (FAILED(hr)) {
        FailAndClose("Renderer reset failure", player->LastError(), hr);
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
    CDVPlayerGraph* dv = DvPlayer();
    if (!dv)
        return;
    m_nDvRestoreState = State_Paused;
    OAFilterState state = State_Paused;
    if (ReadGraphState(&state))
        m_nDvRestoreState = state;
    dv->Pause();
    DisableTransport();
    int64_t frame = 0;
    m_nDvRestoreFrame = SUCCEEDED(dv->GetCurrentFrame(&frame)) ? frame : -1;
    ReleaseGraph();
}

HRESULT CKOBUDlg::RebuildDvPlayer()
{
    m_pPlayer = CreatePlayer(m_nFileType).release();
    CDVPlayerGraph* dv = DvPlayer();
    if (!dv) {
        OnFileClose();
        return E_FAIL;
    }
    ConfigurePlayer(*dv);
    HRESULT hr = dv->BuildFile(m_szFilePath.c_str(), m_nFileType, CurrentPlayerSettings(), m_cxPanel, m_cyPanel,
                               nullptr);
    if (FAILED(hr)) {
        FailAndClose("Error Building Filter Graph", dv->LastError(), hr);
        return E_FAIL;
    }
    m_wndVideo.m_pGraph = dv;
    m_wndPanel.m_pGraph = dv;
    dv->Pause();
    dv->Run();
    LONG width = 0, height = 0;
    if (SUCCEEDED(dv->GetDisplaySize(&width, &height))) {
        m_cxVideo = width;
        m_cyVideo = height;
    }
    LONG panelWidth = 0, panelHeight = 0;
    if (SUCCEEDED(dv->GetPanelNativeSize(&panelWidth, &panelHeight)) && panelWidth > 0 && panelHeight > 0) {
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
        dv->Pause();
        dv->SeekFrame(frame);
        RefreshSliderPosition();
        dv->Pause();
        dv->SeekFrame(frame);
        dv->Pause();
    }
    dv->SeekFrame(frame);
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
