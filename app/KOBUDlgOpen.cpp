// CKOBUDlg: the road from a requested path to a playing picture. The file is typed and probed on a
// file model of its own first; only when the family's preconditions pass is the open file closed
// and the new one committed, so a refused file never disturbs the one that plays.

#include "app/KOBUDlg.h"

#include "core/graph/PlayGraph.h"
#include "core/text/StatusText.h"
#include "families/FamilyTable.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr char kUnrecognizedText[] =
    "The file format is not recognized:\r\n\r\n%s\r\n\r\nFiles must be one of the following supported video camera "
    "formats:\r\n\r\n\t\xE2\x80\xA2 DV AVI\r\n\t\xE2\x80\xA2 Raw DV\r\n\t\xE2\x80\xA2 MPEG-2 Program Stream (MPEG-2 "
    "PS)\r\n\t\xE2\x80\xA2 HDV M2T\r\n\t\xE2\x80\xA2 AVCHD MTS/M2TS\r\n\t\xE2\x80\xA2 MP4/MOV\r\n\r\nFor more details of "
    "the file types and formats that are supported by KOBU Pro, click the Help button below which will display the "
    "\"Supported File Types\" topic.\r\n\r\nAlso, files must be \"camera-original\" (i.e. copied directly from the "
    "camera without any processing). Any form of processing by other software will usually remove the date, time and "
    "other metadata from the file. Consequently only camera-original files are supported by KOBU Pro.";

// Said once a start: without an output device the player is silent, the rest of the program is not.
constexpr char kAudioHardwareText[] =
    "No audio output device was found on this computer, so video files will play without sound.\n\nKOBU Pro will "
    "still process audio correctly (burn-in, conversions and sound extraction keep the sound), but any files you open "
    "in the player will play without sound.\n\nIf this computer has a sound card or headphones, check that it is "
    "connected and that the system lists it (\"aplay -l\" in a terminal), then start KOBU Pro again.";

// "%s" names the family's files ("MP4 or MOV"); the blank in "Metadata Sources" is a no-break space.
constexpr char kNoMetadataText[] =
    "WARNING: A source of metadata could not be found for this file. The file will continue to play but there will be "
    "no date, time or other information displayed.\n\nNot all camcorders which create %s video files are capable of "
    "storing metadata, so you may have a camcorder that does not store metadata. Alternatively you may have selected "
    "an inappropriate \"Metadata\xC2\xA0Sources\" in the menu Tools>Options>Metadata Sources. Please see the \"Options "
    "- Metadata Sources\" help topic for more detail (click the Help button below to view the topic).";

constexpr char kNoDateText[] =
    "WARNING: There is no valid date and time information in the header of this file. The file will continue to play "
    "but there will be no date or time information displayed.\n\nNot all camcorders which create MP4 or MOV video "
    "files are capable of storing date and time or other metadata, so you may have a camcorder that does not store "
    "that information. Alternatively you may have selected an inappropriate \"Metadata\xC2\xA0Sources\" in the menu "
    "Tools>Options>Metadata Sources. Please see the \"Options - Metadata Sources\" help topic for more detail (click "
    "the Help button below to view the topic).\n\nAnother possibility is that this is not a camera-original file, and "
    "was created by software or a different type of device which does not store date and time information.";

constexpr char kModParagraph[] =
    "\n\nAlso, as this file has the file name extension MOD, remember that cameras which create MOD video files also "
    "create a corresponding MOI file for each MOD file. KOBU Pro extracts the recording date and time from the MOI "
    "file which must be present in the same folder as the MOD file. Make sure you always copy the MOI files aswell as "
    "the MOD files from your camera.";

std::string Formatted(const char* format, const std::string& value)
{
    std::string text;
    const char* at = std::strstr(format, "%s");
    text.append(format, at);
    text += value;
    text += at + 2;
    return text;
}

bool ExtensionIs(const std::string& path, const char* extension)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/");
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot + 1, extension) == 0;
}

// Why the file model could not open or read a file: the system's error, else the model's own
// record; never the system's text for "no error".
std::string FileModelFailure(const CVideoFile& file, DWORD systemError)
{
    const std::string text = file.GetFailureText();
    return systemError != 0 || text.empty() ? FailureReasonText(systemError) : text;
}

