// CKOBUDlg: the road from a requested path to a playing picture. The file is typed and probed on a
// file model of its own first; only when the family's preconditions pass is the open file closed
// and the new one committed, so a refused file never disturbs the one that plays.

#include "app/KOBUDlg.h"

#include "avchd/AVCPlayGraph.h"
#include "avchd/AvchdFamilyDescription.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/text/StatusText.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"
#include "hdv/HdvFamilyDescription.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mp4/Mp4FamilyDescription.h"
#include "mpegps/PSPlayGraph.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "mpegps/PsFamilyDescription.h"
#include "win32/Kernel.h"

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

// "%s" is "MP4 or MOV" or "MPEG-2 PS"; the blank in "Metadata Sources" is a no-break space.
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

using Opening = HRESULT (CKOBUDlg::*)(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra,
                                      bool hasGps);

// The families whose files a stream player reads, and the window's opening of each: they differ in the
// decoders they check for, the options their graph is built with and the warnings after the build.
const struct {
    const FamilyDescription* family;
    Opening open;
} kStreamOpenings[] = {
    {&kHdvFamilyDescription, &CKOBUDlg::OpenHdvFile},
    {&kAvchdFamilyDescription, &CKOBUDlg::OpenAvchdFile},
    {&kPsFamilyDescription, &CKOBUDlg::OpenPsFile},
    {&kMp4FamilyDescription, &CKOBUDlg::ReadTracksAndOpenMp4File},
};

// The DV player reads every file of DV frames, whichever family's container holds them.
Opening OpeningOf(const FamilyDescription* family, int32_t type)
{
    if (!FileTypeCan(type, kCanDvFrames))
        for (const auto& opening : kStreamOpenings)
            if (opening.family == family)
                return opening.open;
    return &CKOBUDlg::OpenDvFile;
}

bool ExtensionIs(const std::string& path, const char* extension)
{
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/");
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
           strcasecmp(path.c_str() + dot + 1, extension) == 0;
}

Mp4DecoderChoice Choice(const GUID& clsid, const CString& name)
{
    return Mp4DecoderChoice{clsid, static_cast<LPCTSTR>(name)};
}

// The decoder an MP4/MOV track of the kind needs (MissingNone: none the options name).
int32_t DecoderOfTrack(int32_t trackKind)
{
    switch (trackKind) {
    case Mp4KindH264: return MissingAvc;
    case Mp4KindHevc: return MissingHevc;
    case Mp4KindMpeg4Video: return MissingMpeg4;
    case Mp4KindMpeg2Video: return MissingMpeg2;
    case Mp4KindAac: return MissingAac;
    case Mp4KindAc3: return MissingAc3;
    default: return MissingNone;
    }
}

