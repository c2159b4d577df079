#pragma once
// CKOBUDlg: the program's one main window, dialog 102, run modally by the application object.
// From top to bottom: the video area, the metadata panel, the seek slider, and a row of transport
// buttons with Mute and the volume slider at the right end. It owns the open file, its playback
// graph, the option values, the modeless batch, capture and map windows and every tool.
//
// Its members are defined by concern, one file each: construction and start-up (KOBUDlg.cpp),
// layout, painting and timers (KOBUDlgLayout.cpp), the keyboard and system menu
// (KOBUDlgKeyboard.cpp), the mixer (KOBUDlgMixer.cpp), transport looks and menus
// (KOBUDlgTransport.cpp), the command routing (KOBUDlgCommands.cpp) and what the layout asks of
// the open graph (KOBUDlgGraphWindows.cpp).

#include "app/common/ExportSettingsHandOver.h"
#include "app/common/HoverButton.h"
#include "app/NiceSliderCtrl.h"
#include "app/common/OptionValues.h"
#include "app/common/PumpPaintMessages.h"
#include "app/OptionsChange.h"
#include "app/ProgressTool.h"
#include "app/common/VRWindow.h"
#include "batch/BatchHost.h"
#include "capture/CaptureHost.h"
#include "audio/MmSystem.h"
#include "com/ComPtr.h"
#include "core/videofile/VideoFile.h"
#include "dshow/base/DShow.h"
#include "propsmap/MapWindowOwner.h"
#include "shell/ShObjIdl.h"
#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBatchDialog;
class CCaptureDialog;
class CMapDialog;
class CProgressWnd;
class KobuRegistrySaveBatch;
class CPlayGraph;
struct FamilyDescription;
class CDVPlayerGraph;
struct PlayerFileFacts;
struct PlayerSettings;
class COptionsPages;
struct BurnInJobResult;
class CGrabbedFrame;
class CGraphTool;
enum class OptionsOpener;

// Private messages of the main window.
#define WM_GRAPHEVENT (WM_APP + 1)   // the player's events; lParam: the player's notify instance
#define WM_TASK_COMPLETE (WM_APP + 6)      // a tool graph's event; the first occupied slot's graph is asked
#define WM_TASK_FAILED (WM_APP + 7)        // a burn-in job's program ended abnormally
#define WM_OPEN_PATH (WM_APP + 10)           // lParam: the path of a recent file
#define WM_OPEN_COMMAND_LINE (WM_APP + 11)   // open the command line's file

// The main window's timers.
enum : UINT_PTR {
    kPositionTimerId = 1,   // 100 ms: position, slider and time text
    kTimer2Id = 2,          // never started
    kProgressTimerId = 3,   // 200 ms: follows a running tool or burn-in job
    kSeekTimerId = 4,       // seeks while the slider is dragged
    kTimer5Id = 5,          // 1000 ms, stops itself
};

class CDVModifyJob;
class CKOBUDlg;
// Set by the constructor, cleared by the destructor; the help button of message boxes reads it.
extern CKOBUDlg* g_pMainDlg;

class CKOBUDlg : public CDialog, public IMapWindowOwner, public IBatchHost, public ICaptureHost {
public:
    explicit CKOBUDlg(CWnd* pParent = nullptr);
    ~CKOBUDlg() override;

    // ---- Construction and start-up (KOBUDlg.cpp)

    // A message box with a Help button that opens the help topic.
    int MessageBoxWithHelp(DWORD helpId, HWND owner, LPCTSTR text, LPCTSTR caption, UINT style);

    // ---- Layout, painting and timers (KOBUDlgLayout.cpp)

    // Sizes the window for a picture of width x height above the panel and the controls (as large
    // as the screen allows); a width or height of 0 or less changes nothing.
    void SizeWindowToVideo(int width, int height, bool defaultSize);
    // The same for an opened recording: high definition that the screen cannot hold at its size
    // opens at half size where that fits.
    void SizeWindowToOpenedVideo(int width, int height);
    void LayoutControls();
    void StartPositionTimer();
    void StopPositionTimer();
    void StartProgressTimer();
    void StopProgressTimer();

    // ---- The running tools' progress (KOBUDlgProgress.cpp)