void WarnMetadataMissing(CKOBUDlg& dlg, const std::string& text)
{
    dlg.MessageBoxWithHelp(1005, nullptr, text.c_str(), "Metadata not found for this file",
                           MB_HELP | MB_ICONEXCLAMATION);
}

} // namespace

HRESULT CKOBUDlg::OpenMediaFile(bool fromMessage)
{
    PumpPaintMessages();
    // A folder cannot be read as a file, which would otherwise be reported as a denied access.
    const DWORD attributes = GetFileAttributes(m_szRequestedPath.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBox(Formatted("Unable to open the requested file:\r\n\r\n%s\r\n\r\nThis is a folder, not a video file.",
                             m_szRequestedPath)
                       .c_str(),
                   "Error!", MB_ICONERROR);
        return 0;
    }
    int32_t status = 0, type = 0;
    uint32_t extra = 0;
    const FamilyDescription* family = nullptr;
    bool hasGps = false;
    {
        CVideoFile probe;
        if (!probe.Open(m_szRequestedPath.c_str(), false, &status, &type, &extra)) {
            if (status == OpenStatusCannotOpen || status == OpenStatusReadFailed) {
                const DWORD error = ::GetLastError();
                const char* format = status == OpenStatusCannotOpen ? "Unable to open the requested file:\r\n\r\n%s"
                                                                    : "Unable to read the requested file:\r\n\r\n%s";
                MessageBox((Formatted(format, m_szRequestedPath) + "\n\n" + FileModelFailure(probe, error)).c_str(),
                           "Error!", MB_ICONERROR);
                return 0;
            }
            // A recording of a known kind, cut short or damaged, is not of another kind: it is told
            // with the reason the batch gives.
            if (probe.IsDamagedRecording()) {
                TellUnreadable(probe.GetFailureText());
                return 0;
            }
            type = 0;
        }
        family = FindFamily(type);
        if (!family) {
            MessageBoxWithHelp(1002, nullptr, Formatted(kUnrecognizedText, m_szRequestedPath).c_str(),
                               "Unrecognized format", MB_HELP | MB_ICONHAND);
            return 0;
        }
        if (!m_bToldNoSound && !m_sldVolume.IsWindowEnabled()) {
            m_bToldNoSound = true;
            MessageBox(kAudioHardwareText, "Audio/Sound hardware not found", MB_ICONEXCLAMATION);
        }
        if (family->probeGps)
            hasGps = family->probeGps(probe.GetFileHandle());
    }
    std::unique_ptr<CPlayGraph> player = CreatePlayer(type);
    if (!player)
        return E_FAIL;
    PlayerFileFacts facts;
    player->ProbeFile(m_szRequestedPath.c_str(), &facts);
    if (!facts.unreadable.empty()) {
        TellUnreadable(facts.unreadable);
        return 0;
    }
    if (!facts.gpsRead)
        facts.hasGps = hasGps;
    const HRESULT hr = OpenPlayer(fromMessage, family, type, extra, facts, std::move(player));
    if (hr >= 0)
        ++m_nFilesOpened;
    return hr;
}

void CKOBUDlg::TellUnreadable(const std::string& reason)
{
    MessageBox((Formatted("Unable to read the requested file:\r\n\r\n%s", m_szRequestedPath) + "\r\n\r\n" + reason)
                   .c_str(),
               "Error!", MB_ICONERROR);
}

HRESULT CKOBUDlg::BeginOpen(const FamilyDescription* family, int32_t type, DWORD extra, bool hasGps, bool locationOnly,
                            bool hasAudio)
{
    if (GraphOpen())
        OnFileClose();
    else
        m_file.Close();
    // The file model follows the file that is now committed.
    int32_t status = 0;
    if (!m_file.Open(m_szRequestedPath.c_str(), false, &status)) {
        const DWORD error = ::GetLastError();
        MessageBox((Formatted("Unable to open the requested file:\r\n\r\n%s", m_szRequestedPath) + "\n\n" +
                    FileModelFailure(m_file, error))
                       .c_str(),
                   "Error!", MB_ICONERROR);
        return E_FAIL;
    }
    m_szFilePath = m_szRequestedPath;
    m_szFileTitle = m_szRequestedTitle;
    m_pFileFamily = family;
    m_nFileType = type;
    m_dwFileFourcc = extra;
    m_bHasGps = hasGps;
    m_bGpsLocationOnly = locationOnly;
    m_bHasAudio = hasAudio;
    return S_OK;
}

