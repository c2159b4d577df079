// CKOBUDlg: playback of the open graph: play, pause, stop, frame and second steps, the seek slider
// with its drag, the volume slider, and the position, seek and progress timers. The DV and MP4/MOV
// players count frames; the HDV, AVCHD and program-stream players position by stream bytes, which
// is also the slider's unit for them.

#include "app/KOBUDlg.h"

#include "app/CrashHandler.h"
#include "avchd/AVCPlayGraph.h"
#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"
#include "resources/ResourceIds.h"

CGraphHolder* CKOBUDlg::OpenGraphHolder() const
{
    if (m_pDvGraph)
        return m_pDvGraph;
    if (m_pHdvGraph)
        return m_pHdvGraph;
    if (m_pAvchdGraph)
        return m_pAvchdGraph;
    if (m_pPsGraph)
        return m_pPsGraph;
    if (m_pMp4Graph)
        return m_pMp4Graph;
    return nullptr;
}

bool CKOBUDlg::ReadGraphState(OAFilterState* state)
{
    *state = State_Paused;
    HRESULT hr = E_FAIL;
    if (m_pDvGraph || m_pMp4Graph) {
        CComQIPtr<IMediaControl> control(m_pDvGraph ? static_cast<IUnknown*>(m_pDvGraph->Graph())
                                                    : static_cast<IUnknown*>(m_pMp4Graph->Graph()));
        if (control)
            hr = control->GetState(500, state);
    } else if (m_pHdvGraph) {
        hr = m_pHdvGraph->GetState(state);
    } else if (m_pAvchdGraph) {
        hr = m_pAvchdGraph->GetState(state);
    } else if (m_pPsGraph) {
        hr = m_pPsGraph->GetState(state);
    }
    if (FAILED(hr))
        *state = State_Paused;
    return SUCCEEDED(hr);
}

HRESULT CKOBUDlg::GetGraphPosition(int64_t* position)
{
    if (m_pDvGraph)
        return m_pDvGraph->GetCurrentFrame(position);
    if (m_pHdvGraph)
        return m_pHdvGraph->GetFrameTime(position);
    if (m_pAvchdGraph)
        return m_pAvchdGraph->GetFrameTime(position);
    if (m_pPsGraph)
        return m_pPsGraph->GetFrameTime(position);
    if (m_pMp4Graph)
        return m_pMp4Graph->GetFramePosition(position);
    return E_NOINTERFACE;
}

HRESULT CKOBUDlg::SeekGraph(int64_t value)
{
    if (m_pDvGraph)
        return m_pDvGraph->SeekFrame(value);
    if (m_pHdvGraph)
        return m_pHdvGraph->Seek(value);
    if (m_pAvchdGraph)
        return m_pAvchdGraph->SetPosition(value);
    if (m_pPsGraph)
        return m_pPsGraph->SetPosition(value);
    if (m_pMp4Graph)
        return m_pMp4Graph->SeekToFrame(value);
    return E_NOINTERFACE;
}

void CKOBUDlg::RefreshSliderPosition()
{
    CGraphHolder* graph = OpenGraphHolder();
    if (!graph || !graph->HasRenderer())
        return;
    int64_t position = 0;
    if (CountsFrames() ? SUCCEEDED(GetGraphPosition(&position)) : GetGraphPosition(&position) == S_OK)
        m_sldSeek.SetPosition(position);
}

void CKOBUDlg::Play()
{
    HRESULT hr = E_FAIL;
    if (m_pDvGraph) {
        hr = m_pDvGraph->Run();
    } else if (m_pHdvGraph || m_pAvchdGraph || m_pPsGraph || m_pMp4Graph) {
        StopTimer5();
        hr = m_pHdvGraph     ? m_pHdvGraph->Run()
             : m_pAvchdGraph ? m_pAvchdGraph->Run()
             : m_pPsGraph    ? m_pPsGraph->Run()
                             : m_pMp4Graph->Run();
    } else {
        return;
    }
    if (FAILED(hr)) {
        Pause();
        return;
    }
    ShowPlayingState();
    StartPositionTimer();
    m_bPlaying = 1;
}

void CKOBUDlg::Pause()
{
    if (m_pDvGraph) {
        if (FAILED(m_pDvGraph->Pause()))
            return;
        ShowPausedState();
        m_pDvGraph->RefreshFrame();
        StopPositionTimer();
        // The last tick may be a frame behind the picture the pause kept.
        RefreshSliderPosition();
    } else if (m_pHdvGraph || m_pAvchdGraph || m_pPsGraph || m_pMp4Graph) {
        StopTimer5();
        ShowPausedState();
        StopPositionTimer();
        OAFilterState state = State_Running;
        if (ReadGraphState(&state) && state != State_Running) {
            m_bPlaying = 0;
            return;
        }
        if (FAILED(PauseRunningGraph()))
            return;
        int64_t position = 0;
        HRESULT hr = m_pHdvGraph     ? m_pHdvGraph->GetCurrentPosition(&position)
                     : m_pAvchdGraph ? m_pAvchdGraph->GetCurrentPosition(&position)
                     : m_pPsGraph    ? m_pPsGraph->GetCurrentPosition(&position)
                                     : m_pMp4Graph->GetFramePosition(&position);
        if (SUCCEEDED(hr))
            m_sldSeek.SetPosition(position);
    }
    m_bPlaying = 0;
}