    // Timer 3: follows the first running tool, ends it on cancel or when a burn-in never starts.
    void OnProgressTimer();
    void DeleteProgressWindow();
    void EndTool(int32_t slot);
    void EndCancelledTool(ToolCancelEnd end);
    void ShowTimedOut(ToolWatchdog watchdog, int32_t codec);
    // A period of 0 is 200 ms; the count goes to m_nSeekTarget.
    void StartSeekTimer(UINT period, int count);
    void RestartSeekTimer();
    void StopSeekTimer();
    void StartTimer5();
    void StopTimer5();

    // ---- DV conversions and audio extraction (KOBUDlgConvert.cpp, KOBUDlgExtractAudio.cpp), their
    // output questions (KOBUDlgOutputChoice.cpp) and their end (KOBUDlgTaskComplete.cpp)

    void OnConvertToType1();
    void OnConvertToType2();
    void OnConvertToRawDv();
    void ConvertDvAviType(int32_t targetType);
    void ConvertRawDvToAvi(int32_t targetType);
    void ConvertDvToRaw();
    void ExtractAudio();
    void ExtractDvAudio();
    // HDV, AVCHD, program stream and MP4/MOV: the output by the sound's coding, then the graph.
    void ExtractStreamAudio();
    // The family's sound graph built, limited to the marks and started; false (slot empty, the
    // user told) when it could not start.
    bool StartStreamAudio(const std::string& output);
    bool StartMp4Audio(const std::string& output);
    // The open file's path without its extension, followed by the suffix.
    std::string ToolOutputPath(const char* suffix) const;
    // The save questions: the path in (the proposal) and out (the choice); false when cancelled.
    bool ChooseConvertAviOutput(std::string& path, const std::string& fileName, int32_t targetType);
    bool ChooseConvertRawDvOutput(std::string& path, const std::string& fileName);
    bool ChooseWavOutput(std::string& path, const std::string& fileName);
    bool ChooseAc3Output(std::string& path, const std::string& fileName);
    bool ChooseAacOutput(std::string& path, const std::string& fileName);
    // An existing output is replaced only when the user says so and this user may replace it; the
    // open file is never an output. keepExisting: the tool puts its output in the file's place
    // when complete (nothing is deleted yet), else the file is deleted now.
    bool CheckToolOutput(const std::string& path, bool keepExisting = false);
    // The common start of a built graph in its slot: the total, the progress window, the timer and
    // the run; false (slot empty, the user told) when it could not start.
    bool StartToolGraph(ProgressToolSlot slot, uint64_t total, const char* title, const std::string& text);
    // The progress window (modal, with Cancel) over the total, and timer 3 started.
    void BeginToolProgress(uint64_t total, const char* title, const std::string& text);
    // The graph's step text under the caption with the HRESULT; the slot is emptied.
    void TellGraphFailure(ProgressToolSlot slot, const char* caption, HRESULT hr);
    // The tool put in its kind's slot with what its end needs; the slot's tool returned.
    CProgressTool& PutTool(ProgressToolSlot slot, std::unique_ptr<CProgressTool> tool,
                           const ProgressToolRule& rule = kGraphToolRule, const char* failureText = nullptr);
    LRESULT OnTaskComplete(WPARAM wParam, LPARAM lParam);
    // Once the slot's graph has ended: its end event (the progress at 100 on completion), what read
    // takes of the tool, then the tool stopped and deleted and the timer stopped; false while it runs.
    bool EndGraphTool(ProgressToolSlot slot, LONG* code, LONG_PTR* param,
                      const std::function<void(CGraphTool&)>& read = {});
    // Finishes (the camera chunks, the time code) or removes the tool output of an ended graph.
    void FinishGraphTool(ToolFinish finish, bool succeeded);

    // ---- Burn-in to a new file (KOBUDlgBurnIn.cpp), into the open DV file (KOBUDlgBurnInDirect.cpp),
    // the engine's run and end (KOBUDlgBurnInComplete.cpp)