// The output windows of a new graph, and this window with the one message and the player's own
// instance for its events.
void CKOBUDlg::GiveGraphWindows(CPlayGraph& g)
{
    g.m_hVideoWnd = m_hwndVideo;
    g.m_hPanelWnd = m_hwndPanel;
    g.m_hOwnerWnd = ::GetParent(m_hwndVideo);
    g.m_hNotifyWnd = m_hWnd;
    g.m_notifyMessage = WM_GRAPHEVENT;
    g.m_notifyInstance = ++m_nPlayerInstance;
}

PlayerSettings CKOBUDlg::CurrentPlayerSettings() const
{
    const COptionValues& o = m_options;
    PlayerSettings s;
    s.renderer = o.Renderer;
    s.rotationRenderer = o.RendererURR;
    s.dvDecoderResolution = o.DvDecoderRes;
    s.mpeg2 = {o.Mpeg2Guid, static_cast<LPCTSTR>(o.Mpeg2Name)};
    s.avc = {o.AvcVGuid, static_cast<LPCTSTR>(o.AvcVName)};
    s.hevc = {o.HevcVGuid, static_cast<LPCTSTR>(o.HevcVName)};
    s.mpeg4 = {o.Mpeg4VGuid, static_cast<LPCTSTR>(o.Mpeg4VName)};
    s.aac = {o.AacAGuid, static_cast<LPCTSTR>(o.AacAName)};
    s.ac3 = {o.Ac3AGuid, static_cast<LPCTSTR>(o.Ac3AName)};
    s.dateFormat = o.DateFormat;
    s.timeFormat = o.TimeFormat;
    s.centuryThreshold = o.CentThresh;
    s.dropNotation = o.DropNotn;
    s.frameProgress = o.FPFrame;
    s.decimalDegrees = o.GPSFormat;
    s.imperialUnits = o.GPSImp;
    s.panelMode = o.DMode;
    s.forceAspect = o.RendererFDAR;
    s.aspectCode = o.RendererFDARAspect;
    s.dateSource = DateSourceOption(o, m_nFileType);
    s.adjust = o.MsTAdj;
    const int32_t adjustment[6] = {o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe};
    std::copy(adjustment, adjustment + 6, s.adjustment);
    return s;
}

void CKOBUDlg::ConfigurePlayer(CPlayGraph& player)
{
    GiveGraphWindows(player);
    const PlayerSettings settings = CurrentPlayerSettings();
    player.ChoosePanelSize(settings, &m_cxPanel, &m_cyPanel);
    player.TakeDisplaySettings(settings);
}

HRESULT CKOBUDlg::OpenPlayer(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra,
                             const PlayerFileFacts& facts, std::unique_ptr<CPlayGraph> player)
{
    for (int32_t decoder : facts.decoders)
        if (!CheckMissingDecoder(decoder))
            return 0;
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, facts.hasGps, facts.locationOnly, facts.hasAudio);
    if (FAILED(hr))
        return hr;
    m_pPlayer = player.release();
    ConfigurePlayer(*m_pPlayer);
    int32_t missing = MissingNone;
    hr = m_pPlayer->BuildFile(m_szFilePath.c_str(), type, CurrentPlayerSettings(), m_cxPanel, m_cyPanel, &missing);
    if (FAILED(hr))
        return TellBuildFailure(hr, missing, m_pPlayer->LastError());
    WarnIfUndated();
    return FinishOpen(fromMessage);
}

// The player found no recording date: its family's warning, if it has one.
void CKOBUDlg::WarnIfUndated()
{
    const FamilyDescription* family = FindPlayerFamily(m_nFileType);
    const int32_t undated = m_pPlayer->UndatedMode();
    if (undated < 0 || !family || !family->playUndatedName)
        return;
    const bool header = family->playUndatedHeaderMode != 0 && undated == family->playUndatedHeaderMode;
    std::string text = header ? std::string(kNoDateText) : Formatted(kNoMetadataText, family->playUndatedName);
    if (family->playUndatedModReminder && ExtensionIs(m_szFilePath, "mod"))
        text += kModParagraph;
    WarnMetadataMissing(*this, text);
}