// The date-source mode of a graph that found no recording date, else -1.
template <class Graph>
int32_t UndatedMode(const Graph& g)
{
    int32_t mode = 0;
    bool valid = true;
    int64_t base = 0;
    g.GetDateSource(&mode, &valid, &base);
    return valid ? -1 : mode;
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
    const HRESULT hr = (this->*OpeningOf(family, type))(fromMessage, family, type, extra, hasGps);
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

// The output windows of a new graph, and this window with the family's message for its events.
void CKOBUDlg::GiveGraphWindows(CPlayGraph& g, UINT message)
{
    g.m_hVideoWnd = m_hwndVideo;
    g.m_hPanelWnd = m_hwndPanel;
    g.m_hOwnerWnd = ::GetParent(m_hwndVideo);
    g.m_hNotifyWnd = m_hWnd;
    g.m_notifyMessage = message;
}

void CKOBUDlg::ConfigureDvGraph(CDVPlayerGraph& graph)
{
    GiveGraphWindows(graph, WM_GRAPHEVENT_DV);
    graph.m_forceAspect = m_options.RendererFDAR;
    graph.m_aspectCode = m_options.RendererFDARAspect;
    // DV frames in a movie's track take the metadata source chosen for DV in MOV.
    const int32_t source = FileTypeCan(m_nFileType, kCanMovieTrack) ? m_options.MsDVMOV : m_options.MsDVAVI;
    graph.SetTimeSource(source);
    graph.SetDateTimeAdjust(m_options.MsTAdj, m_options.MsTAdjYe, m_options.MsTAdjMo, m_options.MsTAdjDa,
                            m_options.MsTAdjHo, m_options.MsTAdjMi, m_options.MsTAdjSe);
    if (m_options.DvDecoderRes == 1) {
        m_cxPanel = 350;
        m_cyPanel = 50;
    } else {
        m_cxPanel = 700;
        m_cyPanel = 100;
    }
}

HRESULT CKOBUDlg::OpenDvFile(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra, bool hasGps)
{
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, hasGps, false, true);
    if (FAILED(hr))
        return hr;
    m_pDvGraph = new (std::nothrow) CDVPlayerGraph();
    if (!m_pDvGraph)
        return E_FAIL;
    ConfigureDvGraph(*m_pDvGraph);
    hr = m_pDvGraph->Build(m_szFilePath.c_str(), type, m_options.Renderer, m_options.DvDecoderRes,
                           m_options.DateFormat, m_options.TimeFormat, m_options.CentThresh, m_options.DropNotn,
                           m_options.FPFrame, m_cxPanel, m_cyPanel);
    if (FAILED(hr))
        return TellBuildFailure(hr, MissingNone, m_pDvGraph->LastError());
    return FinishOpen(fromMessage);
}

// The windows, the notification, the streams wanted and the display options of a new HDV, AVCHD or
// program-stream graph.
template <class Graph>
void CKOBUDlg::PrepareStreamGraph(Graph& g, UINT message, bool video, bool audio, bool panel)
{
    GiveGraphWindows(g, message);
    g.m_wantVideo = video;
    g.m_wantAudio = audio;
    g.m_wantPanel = panel;
    m_cxPanel = 700;
    m_cyPanel = 100;
    HandDisplayOptions();
}

HRESULT CKOBUDlg::OpenHdvFile(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra, bool hasGps)
{
    BYTE video = 0, audio = 0, packs = 0, second = 0;
    // The file was typed as HDV: a stream whose packets cannot be followed from its start is damaged.
    if (!ProbeTsPacketSize(m_szRequestedPath.c_str(), &video, &audio, &packs, &second) || !(video | audio | packs)) {
        TellUnreadable("The HDV stream's packets do not begin at the start of the file: it may be damaged.");
        return 0;
    }
    if (!CheckMpeg2DecoderSelected(nullptr))
        return 0;
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, hasGps, false, audio != 0);
    if (FAILED(hr))
        return hr;
    m_pHdvGraph = new (std::nothrow) CM2TPlayGraph();
    if (!m_pHdvGraph)
        return E_FAIL;
    CM2TPlayGraph& g = *m_pHdvGraph;
    // The streams the probe found; the second PID set is the 720p layout.
    g.m_is720 = second != 0;
    PrepareStreamGraph(g, WM_GRAPHEVENT_HDV, video != 0, audio != 0, packs != 0);
    hr = g.Build(m_szFilePath.c_str(), m_options.Renderer, m_options.Mpeg2Guid, m_options.Mpeg2Name, m_cxPanel,
                 m_cyPanel);
    if (FAILED(hr))
        return TellBuildFailure(hr, MissingNone, g.LastError());
    return FinishOpen(fromMessage);
}