// The stream and MP4/MOV players' pause of a running graph, with the panel on the paused frame.
HRESULT CKOBUDlg::PauseRunningGraph()
{
    if (m_pHdvGraph)
        return m_pHdvGraph->PauseAndSyncMeta();
    if (m_pAvchdGraph)
        return m_pAvchdGraph->PauseAndSyncMeta();
    if (m_pPsGraph)
        return m_pPsGraph->PauseAndSyncMeta();
    if (m_pMp4Graph)
        return m_pMp4Graph->Pause();
    return E_NOINTERFACE;
}

void CKOBUDlg::Stop()
{
    if (m_pDvGraph) {
        Pause();
        ShowStoppedState();
        m_pDvGraph->SeekFrame(0);
        RefreshSliderPosition();
    } else if (m_pHdvGraph || m_pAvchdGraph || m_pPsGraph || m_pMp4Graph) {
        StopTimer5();
        ShowStoppedState();
        StopPositionTimer();
        OAFilterState state = State_Paused;
        if (ReadGraphState(&state) && state == State_Running)
            PauseRunningGraph();
        SeekGraph(0);
        m_sldSeek.SetPosition(0);
    }
    m_bPlaying = 0;
}

// After a step of the HDV, AVCHD or program-stream player: the slider follows the demultiplexer.
void CKOBUDlg::AfterGraphStep()
{
    int64_t position = 0;
    HRESULT hr = E_FAIL;
    if (m_pHdvGraph)
        hr = m_pHdvGraph->GetCurrentPosition(&position);
    else if (m_pAvchdGraph && m_pAvchdGraph->Demultiplexer())
        hr = m_pAvchdGraph->Demultiplexer()->GetCurrentPosition(&position);
    else if (m_pPsGraph)
        hr = m_pPsGraph->GetCurrentPosition(&position);
    if (SUCCEEDED(hr))
        m_sldSeek.SetPosition(position);
    ShowPausedState();
}

// DV steps by the count of frames or seconds; MP4/MOV too, but pauses instead while running; the
// stream graphs one frame, or one group of pictures for any number of seconds, the count's way,
// and pause instead while running.
void CKOBUDlg::StepGraph(LONGLONG count, bool seconds)
{
    const bool forward = count >= 0;
    if (m_pDvGraph) {
        if (seconds)
            m_pDvGraph->StepSeconds(count);
        else
            m_pDvGraph->StepFrames(count);
        ShowPausedState();
        RefreshSliderPosition();
        return;
    }
    if (!m_pHdvGraph && !m_pAvchdGraph && !m_pPsGraph && !m_pMp4Graph)
        return;
    StopTimer5();
    if (m_pMp4Graph && !seconds)
        StopPositionTimer();
    OAFilterState state = State_Paused;
    if (ReadGraphState(&state) && state == State_Running) {
        Pause();
        return;
    }
    if (m_pMp4Graph) {
        seconds ? m_pMp4Graph->StepSeconds(count) : m_pMp4Graph->StepFrames(count);
        ShowPausedState();
        RefreshSliderPosition();
        return;
    }
    if (m_pHdvGraph)
        seconds ? m_pHdvGraph->StepGop(forward) : m_pHdvGraph->StepFrame(forward);
    else if (m_pAvchdGraph)
        seconds ? m_pAvchdGraph->StepGop(forward) : m_pAvchdGraph->StepFrame(forward);
    else
        seconds ? m_pPsGraph->StepGop(forward) : m_pPsGraph->StepFrame(forward);
    AfterGraphStep();
}

// The frame buttons act whether or not the graph is ready.
void CKOBUDlg::OnFwdFrameButton() { StepGraph(1, false); }
void CKOBUDlg::OnBackFrameButton() { StepGraph(-1, false); }

void CKOBUDlg::StepFrames(LONGLONG count, int)
{
    if (GraphReady())
        StepGraph(count, false);
}

void CKOBUDlg::StepSeconds(LONGLONG seconds, int)
{
    if (GraphReady())
        StepGraph(seconds, true);
}

void CKOBUDlg::OnPlayButton() { Play(); }
void CKOBUDlg::OnPauseButton() { Pause(); }
void CKOBUDlg::OnStopButton() { Stop(); }

