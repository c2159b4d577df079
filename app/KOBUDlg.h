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

#include "app/HoverButton.h"
#include "app/NiceSliderCtrl.h"
#include "app/OptionValues.h"
#include "app/OptionsChange.h"
#include "app/VRWindow.h"
#include "audio/MmSystem.h"
#include "core/videofile/VideoFile.h"
#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"

#include <cstdint>
#include <string>

class CBatchDialog;
class CCaptureDialog;
class CMapDialog;
class CProgressWnd;
class CDVPlayerGraph;
class CM2TPlayGraph;
class CAVCPlayGraph;
class CPSPlayGraph;
class CMP4PlayGraph;
class COptionsPages;
struct ITaskbarList3;

// Private messages of the main window.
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

class CKOBUDlg;
// Set by the constructor, cleared by the destructor; the help button of message boxes reads it.
extern CKOBUDlg* g_pMainDlg;

class CKOBUDlg : public CDialog {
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
    void LayoutControls();
    void StartPositionTimer();
    void StopPositionTimer();
    void StartProgressTimer();
    void StopProgressTimer();
    // A period of 0 is 200 ms; the count goes to m_nSeekTarget.
    void StartSeekTimer(UINT period, int count);
    void RestartSeekTimer();
    void StopSeekTimer();
    void StartTimer5();
    void StopTimer5();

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

    // ---- Transport looks and menus (KOBUDlgTransport.cpp)

    void ResetTransport();
    void UpdateMenusNoFile();
    void ClearMarks();

    // ---- Operations the keyboard and the menus start (KOBUDlgCommands.cpp). Those that need an
    // open file do nothing while none can be open.

    void Play();
    void Pause();
    void Stop();
    void StepFrames(LONGLONG count, int direction);
    void StepSeconds(LONGLONG seconds, int direction);
    void SaveImage(int mode);
    void CopyImage(int mode);
    // Turns the picture of an MP4/MOV file by the angle (90 or 270 degrees).
    void RotateVideo(int angle);
    void OnPreviousScene();
    void OnNextScene();
    void OnMarkIn();
    void OnMarkOut();
    void OnDisplayMap();
    void OnBrowserMap();
    void OnAbout();
    // Tools > Options: the sheet on copies of m_options; after OK the values are taken back,
    // judged against the held ones and written.
    void OnOptions();
    OptionsChange TakeBackOptions(const COptionsPages& pages);
    // Writes every option value; before Vista the resize flags the encoders lack are cleared first.
    void SaveOptions();

    // ---- State the Parts share

    bool GraphOpen() const { return m_pDvGraph || m_pHdvGraph || m_pAvchdGraph || m_pPsGraph || m_pMp4Graph; }
    bool GraphReady() const { return GraphOpen() && m_bGraphReady; }
    bool MapGraphOpen() const { return m_pAvchdGraph || m_pPsGraph || m_pMp4Graph; }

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
    ITaskbarList3* m_pTaskbarList = nullptr;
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
    int32_t m_nFileFamily = 0;
    int32_t m_nFileType = 0;
    DWORD m_dwFileFourcc = 0;
    BYTE m_bHasGps = 0;
    BYTE m_bGpsLocationOnly = 0;
    BYTE m_bHasAudio = 1;
    uint64_t m_nFilesOpened = 0;
    CDVPlayerGraph* m_pDvGraph = nullptr;
    CM2TPlayGraph* m_pHdvGraph = nullptr;
    CAVCPlayGraph* m_pAvchdGraph = nullptr;
    CPSPlayGraph* m_pPsGraph = nullptr;
    CMP4PlayGraph* m_pMp4Graph = nullptr;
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
    int32_t m_nRenderers = 0;
    HWND m_hwndVideo = nullptr;
    HWND m_hwndPanel = nullptr;
    // In and out marks (frames or slider positions of the open family), -1 for none.
    int64_t m_nMarkIn = -1;
    int64_t m_nMarkOut = -1;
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

    // Start-up steps (KOBUDlg.cpp).
    void SetUpSystemMenu();
    void SetUpButtons();
    void SetBrowserEmulation();
    void RestorePlacement(bool rememberPlacement);
    void SetUpVolumeAndMute();
    void PostCommandLineFile();
    // Default decoders (DefaultDecoders.cpp): fills every empty decoder choice, and offers once to
    // switch to a newly installed decoder package.
    void ChooseDefaultDecoders();
    void OfferLavFilters();

    // What the layout asks of the open graph (KOBUDlgGraphWindows.cpp): hands it the rectangles
    // of its two renderers and reads back the fitted ones; the rectangles of the first open graph
    // with a video renderer, false when there is none; whether its picture is turned sideways.
    void HandGraphRectangles(int clientWidth, int panelTop, int panelHeight, RECT& picture, RECT& panel);
    bool GetFittedRectangles(RECT& picture, RECT& panel);
    bool VideoTurnedSideways();
    // The option says the main window paints black bars around the picture.
    bool PaintsBlackBars();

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

// Dispatches every pending WM_PAINT of the calling thread's queue, so windows repaint during long
// work on the thread of the windows.
void PumpPaintMessages();
