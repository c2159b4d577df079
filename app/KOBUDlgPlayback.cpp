// CKOBUDlg: playback of the open player: play, pause, stop, frame and second steps, the seek slider
// with its drag, the volume slider, and the position, seek and progress timers. The slider takes
// positions in the player's unit (frames for DV and MP4/MOV, stream bytes for the others); where
// the families' transport differs, the player's traits and hooks say how.

#include "app/KOBUDlg.h"

#include "app/CrashHandler.h"
#include "dv/DVPlayerGraph.h"
#include "resources/ResourceIds.h"

// Turns buttons, slider messages and timer ticks into calls on the open player and keeps slider,
// state display and m_bPlaying in step with it. Play, Pause, Stop and StepGraph split on the
// directTransport trait: other players have their graph state checked first. While playing, the
// position timer moves the slider. During a drag the direction reverses: OnHScroll pauses the
// player and starts the seek timer, OnTimer seeks to the thumb, and the end of the drag makes a
// last seek and restores the earlier state.
CDVPlayerGraph* CKOBUDlg::DvPlayer() const { return dynamic_cast<CDVPlayerGraph*>(m_pPlayer); }

bool CKOBUDlg::GpsPlayerOpen() const { return m_pPlayer && m_pPlayer->FeedsGps(); }

// Returns false with State_Paused when there is no player or the query fails. Callers may
// therefore ignore the result and still hold a defined state, as the slider drag does.
bool CKOBUDlg::ReadGraphState(OAFilterState* state)
{
    *state = State_Paused;
    CPlayGraph* player = Player();
    const HRESULT hr = player ? player->GetState(state) : E_FAIL;
    if (FAILED(hr))
        *state = State_Paused;
    return SUCCEEDED(hr);
}

void CKOBUDlg::RefreshSliderPosition()
{
    CPlayGraph* player = Player();
    if (!player || !player->HasRenderer())
        return;
    int64_t position = 0;
    if (player->ReadShownPosition(&position))
        m_sldSeek.SetPosition(position);
}

void CKOBUDlg::Play()
{
    CPlayGraph* player = Player();
    if (!player)
        return;
    StopTimer5();
    // The state display, position timer and m_bPlaying change only after Run succeeds. On failure
    // Pause brings the controls back to the paused state.
    if (FAILED(player->Run())) {
        Pause();
        return;
    }
    ShowPlayingState();
    StartPositionTimer();
    m_bPlaying = 1;
}

void CKOBUDlg::Pause()
{
    if (CPlayGraph* player = Player(); player && player->Traits().directTransport) {
        // A failed pause returns before anything is touched: display, timer and m_bPlaying still
        // describe a running player.
        if (FAILED(player->Pause()))
            return;
        ShowPausedState();
        player->RefreshFrame();
        StopPositionTimer();
        // The last tick may be a frame behind the picture the pause kept.
        RefreshSliderPosition();
    } else if (player) {
        StopTimer5();
        ShowPausedState();
        StopPositionTimer();
        OAFilterState state = State_Running;
        // A graph known not to be running needs no pause. If the state cannot be read, the pause
        // is tried all the same.
        if (ReadGraphState(&state) && state != State_Running) {
            m_bPlaying = 0;
            return;
        }
        if (FAILED(player->PauseAndSyncMeta()))
            return;
        int64_t position = 0;
        // The slider takes the reader's position after the pause, since the last timer tick may be
        // older.
        if (SUCCEEDED(player->GetReaderPosition(&position)))
            m_sldSeek.SetPosition(position);
    }
    m_bPlaying = 0;
}

// Leaves the graph paused at position 0; the player's own Stop is not called. A direct player goes
// through Pause and has its position read back after the seek, while for the others the slider is
// simply set to 0.
void CKOBUDlg::Stop()
{
    if (CPlayGraph* player = Player(); player && player->Traits().directTransport) {
        Pause();
        ShowStoppedState();
        player->SeekToPosition(0);
        RefreshSliderPosition();
    } else if (player) {
        StopTimer5();
        ShowStoppedState();
        StopPositionTimer();
        OAFilterState state = State_Paused;
        if (ReadGraphState(&state) && state == State_Running)
            player->PauseAndSyncMeta();
        player->SeekToPosition(0);
        m_sldSeek.SetPosition(0);
    }
    m_bPlaying = 0;
}

// A step of frames or seconds (a stream player's: one frame, or one group of pictures for any
// number of seconds); a running player that is not stepped while running is paused instead.
void CKOBUDlg::StepGraph(LONGLONG count, bool seconds)
{
    CPlayGraph* player = Player();
    if (!player)
        return;
    if (!player->Traits().directTransport) {
        StopTimer5();
        // A step in seconds leaves the position timer alone here; if the graph turns out to be
        // running, Pause stops the timer itself.
        if (!seconds)
            StopPositionTimer();
        OAFilterState state = State_Paused;
        if (ReadGraphState(&state) && state == State_Running) {
            Pause();
            return;
        }
    }
    if (seconds)
        player->StepSeconds(count);
    else
        player->StepFrames(count);
    int64_t position = 0;
    // The slider is set from the position read back, not from the old one plus count, because the
    // player decides where a step lands.
    if (SUCCEEDED(player->GetReaderPosition(&position)))
        m_sldSeek.SetPosition(position);
    ShowPausedState();
}