    void OnBurnInTimeStamp();
    void OnBurnInNewTimeStamp();
    void OnBurnInMetadata();
    void OnDirectBurnInTimeStamp();
    void OnDirectBurnInNewTimeStamp();
    void OnDirectBurnInMetadata();
    // Burn-In New Time Stamp's question (KOBUDlgBurnInTimeStamp.cpp): true after OK, with the base
    // time (0 when no date was chosen); the dialog starts from the open player's first date.
    bool AskNewTimeStamp(int64_t& baseTime);
    int64_t NewTimeStampStart();
    void BurnIn(bool timeStamp, bool newTimeStamp);
    void BurnInDirect(bool timeStamp, bool newTimeStamp);
    // The options sheet of a burn-in; true after OK, with the values taken back and written.
    bool ConfirmBurnInSettings(bool timeStamp, bool inPlace);
    // The items a burn-in of the open file draws: of the user's selection, those its family has.
    uint32_t BurnInItems(bool timeStamp) const;
    bool ChooseBurnInOutput(std::string& path, const std::string& fileName);
    // The DV AVI or DV-in-MOV engine in its slot, built and run; an empty output burns in place.
    // False when it did not start (the user told, nothing left behind).
    bool StartDvBurnIn(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                       const std::string& text);
    bool RunBurnInTool(ProgressToolSlot slot, uint64_t total, const char* title, const std::string& text);
    // A duration read that failed or found nothing is told; false then.
    bool DurationUsable(HRESULT hr, int64_t duration);
    // How the timer follows a family's burn-in job and overlay graph.
    static ProgressToolRule BurnInJobRule(int32_t type);
    static ProgressToolRule OverlayRule(int32_t type);
    // The failure text of a family's burn-in job or overlay graph; "Burn-in complete." with the
    // warning (may be null) and, for frames lost, the formatted count.
    static const char* BurnInFailureText(int32_t type);
    static std::string BurnInReport(const char* warning, const char* lostFormat, int64_t lost);
    // The end of the first burn-in engine in its slot; false when no slot holds one.
    bool FinishBurnInGraph();
    // The burn-in program's route (KOBUDlgBurnInJob.cpp): the job started and followed; its end
    // (done or failed) reported from its status block.
    bool StartBurnInJob(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                        const std::string& text);
    bool FinishBurnInJob();
    LRESULT OnTaskFailed(WPARAM wParam, LPARAM lParam);
    void ShowJobExitError(const BurnInJobResult& result);
    void ShowIncompatibleDecoder(int32_t type, int32_t coding);
    // The overlay-AVI route (KOBUDlgBurnInOverlay.cpp): the family's graph built, run and ended.
    bool StartOverlayBurnIn(const std::string& output, uint32_t items, int64_t baseTime, const char* title,
                            const std::string& text);
    bool FinishOverlayBurnIn();
    // The finished overlay AVI's placeholder becomes its video properties chunk.
    void FillOverlayPlaceholder(int32_t aspectX, int32_t aspectY, bool interlaced);
    // The open DV file read-only again and its player rebuilt, after the file was let go for writing.
    void RestoreDvPlayer();
    bool CheckLogoFileNameSet(HWND owner);
    bool ConfirmAdjustedDateTime();
    bool CheckSdResize(int64_t frameDuration, int32_t width, int32_t height);
    bool ReportLogoError(DWORD error, const char* path);
    // What the Xvid and x264 compressors are told before an AVI burn-in through them.
    static void PrepareAviCompressor(const char* name);

    // ---- Metadata exports (KOBUDlgExport.cpp) and their end (KOBUDlgModifyComplete.cpp)

    void OnExportMetadata();
    void OnExportSubtitles();
    void OnExportGpsTrack();
    void ExportMetadata(MetaExportKind kind);
    // The rule of the family's exporter; false when the family has none.
    static bool ExportRuleOf(int32_t type, ProgressToolRule* rule);
    bool ChooseExportOutput(MetaExportKind kind, std::string& path, const std::string& fileName);
    // Ends the export in the slot: "Export complete.", or the failure told and the output deleted.
    void EndExport(bool failed);
    // The failure by the exporter's error kind; an MP4 reader's HRESULT goes first when asked.
    void TellExportFailure(int32_t kind, HRESULT value, DWORD systemError, bool reportsHResult);
    LRESULT OnModifyComplete(WPARAM wParam, LPARAM lParam);