HRESULT CKOBUDlg::OpenAvchdFile(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra,
                                bool hasGps)
{
    if (!CheckAvcDecoderSelected(nullptr) || !CheckAc3DecoderSelected(nullptr))
        return 0;
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, hasGps, false, true);
    if (FAILED(hr))
        return hr;
    m_pAvchdGraph = new (std::nothrow) CAVCPlayGraph();
    if (!m_pAvchdGraph)
        return E_FAIL;
    CAVCPlayGraph& g = *m_pAvchdGraph;
    PrepareStreamGraph(g, WM_GRAPHEVENT_AVCHD);
    hr = g.Build(m_szFilePath.c_str(), m_options.Renderer, m_options.AvcVGuid, m_options.AvcVName,
                 m_options.Ac3AGuid, m_options.Ac3AName, m_cxPanel, m_cyPanel);
    if (FAILED(hr))
        return TellBuildFailure(hr, MissingNone, g.LastError());
    return FinishOpen(fromMessage);
}

HRESULT CKOBUDlg::OpenPsFile(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra, bool hasGps)
{
    if (!CheckMpeg2DecoderSelected(nullptr))
        return 0;
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, hasGps, false, true);
    if (FAILED(hr))
        return hr;
    m_pPsGraph = new (std::nothrow) CPSPlayGraph();
    if (!m_pPsGraph)
        return E_FAIL;
    CPSPlayGraph& g = *m_pPsGraph;
    PrepareStreamGraph(g, WM_GRAPHEVENT_PS);
    int32_t missing = MissingNone;
    hr = g.Build(m_szFilePath.c_str(), m_options.Renderer, m_options.Mpeg2Guid, m_options.Mpeg2Name,
                 m_options.Ac3AGuid, m_options.Ac3AName, m_cxPanel, m_cyPanel, &missing);
    if (FAILED(hr))
        return TellBuildFailure(hr, missing == MissingAc3 ? missing : MissingNone, g.LastError());
    if (UndatedMode(g) >= 0) {
        std::string text = Formatted(kNoMetadataText, "MPEG-2 PS");
        if (ExtensionIs(m_szFilePath, "mod"))
            text += kModParagraph;
        WarnMetadataMissing(*this, text);
    }
    return FinishOpen(fromMessage);
}

// The raw reader tells the GPS, the sound and the tracks' kinds before anything is closed.
HRESULT CKOBUDlg::ReadTracksAndOpenMp4File(bool fromMessage, const FamilyDescription* family, int32_t type,
                                           DWORD extra, bool hasGps)
{
    bool locationOnly = false, hasAudio = true;
    int32_t videoKind = Mp4KindNone, audioKind = Mp4KindNone;
    auto reader = std::make_unique<Mpeg4DemuxNamespace::CMP4RawReader>();
    if (SUCCEEDED(reader->OpenFile(m_szRequestedPath.c_str()))) {
        int32_t source = 0;
        hasGps = reader->GetGpsSource(&source);
        locationOnly = hasGps && source == Mp4GpsLocation;
        hasAudio = reader->GetAudioType() != Mp4AudioNone;
        if (const Mp4Track* video = reader->VideoTrack())
            videoKind = video->GetKind();
        if (const Mp4Track* audio = reader->AudioTrack())
            audioKind = audio->GetKind();
    }
    reader.reset();
    return OpenMp4File(fromMessage, family, type, extra, hasAudio, hasGps, locationOnly, videoKind, audioKind);
}