HRESULT CKOBUDlg::TellBuildFailure(HRESULT hr, int32_t missing, const std::string& error)
{
    if (hr == E_FAIL && missing != MissingNone)
        CheckMissingDecoder(missing);
    else
        ShowHResultError(m_hWnd, "Error Building Filter Graph", error.c_str(), hr);
    return E_FAIL;
}

// The display values, the forced aspect, the family's date source and the date/time offset, into
// the open graph and its panel filter.
void CKOBUDlg::HandDisplayOptions()
{
    if (m_pPlayer)
        m_pPlayer->TakeDisplaySettings(CurrentPlayerSettings());
}

HRESULT CKOBUDlg::FinishOpen(bool fromMessage)
{
    GiveWindowsTheGraph();

    CPlayGraph* player = Player();
    DWORD caps = 0;
    player->GetCapabilities(&caps);
    HRESULT hr = player->Pause();
    if (hr != S_OK) {
        ShowHResultError(m_hWnd, "Error initially pausing filter graph", player->LastError().c_str(), hr);
        return E_FAIL;
    }
    m_bPlaying = 0;
    caps = 0;
    player->GetCapabilities(&caps);
    m_bCanSeek = (caps & AM_SEEKING_CanSeekAbsolute) ? 1 : 0;

    LONG width = 0, height = 0;
    if (SUCCEEDED(player->GetDisplaySize(&width, &height))) {
        m_cxVideo = width;
        m_cyVideo = height;
    }
    LONG panelWidth = 0, panelHeight = 0;
    if (SUCCEEDED(player->GetPanelNativeSize(&panelWidth, &panelHeight))) {
        m_cxPanelNative = panelWidth;
        m_cyPanelNative = panelHeight;
        if (panelWidth > 0 && panelHeight > 0) {
            m_cxPanel = panelWidth;
            m_cyPanel = panelHeight;
        }
    }
    if (m_bPlacementRestored)
        LayoutControls();
    else
        SizeWindowToOpenedVideo(m_cxVideo, m_cyVideo);

    m_sldSeek.SetRangeMin(0, FALSE);
    int64_t length = 0;
    if (FAILED(player->GetLength(&length))) {
        ShowHResultError(m_hWnd, "ERROR!", "Failed to get duration of file", E_FAIL);
        return E_FAIL;
    }
    m_sldSeek.SetLength(length);

    if (!fromMessage)
        if (CWinApp* app = AfxGetApp())
            app->AddToRecentFileList(m_szFilePath.c_str());
    UpdateMenusForFile();
    ShowPlayingState();
    RemovePendingInput();
    HandFileToMap();

    if (player->Traits().directTransport) {
        Play();
        return S_OK;
    }
    hr = player->Run();
    if (SUCCEEDED(hr)) {
        ShowPlayingState();
        StartPositionTimer();
        StartTimer5();
        m_bPlaying = 1;
    } else {
        // The file stays open, paused at its start; the user is told why it does not play. An MP4/MOV
        // file of a single frame is already at its last frame, which its graph refuses to run.
        ShowPausedState();
        if (length > 0)
            ShowHResultError(m_hWnd, "Error!", player->LastError().c_str(), hr);
    }
    return S_OK;
}

// The video and panel windows paint through the open player where it has their renderers (an HDV
// file has only the streams the probe found).
void CKOBUDlg::GiveWindowsTheGraph()
{
    CPlayGraph* player = Player();
    m_wndVideo.m_pGraph = player && player->ShowsVideo() ? player : nullptr;
    m_wndPanel.m_pGraph = player && player->ShowsPanel() ? player : nullptr;
}

void CKOBUDlg::RemovePendingInput()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (::PeekMessage(&msg, nullptr, WM_MOUSEFIRST, 0x20E, PM_REMOVE)) {
    }
}

void CKOBUDlg::FailAndClose(const char* caption, const std::string& text, HRESULT hr)
{
    const std::string context = text;
    OnFileClose();
    ShowHResultError(m_hWnd, caption, context.c_str(), hr);
}