    // ---- Tools > Modify DV Metadata, to a new file and in place (KOBUDlgModify.cpp)

    void ModifyDvMetadata();
    void ModifyDvMetadataInPlace();
    bool IsAnyModificationSelected() const;
    // The Modify Metadata page confirmed, with at least one change chosen.
    bool ConfirmModifySettings();
    // The date and time the rewrite starts from: the page's, or the file name's (mode 3); false,
    // the user told, when the name has none.
    bool ModifyStartDateTime(int32_t values[6]);
    std::unique_ptr<CDVModifyJob> MakeModifyJob(const int32_t start[6], const char* output);
    void TellModifyOpenFailure(const CDVModifyJob& job);
    bool ChooseModifyOutput(std::string& path, const std::string& fileName);
    bool StartModify(bool inPlace, std::unique_ptr<CDVModifyJob> job, const std::string& text);
    // The end of a rewrite (WM_MODIFY_COMPLETE); false when none runs.
    bool EndModify(WPARAM failed);
    // Given each frame the rewrite writes and the steps around its commit (on its worker) when
    // set: a seam for tests.
    std::function<void(const CDVModifyJob& job, int64_t step)> m_modifyStep;

    // ---- Play > Next Scene and Previous Scene (KOBUDlgScenes.cpp)

    void StepScene(bool forward);
    // One tick on the seek slider for each scene of the open file.
    void UpdateSceneTicks();

    // ---- Tools > Split DV AVI File (KOBUDlgSplit.cpp)

    void SplitDvAvi();
    // The base path of the split files and the reel name they get.
    bool ChooseSplitOutput(std::string& path, const std::string& fileName, std::string* reelName);
    // The splitter's graph event (1 reading, 2 writing): its end, its failure, or a cancel pressed.
    void OnSplitNotify(LPARAM graph);

    // ---- Tools > Fix Aspect Ratio (KOBUDlgAspectFix.cpp)

    void FixAspectRatio();
    bool ChooseAspectFixOutput(std::string& path, const std::string& fileName);
    // "Fix aspect ratio complete.", or the fixer's failure told.
    void EndAspectFix(bool failed);

    // ---- Mixer: the speakers line of the first sound card that has one (KOBUDlgMixer.cpp)

    bool OpenMixer();
    void CloseMixer();
    bool FindVolumeControl(LONG& minimum, LONG& maximum);
    bool GetVolumeRange(LONG& minimum, LONG& maximum) { return FindVolumeControl(minimum, maximum); }
    bool FindMuteControl();
    bool GetMixerVolume(DWORD& value);
    bool SetMixerVolume(DWORD value);
    bool GetMixerMute(DWORD& value);
    bool SetMixerMute(DWORD value);

    // ---- Opening a media file (KOBUDlgOpen.cpp)

    // Opens m_szRequestedPath. A negative result asks the caller to close; a file refused with a
    // message answers 0 and leaves the open file playing.
    HRESULT OpenMediaFile(bool fromMessage);
    // The typed file opened with the player of its type, after the player's look at it (facts):
    // the decoders it needs are checked before anything is closed.
    HRESULT OpenPlayer(bool fromMessage, const FamilyDescription* family, int32_t type, DWORD extra,
                       const PlayerFileFacts& facts, std::unique_ptr<CPlayGraph> player);
    // File > Open's question; true with a path in m_szRequestedPath and its name in m_szRequestedTitle.
    bool ChooseMediaFile();

    // ---- Decoder-configured checks (KOBUDlgDecoderChecks.cpp): true when a decoder is chosen;
    // otherwise the user is told where to choose one. A null owner is the main window.
    bool CheckMpeg2DecoderSelected(HWND owner);
    bool CheckAvcDecoderSelected(HWND owner);
    bool CheckHevcDecoderSelected(HWND owner);
    bool CheckMpeg4DecoderSelected(HWND owner);
    bool CheckAc3DecoderSelected(HWND owner);
    bool CheckAacDecoderSelected(HWND owner);
    // The check of the decoder a build found missing (a MissingDecoderKind); true for none.
    bool CheckMissingDecoder(int32_t decoder);

    // ---- Files: the entry points, close and exit (KOBUDlgFile.cpp)