HRESULT CKOBUDlg::OpenMp4File(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra,
                              bool hasAudio, bool hasGps, bool locationOnly, int32_t videoKind, int32_t audioKind)
{
    if (!CheckMissingDecoder(DecoderOfTrack(videoKind)) || !CheckMissingDecoder(DecoderOfTrack(audioKind)))
        return 0;
    CWaitCursor wait;
    HRESULT hr = BeginOpen(family, type, extra, hasGps, locationOnly, hasAudio);
    if (FAILED(hr))
        return hr;
    m_pMp4Graph = new (std::nothrow) CMP4PlayGraph();
    if (!m_pMp4Graph)
        return E_FAIL;
    CMP4PlayGraph& g = *m_pMp4Graph;
    GiveGraphWindows(g, WM_GRAPHEVENT_MP4);
    // The panel keeps the size in force: what the previous file left.
    HandDisplayOptions();
    const COptionValues& o = m_options;
    int32_t missing = MissingNone;
    hr = g.Build(m_szFilePath.c_str(), o.Renderer, o.RendererURR, Choice(o.Mpeg2Guid, o.Mpeg2Name),
                 Choice(o.AvcVGuid, o.AvcVName), Choice(o.HevcVGuid, o.HevcVName), Choice(o.Mpeg4VGuid, o.Mpeg4VName),
                 Choice(o.AacAGuid, o.AacAName), Choice(o.Ac3AGuid, o.Ac3AName), m_cxPanel, m_cyPanel, &missing);
    if (FAILED(hr))
        return TellBuildFailure(hr, missing, g.LastError());
    if (const int32_t undated = UndatedMode(g); undated >= 0)
        WarnMetadataMissing(*this, undated == 3 ? std::string(kNoDateText) : Formatted(kNoMetadataText, "MP4 or MOV"));
    return FinishOpen(fromMessage);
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
    const COptionValues& o = m_options;
    if (CAVCPlayGraph* g = m_pAvchdGraph) {
        g->m_dateFormat = o.DateFormat;
        g->m_timeFormat = o.TimeFormat;
        g->m_dropNotation = o.DropNotn;
        g->m_decimalDegrees = o.GPSFormat;
        g->m_imperialUnits = o.GPSImp;
        g->m_frameProgress = o.FPFrame;
        g->m_panelMode = o.DMode;
        g->m_forceAspect = o.RendererFDAR;
        g->m_aspectCode = o.RendererFDARAspect;
        if (CAVCVideoMetaTrans* panel = g->Panel()) {
            panel->SetDateTimeFormat(o.DateFormat, o.TimeFormat);
            panel->SetDropNotation(o.DropNotn);
            panel->SetDecimalDegrees(o.GPSFormat);
            panel->SetImperialUnits(o.GPSImp);
            panel->SetPanelMode(o.DMode);
            panel->SetPanelLayout();
        }
        g->SetDateSource(o.MsMTS);
        g->SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    } else if (CM2TPlayGraph* g = m_pHdvGraph) {
        // The HDV panels show no GPS and no frame counter.
        g->m_forceAspect = o.RendererFDAR;
        g->m_aspectCode = o.RendererFDARAspect;
        g->SetDateTimeFormat(o.DateFormat, o.CentThresh, o.TimeFormat);
        g->SetDropFrameNotation(o.DropNotn);
        g->SetMetaDisplayFlag(o.FPFrame);
        g->SetDateSource(o.MsHDV);
        g->SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    } else if (CPSPlayGraph* g = m_pPsGraph) {
        g->m_decimalDegrees = o.GPSFormat;
        g->m_imperialUnits = o.GPSImp;
        g->m_panelMode = o.DMode;
        g->m_forceAspect = o.RendererFDAR;
        g->m_aspectCode = o.RendererFDARAspect;
        g->SetDateTimeFormat(o.DateFormat, o.TimeFormat);
        if (CPSVideoMetaTrans* panel = g->Panel()) {
            panel->SetDecimalDegrees(o.GPSFormat);
            panel->SetImperialUnits(o.GPSImp);
            panel->SetPanelMode(o.DMode);
        }
        g->SetDateSource(o.MsM2PS);
        g->SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    } else if (CMP4PlayGraph* g = m_pMp4Graph) {
        g->m_forceAspect = o.RendererFDAR;
        g->m_aspectCode = o.RendererFDARAspect;
        g->SetDateTimeFormat(o.DateFormat, o.TimeFormat);
        g->SetDropFrameNotation(o.DropNotn);
        g->SetGpsDisplay(o.GPSFormat, o.GPSImp);
        g->SetFrameNumberDisplay(o.FPFrame);
        g->SetPanelMode(o.DMode);
        g->SetDateSource(o.MsMP4);
        g->SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    }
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
