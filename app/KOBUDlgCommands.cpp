// CKOBUDlg: the message map, and the commands of the menus, the keyboard and the buttons.

#include "app/KOBUDlg.h"

#include "app/AboutDlg.h"
#include "app/TaskbarMessage.h"
#include "core/export/MetaExportWorker.h"
#include "core/window/HelpPages.h"
#include "core/graph/PlayGraph.h"
#include "resources/ResourceIds.h"

#include <cstring>

namespace {

// Routes window messages, menu and keyboard commands and button clicks to the dialog's methods
// through one MFC message map. The handlers defined here are thin: they check for a ready graph or
// a player where needed and pass fixed numbers to shared methods such as StepFrames, SaveImage and
// CopyImage. Graphs started elsewhere in the class come back through the map's WM_TASK_COMPLETE
// entry. The taskbar message is registered with Windows at run time, so its number is fetched once
// into this constant for the map to compare with.
const UINT g_taskbarButtonCreated = TaskbarButtonCreatedMessage();

} // namespace

// Messages without an entry go on to CDialog. Some handlers serve two ids: both File Open ids
// reach OnFileOpen, and the scene buttons and scene commands reach the same two methods, so these
// cannot tell which was used. The transport, frame-step and mark buttons have handlers separate
// from the commands of the same purpose, so a change to one side does not reach the other by
// itself.
BEGIN_MESSAGE_MAP(CKOBUDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_DESTROY()
    ON_REGISTERED_MESSAGE(g_taskbarButtonCreated, &CKOBUDlg::OnTaskbarButtonCreated)
    ON_WM_TIMER()
    ON_WM_INITMENUPOPUP()
    ON_WM_HSCROLL()
    ON_WM_DROPFILES()
    ON_WM_CLOSE()
    ON_MESSAGE(WM_OPEN_PATH, &CKOBUDlg::OnOpenPath)
    ON_MESSAGE(WM_OPEN_COMMAND_LINE, &CKOBUDlg::OnOpenCommandLine)
    ON_MESSAGE(MM_MIXM_CONTROL_CHANGE, &CKOBUDlg::OnMixerControlChange)
    ON_MESSAGE(WM_GRAPHEVENT, &CKOBUDlg::OnGraphEvent)
    ON_MESSAGE(WM_TASK_COMPLETE, &CKOBUDlg::OnTaskComplete)
    ON_MESSAGE(WM_TASK_FAILED, &CKOBUDlg::OnTaskFailed)
    ON_MESSAGE(WM_MODIFY_COMPLETE, &CKOBUDlg::OnModifyComplete)
    ON_COMMAND(ID_FILE_OPEN, &CKOBUDlg::OnFileOpen)
    ON_COMMAND(ID_FILE_OPEN_KEY, &CKOBUDlg::OnFileOpen)
    ON_COMMAND(ID_FILE_CLOSE, &CKOBUDlg::OnFileClose)
    ON_BN_CLICKED(IDC_PLAY, &CKOBUDlg::OnPlayButton)
    ON_BN_CLICKED(IDC_PAUSE, &CKOBUDlg::OnPauseButton)
    ON_BN_CLICKED(IDC_STOP, &CKOBUDlg::OnStopButton)
    ON_BN_CLICKED(IDC_BACK_FRAME, &CKOBUDlg::OnBackFrameButton)
    ON_BN_CLICKED(IDC_FWD_FRAME, &CKOBUDlg::OnFwdFrameButton)
    ON_BN_CLICKED(IDC_MARK_IN, &CKOBUDlg::OnMarkInButton)
    ON_BN_CLICKED(IDC_MARK_OUT, &CKOBUDlg::OnMarkOutButton)
    ON_BN_CLICKED(IDC_MUTE, &CKOBUDlg::OnMute)
    ON_BN_CLICKED(IDC_NEXT_SCENE, &CKOBUDlg::OnNextScene)
    ON_BN_CLICKED(IDC_PREV_SCENE, &CKOBUDlg::OnPreviousScene)
    ON_COMMAND(ID_HELP_ABOUT, &CKOBUDlg::OnAbout)
    ON_COMMAND(ID_TOOLS_OPTIONS, &CKOBUDlg::OnOptions)
    ON_COMMAND(ID_TOOLS_ENGINEERING_SETTINGS, &CKOBUDlg::OnEngineeringSettings)
    ON_COMMAND(ID_HELP_ONLINE, &CKOBUDlg::OnOnlineHelp)
    ON_COMMAND(ID_FILE_EXIT, &CKOBUDlg::OnFileExit)
    ON_COMMAND(ID_FILE_BATCH, &CKOBUDlg::OnBatchProcess)
    ON_COMMAND(ID_FILE_CAPTURE_DV, &CKOBUDlg::OnCaptureDv)
    ON_COMMAND(ID_PLAY_PLAYPAUSE, &CKOBUDlg::OnPlayPause)
    ON_COMMAND(ID_PLAY_STOP, &CKOBUDlg::OnStop)
    ON_COMMAND(ID_PLAY_FWD_FRAME, &CKOBUDlg::OnFwdFrame)
    ON_COMMAND(ID_PLAY_BACK_FRAME, &CKOBUDlg::OnBackFrame)
    ON_COMMAND(ID_PLAY_FWD_SECOND, &CKOBUDlg::OnFwdSecond)
    ON_COMMAND(ID_PLAY_BACK_SECOND, &CKOBUDlg::OnBackSecond)
    ON_COMMAND(ID_PLAY_FWD_MINUTE, &CKOBUDlg::OnFwdMinute)
    ON_COMMAND(ID_PLAY_BACK_MINUTE, &CKOBUDlg::OnBackMinute)
    ON_COMMAND(ID_PLAY_NEXT_SCENE, &CKOBUDlg::OnNextScene)
    ON_COMMAND(ID_PLAY_PREV_SCENE, &CKOBUDlg::OnPreviousScene)
    ON_COMMAND(ID_PLAY_MARK_IN, &CKOBUDlg::OnMarkIn)
    ON_COMMAND(ID_PLAY_MARK_OUT, &CKOBUDlg::OnMarkOut)
    ON_COMMAND(ID_PLAY_CLEAR_MARKS, &CKOBUDlg::OnClearMarks)
    ON_COMMAND(ID_FILE_SAVE_IMAGE_TIMESTAMP, &CKOBUDlg::OnSaveImageTimeStamp)
    ON_COMMAND(ID_FILE_SAVE_IMAGE_METADATA, &CKOBUDlg::OnSaveImageMetadata)
    ON_COMMAND(ID_FILE_SAVE_IMAGE_ONLY, &CKOBUDlg::OnSaveImageOnly)
    ON_COMMAND(ID_FILE_COPY_IMAGE_TIMESTAMP, &CKOBUDlg::OnCopyImageTimeStamp)
    ON_COMMAND(ID_FILE_COPY_IMAGE_METADATA, &CKOBUDlg::OnCopyImageMetadata)
    ON_COMMAND(ID_FILE_COPY_IMAGE_ONLY, &CKOBUDlg::OnCopyImageOnly)
    ON_COMMAND(ID_TOOLS_CONVERT_TYPE1, &CKOBUDlg::OnConvertToType1)
    ON_COMMAND(ID_TOOLS_CONVERT_TYPE2, &CKOBUDlg::OnConvertToType2)
    ON_COMMAND(ID_TOOLS_CONVERT_RAWDV, &CKOBUDlg::OnConvertToRawDv)
    ON_COMMAND(ID_TOOLS_EXTRACT_AUDIO, &CKOBUDlg::ExtractAudio)
    ON_COMMAND(ID_TOOLS_SPLIT_DVAVI, &CKOBUDlg::SplitDvAvi)
    ON_COMMAND(ID_TOOLS_MODIFY_DV_METADATA, &CKOBUDlg::ModifyDvMetadata)
    ON_COMMAND(ID_DIRECT_MODIFY_DV_METADATA, &CKOBUDlg::ModifyDvMetadataInPlace)
    ON_COMMAND(ID_TOOLS_EXPORT_METADATA, &CKOBUDlg::OnExportMetadata)
    ON_COMMAND(ID_TOOLS_EXPORT_SUBTITLES, &CKOBUDlg::OnExportSubtitles)
    ON_COMMAND(ID_TOOLS_EXPORT_GPS, &CKOBUDlg::OnExportGpsTrack)
    ON_COMMAND(ID_FILE_DISPLAY_MAP, &CKOBUDlg::OnDisplayMap)
    ON_COMMAND(ID_FILE_BROWSER_MAP, &CKOBUDlg::OnBrowserMap)
    ON_COMMAND(ID_FILE_PROPERTIES, &CKOBUDlg::OnFileProperties)
    ON_COMMAND(ID_TOOLS_FIX_ASPECT, &CKOBUDlg::FixAspectRatio)
    ON_COMMAND(ID_TOOLS_BURNIN_TIMESTAMP, &CKOBUDlg::OnBurnInTimeStamp)
    ON_COMMAND(ID_TOOLS_BURNIN_NEW_TIMESTAMP, &CKOBUDlg::OnBurnInNewTimeStamp)
    ON_COMMAND(ID_TOOLS_BURNIN_METADATA, &CKOBUDlg::OnBurnInMetadata)
    ON_COMMAND(ID_DIRECT_BURNIN_TIMESTAMP, &CKOBUDlg::OnDirectBurnInTimeStamp)
    ON_COMMAND(ID_DIRECT_BURNIN_NEW_TIMESTAMP, &CKOBUDlg::OnDirectBurnInNewTimeStamp)
    ON_COMMAND(ID_DIRECT_BURNIN_METADATA, &CKOBUDlg::OnDirectBurnInMetadata)
END_MESSAGE_MAP()

void CKOBUDlg::OnAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void CKOBUDlg::OnOnlineHelp() { ShowHelpPage(m_hWnd, "index.html"); }

// Sending WM_CLOSE takes Exit through the same OnClose as the window's own close button, so both
// ways out share whatever that handler does.
void CKOBUDlg::OnFileExit() { SendMessage(WM_CLOSE); }

void CKOBUDlg::OnPlayPause()
{
    // The command can arrive by keyboard with nothing loaded, so it is ignored until a graph is
    // ready.
    if (!GraphReady())
        return;
    if (m_bPlaying)
        Pause();
    else
        Play();
}

void CKOBUDlg::OnStop()
{
    if (GraphReady())
        Stop();
}

// Steps are signed, and the second argument goes with the direction: 0 forward, -1 back. The
// second and minute commands below keep the same pairing.
void CKOBUDlg::OnFwdFrame() { StepFrames(1, 0); }
void CKOBUDlg::OnBackFrame() { StepFrames(-1, -1); }
void CKOBUDlg::OnFwdSecond() { StepSeconds(1, 0); }
void CKOBUDlg::OnBackSecond() { StepSeconds(-1, -1); }
// A minute is passed as sixty seconds: from 1:30 this asks for 2:30, and OnBackMinute for 0:30.
// The target is not clipped to the recording's ends here.
void CKOBUDlg::OnFwdMinute() { StepSeconds(60, 0); }
void CKOBUDlg::OnBackMinute() { StepSeconds(-60, -1); }
void CKOBUDlg::OnClearMarks()
{
    // The marks go first, so that the DV rewrite commands are refreshed from the cleared state;
    // this is done only when a DV player is present.
    ClearMarks();
    if (DvPlayer())
        EnableDvRewriteCommands();
}
// The number picks what goes with the picture: 1 the time stamp, 2 the metadata, 3 nothing. The
// copy commands use the same numbers, so the two sets must stay in step.
void CKOBUDlg::OnSaveImageTimeStamp() { SaveImage(1); }
void CKOBUDlg::OnSaveImageMetadata() { SaveImage(2); }
void CKOBUDlg::OnSaveImageOnly() { SaveImage(3); }
void CKOBUDlg::OnCopyImageTimeStamp() { CopyImage(1); }
void CKOBUDlg::OnCopyImageMetadata() { CopyImage(2); }
void CKOBUDlg::OnCopyImageOnly() { CopyImage(3); }

void CKOBUDlg::RotateVideo(int angle)
{
    // Player() can be null, and the request is then dropped without being remembered for the next
    // file.
    if (CPlayGraph* player = Player())
        player->RotateVideo(angle);
}