    void OnFileOpen();
    void OnFileClose();
    void ReleaseGraph();
    // Closes the file, then shows the graph's failure under the caption with its step text.
    void FailAndClose(const char* caption, const std::string& text, HRESULT hr);

    // ---- Transport looks and menus (KOBUDlgTransport.cpp)

    void ResetTransport();
    void DisableTransport();
    void ShowPlayingState();
    void ShowPausedState();
    void ShowStoppedState();
    void UpdateMenusNoFile();
    void UpdateMenusForFile();
    // A popup about to open: its items' command handlers have their say, and the Tools menu
    // carries Engineering Settings only while Shift is held (KOBUDlgMenuPopup.cpp).
    void OnInitMenuPopup(CMenu* popup, UINT index, BOOL system);
    void UpdateMenuCommandUI(CMenu* menu);
    void OnEngineeringSettings();
    void ClearMarks();

    // ---- Playback (KOBUDlgPlayback.cpp)

    void RefreshSliderPosition();
    // The open graph's state with a 500 ms wait; false when it cannot be read.
    bool ReadGraphState(OAFilterState* state);
    // The player of the open file, null when none is open.
    CPlayGraph* Player() const { return m_pPlayer; }
    // The open player when it is the DV player, whose frames the DV commands work on; else null.
    CDVPlayerGraph* DvPlayer() const;

    // ---- Graph events and option changes on the open graph (KOBUDlgGraphEvents.cpp)

    void ApplyDisplayOptions();
    bool ChangeRenderer(int32_t renderer);
    void SuspendDvPlayer();
    HRESULT RebuildDvPlayer();

    // ---- Operations the keyboard and the menus start (KOBUDlgCommands.cpp). Those that need an
    // open file do nothing while none can be open.