// The frame buttons act whether or not the graph is ready.
void CKOBUDlg::OnFwdFrameButton() { StepGraph(1, false); }
void CKOBUDlg::OnBackFrameButton() { StepGraph(-1, false); }

// Unlike the frame buttons this acts only on a ready graph. The unnamed second argument is
// ignored.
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
    // Once the crash flag is set, the first tick of any timer stops all of them and touches no
    // player.
    if (g_bCrashFlag) {
        StopPositionTimer();
        StopTimer5();
        StopProgressTimer();
        StopSeekTimer();
        return;
    }
    CPlayGraph* player = Player();
    switch (id) {
    case kPositionTimerId:
        // A WM_TIMER message already queued can arrive after its timer was stopped, so the timer's
        // own member is tested as well as the player.
        if (m_nPositionTimer && player && player->HasRenderer()) {
            int64_t position = 0;
            if (player->ReadShownPosition(&position))
                m_sldSeek.SetPosition(position);
        }
        break;
    case kSeekTimerId:
        if (m_nSeekTimer && player && player->HasRenderer()) {
            const int64_t value = m_sldSeek.GetPosition(true);
            const bool changed = value != m_nLastSeekPos;
            // While m_nSeekTarget is above 0 each tick seeks, even with the thumb at rest. From 3
            // with a still thumb, three ticks seek and count 2, 1, 0, and the third restarts the
            // timer. A moved thumb seeks once, restarts the timer and sets the count to 0 at once.
            // At 0 only a moved thumb causes a seek.
            if (m_nSeekTarget >= 1 || changed)
                player->SeekToPosition(value);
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
        // OnProgressTimer uses the progress window without testing it, so the test has to be made
        // here.
        if (m_nProgressTimer && m_pProgressWnd)
            OnProgressTimer();
        break;
    case kTimer5Id:
        // Timer 5 fires once: its first tick ends it.
        StopTimer5();
        break;
    default:
        break;
    }
}

void CKOBUDlg::OnHScroll(UINT code, UINT pos, CScrollBar* bar)
{
    // MFC passes the slider as a CScrollBar pointer, although it is not a scroll bar, so only CWnd
    // members are used. The pointer is null for the window's own scroll bar.
    CWnd* control = reinterpret_cast<CWnd*>(bar);
    const int id = control ? control->GetDlgCtrlID() : 0;
    if (id == IDC_VOLUME) {
        if (m_hMixer) {
            SetMixerVolume(static_cast<DWORD>(m_sldVolume.GetPos()));
        }
    } else if (id == IDC_SEEK_SLIDER && (code == TB_THUMBTRACK || code == TB_ENDTRACK)) {
        CPlayGraph* player = Player();
        if (player && player->HasRenderer()) {
            const PlayGraphTraits& traits = player->Traits();
            // The first message of a drag does the setup. A key press can send TB_ENDTRACK with no
            // TB_THUMBTRACK before it; then setup and end both run in this one call.
            if (m_bNotDragging) {
                StopPositionTimer();
                StopTimer5();
                OAFilterState state = State_Paused;
                ReadGraphState(&state);
                // Saved before PauseForDrag changes the state, because the end of the drag
                // restores playback from it.
                m_nDragState = state;
                player->PauseForDrag(state == State_Running, m_sldSeek.GetPosition(true));
                m_bNotDragging = 0;
                m_bPlaying = 0;
                const int64_t value = m_sldSeek.GetPosition(true);
                player->SeekToPosition(value);
                // Gives the seek timer its starting point, so its first tick does not take this
                // position for a movement.
                m_nLastSeekPos = value;
                StartSeekTimer(traits.dragSeekPeriod, traits.dragSeekTicks);
            }
            if (code == TB_ENDTRACK) {
                // Stopped before the last seek so that no later tick can seek again.
                StopSeekTimer();
                const int64_t value = m_sldSeek.GetPosition(true);
                player->SeekToPosition(value);
                // A stream player's thumb goes where the reader landed.
                int64_t reported = value;
                // A frame-counting player keeps the thumb's value and its reader is not asked. The
                // value is set again after a failure because the call may have written to
                // reported.
                if (!traits.countsFrames && FAILED(player->GetReaderPosition(&reported)))
                    reported = value;
                m_sldSeek.SetPositionAtMark(reported);
                // A graph that was paused, or whose state could not be read, matches neither
                // branch and stays paused.
                if (m_nDragState == State_Stopped)
                    player->Stop();
                else if (m_nDragState == State_Running)
                    Play();
                m_bNotDragging = 1;
            }
        }
    }
    CDialog::OnHScroll(code, pos, bar);
}