void CKOBUDlg::OnTimer(UINT_PTR id)
{
    if (g_bCrashFlag) {
        StopPositionTimer();
        StopTimer5();
        StopProgressTimer();
        StopSeekTimer();
        return;
    }
    CGraphHolder* graph = OpenGraphHolder();
    switch (id) {
    case kPositionTimerId:
        if (m_nPositionTimer && graph && graph->HasRenderer()) {
            int64_t position = 0;
            const HRESULT hr = GetGraphPosition(&position);
            if (CountsFrames() ? SUCCEEDED(hr) : hr == S_OK)
                m_sldSeek.SetPosition(position);
        }
        break;
    case kSeekTimerId:
        if (m_nSeekTimer && graph && graph->HasRenderer()) {
            const int64_t value = m_sldSeek.GetPosition(true);
            const bool changed = value != m_nLastSeekPos;
            if (m_nSeekTarget >= 1 || changed)
                SeekGraph(value);
            if (m_nSeekTarget > 0 && changed) {
                RestartSeekTimer();
                m_nSeekTarget = 0;
            }
            if (m_nSeekTarget > 0 && --m_nSeekTarget == 0)
                RestartSeekTimer();
            m_nLastSeekPos = value;
        }
        break;
    case kProgressTimerId:
        if (m_nProgressTimer && m_pProgressWnd)
            OnProgressTimer();
        break;
    case kTimer5Id:
        StopTimer5();
        break;
    default:
        break;
    }
}

void CKOBUDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    CWnd* control = reinterpret_cast<CWnd*>(bar);
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (id == IDC_VOLUME) {
        if (m_hMixer) {
            SetMixerVolume(static_cast<DWORD>(m_sldVolume.GetPos()));
        }
    } else if (id == IDC_SEEK_SLIDER && (code == TB_THUMBTRACK || code == TB_ENDTRACK)) {
        CGraphHolder* graph = OpenGraphHolder();
        if (graph && graph->HasRenderer()) {
            if (m_bNotDragging) {
                StopPositionTimer();
                OAFilterState state = State_Paused;
                if (m_pDvGraph) {
                    ReadGraphState(&state);
                    m_nDragState = state;
                    m_pDvGraph->Pause();
                } else {
                    StopTimer5();
                    ReadGraphState(&state);
                    m_nDragState = state;
                    if (state == State_Running) {
                        const int64_t value = m_sldSeek.GetPosition(true);
                        if (m_pHdvGraph) {
                            m_pHdvGraph->Seek(value);
                            m_pHdvGraph->PauseAndSyncMeta();
                        } else if (m_pAvchdGraph) {
                            m_pAvchdGraph->PauseAndSyncMeta();
                            m_pAvchdGraph->SetPosition(value);
                        } else if (m_pPsGraph) {
                            m_pPsGraph->SetPosition(value);
                            m_pPsGraph->PauseAndSyncMeta();
                        } else {
                            m_pMp4Graph->SeekToFrame(value);
                            m_pMp4Graph->Pause();
                        }
                    }
                }
                m_bNotDragging = 0;
                m_bPlaying = 0;
                const int64_t value = m_sldSeek.GetPosition(true);
                SeekGraph(value);
                m_nLastSeekPos = value;
                if (m_pDvGraph)
                    StartSeekTimer(100, 4);
                else
                    StartSeekTimer(250, 1);
            }
            if (code == TB_ENDTRACK) {
                StopSeekTimer();
                const int64_t value = m_sldSeek.GetPosition(true);
                SeekGraph(value);
                if (CountsFrames()) {
                    m_sldSeek.SetPositionAtMark(value);
                } else {
                    int64_t reported = value;
                    HRESULT hr = m_pHdvGraph     ? m_pHdvGraph->GetCurrentPosition(&reported)
                                 : m_pAvchdGraph ? m_pAvchdGraph->GetCurrentPosition(&reported)
                                                 : m_pPsGraph->GetCurrentPosition(&reported);
                    m_sldSeek.SetPositionAtMark(SUCCEEDED(hr) ? reported : value);
                }
                if (m_nDragState == State_Stopped) {
                    if (m_pDvGraph)
                        m_pDvGraph->Stop();
                    else if (m_pHdvGraph)
                        m_pHdvGraph->Stop();
                    else if (m_pAvchdGraph)
                        m_pAvchdGraph->Stop();
                    else if (m_pPsGraph)
                        m_pPsGraph->Stop();
                    else
                        m_pMp4Graph->Stop();
                } else if (m_nDragState == State_Running) {
                    Play();
                }
                m_bNotDragging = 1;
            }
        }
    }
    CDialog::OnHScroll(code, pos, bar);
}