    void Play();
    void Pause();
    void Stop();
    void StepFrames(LONGLONG count, int direction);
    void StepSeconds(LONGLONG seconds, int direction);
    // File > Save Image and Copy Image (KOBUDlgImage.cpp): variant 1 with the time stamp, 2 with the
    // metadata, 3 the image alone; the drawing (KOBUDlgImageBurnIn.cpp) as the family's burn-in draws.
    void SaveImage(int variant);
    void CopyImage(int variant);
    bool ChooseImageOutput(const char* title, std::string& path, const std::string& fileName, int* type);
    // A program stream without a source of metadata is told so; false then.
    bool ImageMetadataFound();
    bool PrepareImage(int variant, CGrabbedFrame& frame);
    int32_t ImageRotation() const;
    // Draws onto the picture in place; false when nothing was drawn (or the user was told why).
    bool BurnInImage(bool timeStamp, BYTE* bits, int32_t width, int32_t height, int32_t bitCount, int32_t rotation);
    bool BurnInDvImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount);
    // The family's still layer on the frame its player kept.
    bool BurnInLayerImage(uint32_t items, BYTE* bits, int32_t width, int32_t height, int32_t bitCount,
                          int32_t rotation);
    // Turns the picture of an MP4/MOV file by the angle (90 or 270 degrees).
    void RotateVideo(int angle);
    void OnPreviousScene();
    void OnNextScene();
    // Play > Mark In and Mark Out (KOBUDlgMarks.cpp).
    void OnMarkIn();
    void OnMarkOut();
    // A marked DV file is not converted, split or rewritten: those commands are grayed, and
    // given back when the marks are cleared.
    void GrayDvRewriteCommands();
    void EnableDvRewriteCommands();
    // File > Display Map and Browser Map (KOBUDlgMap.cpp), File > Properties (KOBUDlgProperties.cpp).
    void OnDisplayMap();
    void OnBrowserMap();
    void OnFileProperties();
    // The map window, while it exists, gets each opened AVCHD, program-stream or MP4/MOV recording
    // and the fixes of its panel.
    void HandFileToMap();
    void DetachMapWindow() override;
    void OpenBrowserMap(CWnd* owner) override;
    MetaExportSettings TrackExportSettings(int32_t family) override;
    void OnAbout();
    // File > Batch Processing: opens the batch window, or brings the open one forward
    // (KOBUDlgBatch.cpp, with the services the batch window asks for).
    void OnBatchProcess();
    COptionValues& BatchOptions() override;
    void SaveBatchOptions() override;
    bool IsOptionsSheetOpen() const override;
    bool RunBatchOptionsSheet(OptionsOpener opener, const OptionsPageSetContext& context, HWND owner) override;
    void ChooseBatchDefaultDecoders() override;
    bool CheckMpeg2Decoder(HWND owner) override;
    bool CheckAvcDecoder(HWND owner) override;
    bool CheckHevcDecoder(HWND owner) override;
    bool CheckMpeg4Decoder(HWND owner) override;
    bool CheckAc3Decoder(HWND owner) override;
    bool CheckAacDecoder(HWND owner) override;
    bool CheckBatchLogoFile(HWND owner) override;
    void SetBatchSceneThreshold(uint32_t mask) override;
    void SetBatchTaskbarProgress(uint64_t completed) override;
    bool FatalExceptionRaised() const override;
    void BatchWindowClosed() override;
    // File > Capture DV: opens the capture window, or brings the open one forward
    // (KOBUDlgCapture.cpp, with the services the capture window asks for).
    void OnCaptureDv();
    void SetCaptureVolume(int position) override;
    void SetCaptureMute(int muted) override;
    void SaveCaptureOptions() override;
    void CaptureWindowClosed() override;
    // Tools > Options: the sheet on copies of m_options; after OK the values are taken back,
    // judged against the held ones, applied to the open graph and written.
    void OnOptions();
    OptionsChange TakeBackOptions(const COptionsPages& pages);
    // A command's confirmation sheet of the opener's pages; after OK the values are kept and written.
    bool ConfirmSettings(OptionsOpener opener);
    // Acts on a change of options for the open graph (the values are already in m_options;
    // previousRenderer is the renderer before the change).
    void ApplyOptionsChange(const OptionsChange& change, int32_t previousRenderer);
    // Writes every option value; before Vista the resize flags the encoders lack are cleared first.
    void SaveOptions();

    // ---- State the Parts share

    bool GraphOpen() const { return Player() != nullptr; }
    bool GraphReady() const { return GraphOpen() && m_bGraphReady; }
    // The open player feeds GPS fixes, which the map commands show.
    bool GpsPlayerOpen() const;

    HICON m_hIcon = nullptr;
    HACCEL m_hAccel = nullptr;
    BYTE m_bInitialised = 0;
    CBatchDialog* m_pBatchDlg = nullptr;
    CCaptureDialog* m_pCaptureDlg = nullptr;
    CMapDialog* m_pMapDlg = nullptr;
    HMIXER m_hMixer = nullptr;
    DWORD m_dwVolumeControl = 0;
    DWORD m_dwMuteControl = 0;
    int32_t m_bMuted = 0;
    CComPtr<ITaskbarList3> m_pTaskbarList;
    CVRWindow m_wndVideo;
    CVRWindow m_wndPanel;
    CNiceSliderCtrl m_sldSeek;
    CMenu m_menu;
    CVideoFile m_file;
    CProgressWnd* m_pProgressWnd = nullptr;
    struct Separator {
        int x = 0;
        int top = 0;
        int height = 0;
    };
    Separator m_separators[3];
    int32_t m_nVolumeMin = 0;
    int32_t m_nVolumeMax = 0;
    std::string m_szRequestedPath;
    std::string m_szRequestedTitle;
    std::string m_szFilePath;
    std::string m_szFileTitle;
    std::string m_szOutputPath;
    std::string m_szOutputPath2;
    CString m_strTitle;
    const FamilyDescription* m_pFileFamily = nullptr;   // the open file's family; tools ask m_nFileType
    int32_t m_nFileType = 0;
    DWORD m_dwFileFourcc = 0;
    BYTE m_bHasGps = 0;
    BYTE m_bGpsLocationOnly = 0;
    BYTE m_bHasAudio = 1;
    uint64_t m_nFilesOpened = 0;
    // The no-sound box was shown: once a start, whether or not that open went on.
    bool m_bToldNoSound = false;
    // The open file's player, made by its family's factory; owned, released by ReleaseGraph.
    CPlayGraph* m_pPlayer = nullptr;
    // The notify instance the last player was given; each new player gets the next.
    LONG_PTR m_nPlayerInstance = 0;
    UINT_PTR m_nTimer5 = 0;
    UINT_PTR m_nPositionTimer = 0;
    UINT_PTR m_nTimer2 = 0;
    UINT_PTR m_nProgressTimer = 0;
    UINT_PTR m_nSeekTimer = 0;
    int32_t m_nSeekTarget = 0;
    int32_t m_nDragState = 0;
    int64_t m_nLastSeekPos = 0;
    uint64_t m_nProgressTotal = 0;
    uint64_t m_nProgressTicks = 0;
    BYTE m_bToolProgressed = 0;   // the followed tool has shown progress: no watchdog any more
    std::unique_ptr<CProgressTool> m_tools[kProgressToolSlots];
    // The running overlay AVI's picture shape, for its video properties once it completes.
    struct OverlayAspect {
        int32_t x = 16;
        int32_t y = 9;
        bool interlaced = false;
    };
    OverlayAspect m_overlayAspect;
    BYTE m_bGraphReady = 0;
    BYTE m_bPlaying = 0;
    BYTE m_bCanSeek = 0;
    int32_t m_nDvRestoreState = 0;
    int64_t m_nDvRestoreFrame = 0;
    int32_t m_bNotDragging = 1;
    int32_t m_nOsMode = 0;
    COptionValues m_options;
    BYTE m_bOptionsOpen = 0;   // the batch window waits while the options sheet runs
    int32_t m_cxVideo = 0;
    int32_t m_cyVideo = 0;
    int32_t m_cxPanelNative = 0;
    int32_t m_cyPanelNative = 0;
    int32_t m_cxPanel = 700;
    int32_t m_cyPanel = 100;
    RECT m_rcControls{};
    RECT m_rcFittedPicture{};   // the open graph's picture and panel as the last layout fitted them
    RECT m_rcFittedPanel{};
    int32_t m_nRenderers = 0;
    BYTE m_bPlacementRestored = 0;   // a stored placement was restored at start: opens keep the window size
    HWND m_hwndVideo = nullptr;
    HWND m_hwndPanel = nullptr;
    // In and Out marks. Players that count frames (DV, MP4/MOV) mark frame numbers, -1 for none;
    // the stream players mark the group of pictures (its position in the reader's units and the
    // frame in it) and the slider position, -1 for none.
    struct GroupMark {
        int64_t position;
        int32_t frame;
    };
    int64_t m_nMarkIn = -1;
    int64_t m_nMarkOut = -1;
    int64_t m_nMarkInSlider = -1;
    int64_t m_nMarkOutSlider = -1;
    GroupMark m_markInGroup{0, 0};
    GroupMark m_markOutGroup{-1, -1};
    int64_t m_nMarkInTime = 0;   // 100 ns, the stream time of the In mark's frame
    bool MarksSet() const { return m_nMarkIn >= 0 || m_nMarkOut >= 0 || m_nMarkInSlider >= 0 || m_nMarkOutSlider >= 0; }
    CHoverButton m_btnPlay;
    CHoverButton m_btnPause;
    CHoverButton m_btnStop;
    CHoverButton m_btnFwdFrame;
    CHoverButton m_btnBackFrame;
    CHoverButton m_btnNextScene;
    CHoverButton m_btnPrevScene;
    CHoverButton m_btnMute;
    CHoverButton m_btnMarkIn;
    CHoverButton m_btnMarkOut;
    CSliderCtrl m_sldVolume;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Enter and Escape would end the program; it closes only through File > Exit and WM_CLOSE.
    void OnOK() override {}
    void OnCancel() override {}

    // Start-up steps (KOBUDlg.cpp).
    void SetUpSystemMenu();
    void SetUpButtons();
    void SetBrowserEmulation();
    void RestorePlacement(bool rememberPlacement);
    void SetUpVolumeAndMute();
    void PostCommandLineFile();
    // Default decoders (DefaultDecoders.cpp): fills every empty decoder choice, and offers once to
    // switch to a newly installed decoder package (the start's batch of settings ends before it asks).
    void ChooseDefaultDecoders();
    void OfferLavFilters(KobuRegistrySaveBatch& batch);

    // What the layout asks of the open graph (KOBUDlgGraphWindows.cpp): hands it the rectangles
    // of its two renderers and reads back the fitted ones; the rectangles of the first open graph
    // with a video renderer, false when there is none; whether its picture is turned sideways.
    void HandGraphRectangles(int clientWidth, int panelTop, int panelHeight, RECT& picture, RECT& panel);
    bool GetFittedRectangles(RECT& picture, RECT& panel);
    bool VideoTurnedSideways();
    // The open graph's display size of its picture, by the family's own query.
    HRESULT GetVideoDisplaySize(LONG* width, LONG* height);
    // The option says the main window paints black bars around the picture.
    bool PaintsBlackBars();

    // The open routines' shared steps (KOBUDlgOpen.cpp): closes what is open and commits the new
    // file; everything after the build up to the start of playback.
    HRESULT BeginOpen(const FamilyDescription* family, int32_t type, DWORD extra, bool hasGps, bool locationOnly,
                      bool hasAudio);
    HRESULT FinishOpen(bool fromMessage);
    // The requested file is a recording that cannot be read, for the reason given.
    void TellUnreadable(const std::string& reason);
    // A failed build: the decoder it found missing (a MissingDecoderKind) is named by its check,
    // any other failure shows the graph's step text; always E_FAIL.
    HRESULT TellBuildFailure(HRESULT hr, int32_t missing, const std::string& error);
    // What the options tell a player of the open file's type.
    PlayerSettings CurrentPlayerSettings() const;
    // Hands the open graph its display options, date source and date/time offset.
    void HandDisplayOptions();
    // The family's warning when the new player found no recording date.
    void WarnIfUndated();
    // A new player's windows, notification, panel size and display options, before its build.
    void ConfigurePlayer(CPlayGraph& player);
    void GiveGraphWindows(CPlayGraph& graph);
    // No file: family, type, stream code, GPS and audio flags and the video size back to their rest.
    void ClearFileState();
    void RemovePendingInput();
    // The open graph to the video and panel windows (an HDV file's only where it has the stream).
    void GiveWindowsTheGraph();

    // Transport helpers (KOBUDlgTransport.cpp).
    void EnableTransport(bool playLit, bool pauseLit, bool imagesEnabled);
    void EnableImageCommands(bool enable);

    // Playback helpers (KOBUDlgPlayback.cpp).
    void StepGraph(LONGLONG count, bool seconds);

    // Message handlers of files, playback and events.
    void OnTimer(UINT_PTR nIDEvent);
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnDropFiles(HDROP hDropInfo);
    void OnClose();
    void OnPlayButton();
    void OnPauseButton();
    void OnStopButton();
    void OnBackFrameButton();
    void OnFwdFrameButton();
    void OnMarkInButton() { OnMarkIn(); }
    void OnMarkOutButton() { OnMarkOut(); }
    LRESULT OnMixerControlChange(WPARAM wParam, LPARAM lParam);
    // The open player's event, when the message is its own: its family's texts for a failure and
    // for a removed device.
    LRESULT OnGraphEvent(WPARAM wParam, LPARAM lParam);

    // Layout helpers (KOBUDlgLayout.cpp).
    int PanelHeightFor(int clientWidth) const;
    void PaintControlArea(CDC& dc);
    void PaintBlackBars(CDC& dc, const RECT& picture, const RECT& panel);

    // Message handlers.
    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSize(UINT nType, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    void OnDestroy();
    LRESULT OnTaskbarButtonCreated(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenPath(WPARAM wParam, LPARAM lParam);
    LRESULT OnOpenCommandLine(WPARAM wParam, LPARAM lParam);
    void OnMute();
    void OnPlayPause();
    void OnStop();
    void OnFwdFrame();
    void OnBackFrame();
    void OnFwdSecond();
    void OnBackSecond();
    void OnFwdMinute();
    void OnBackMinute();
    void OnClearMarks();
    void OnSaveImageTimeStamp();
    void OnSaveImageMetadata();
    void OnSaveImageOnly();
    void OnCopyImageTimeStamp();
    void OnCopyImageMetadata();
    void OnCopyImageOnly();
    void OnOnlineHelp();
    void OnFileExit();

    DECLARE_MESSAGE_MAP()

private:
    bool m_bComInitialised = false;
};
