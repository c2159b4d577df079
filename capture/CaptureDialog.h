#pragma once
// CCaptureDialog: the modeless "Capture DV" window (dialog 170). The user picks a DV device, watches
// its picture, drives the tape transport, sets the capture file and reel name, and starts, pauses,
// splits and stops a capture. It owns at most one CDVCaptureSession (one per selected device),
// answers the engine's posted messages and keeps the status fields up to date from timers.
//
// Its members are defined by concern: the window, its devices and buttons (CaptureDialog.cpp) and
// the status: timers, engine messages, device changes and teardown (CaptureDialogStatus.cpp).

#include "app/common/HoverButton.h"
#include "app/common/NoFlickerStatic.h"
#include "app/common/VRWindow.h"
#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"
#include "win32/DeviceNotification.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDVCaptureSession;
class COptionValues;
class ICaptureHost;

class CCaptureDialog : public CDialog {
public:
    static constexpr UINT kDialogId = 170;
    // Below this many MB free a capture does not start, and a running one stops.
    static constexpr uint64_t kDiskReserveMb = 20;

    explicit CCaptureDialog(ICaptureHost* host, CWnd* pParent = nullptr);
    ~CCaptureDialog() override;

    // Set by the opener before Create.
    COptionValues* m_pOptions = nullptr;
    // maximum 0: no mixer (the volume slider and Mute are disabled).
    void SetVolumeRange(int minimum, int maximum, int position);
    // Keeps the state; the Mute button repaints when it differs from the one it shows.
    void SetMute(int muted);

    bool IsCapturing() const { return m_bCapturing; }
    bool IsPaused() const { return m_bPaused; }
    bool IsVcr() const { return m_bVcr; }
    CDVCaptureSession* Session() const { return m_session.get(); }
    // The capture path as the file dialog would set it (tests, and the opener's default).
    void SetCapturePath(const std::string& path);

    int m_bMuted = 0;

protected:
    // The free MB of the capture folder; a seam for tests. False when it cannot be read.
    virtual bool FreeMegabytes(uint64_t* megabytes);
    virtual void ShowHelp();

    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void PostNcDestroy() override;
    void OnOK() override {}
    void OnCancel() override;

    // ---- The window, its devices and buttons (CaptureDialog.cpp)
    void SetUpButtons();
    void RestorePlacement();
    int FindDevices();
    void SelectFirstDevice();
    // The capture object of the selected entry; quiet: no box on failure.
    bool BuildCaptureObject(bool quiet);
    void HandOptions();
    void EnableCaptureControls(bool deviceReady);
    void OnDeviceSelected();
    void OnRefresh();
    void OnBrowse();
    void OnPathEdited();
    void OnCapture();
    void OnPauseCapture();
    void OnSplitNow();
    void OnOptions();
    void OnUseSplitter();
    void OnSlaveToCamera();
    void OnHelpButton();
    void OnCloseButton();
    void OnClose();
    void OnPlay() { Transport(kPlay); }
    void OnTransportPause() { Transport(kPause); }
    void OnStop() { Transport(kStop); }
    void OnRewind() { Transport(kRewind); }
    void OnFastForward() { Transport(kFastForward); }
    void OnBackFrame() { Transport(kBackFrame); }
    void OnFwdFrame() { Transport(kFwdFrame); }
    void OnPlayRewind() { Transport(kPlayRewind); }
    void OnPlayFastForward() { Transport(kPlayFastForward); }
    void OnMute();
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar);
    void OnSize(UINT nType, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    BOOL OnEraseBkgnd(CDC* pDC);
    BOOL OnHelpInfo(HELPINFO* pHelpInfo);

    // The transport buttons, in the order of m_transport.
    enum TransportButton { kPlay, kPause, kStop, kRewind, kFastForward, kBackFrame, kFwdFrame, kPlayRewind,
                           kPlayFastForward, kTransportCount };
    void Transport(TransportButton button);
    // Sends the mode; when it started, the window leaves the device's mode notices alone for 7 s.
    bool SendTransport(long mode);
    void EnableTransport(bool enable);
    // Lights the button of the mode (none for an unknown one).
    void LightTransport(long mode);
    void ResetCaptureButtons();
    // The capture path, its Browse button, Options, Close and the two check boxes: enabled while
    // no capture runs.
    void EnableSetUpControls(bool enable);

    // ---- The status (CaptureDialogStatus.cpp)
    void OnTimer(UINT_PTR nIDEvent);
    void UpdateBuffer();
    void CheckNoFrames();
    void UpdateModeAndSignal();
    void UpdateDiskFree();
    void UpdateTimecode();
    LRESULT OnGraphNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnNewFile(WPARAM wParam, LPARAM lParam);
    LRESULT OnCaptureEnded(WPARAM wParam, LPARAM lParam);
    LRESULT OnDateTime(WPARAM wParam, LPARAM lParam);
    LRESULT OnDuration(WPARAM wParam, LPARAM lParam);
    LRESULT OnDropped(WPARAM wParam, LPARAM lParam);
    LRESULT OnMode(WPARAM wParam, LPARAM lParam);
    BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    // The capture ended (by the engine, the user or a limit): the buttons as before a capture.
    void CaptureFinished();
    void StopCaptureForLimit();
    // Stops the timers of the capture object, resets the buttons and fields and destroys the
    // capture object: its current file finished when asked, the error logged when there is one.
    void TearDown(bool finishFile, HRESULT error, bool logError);
    void StopObjectTimers();

    ICaptureHost* m_pHost = nullptr;
    HICON m_hIcon = nullptr;

    CComboBox m_cboDevice;
    CButton m_btnRefresh;
    CVRWindow m_wndPreview;
    CEdit m_edtPath;
    CButton m_btnBrowse;
    CButton m_btnCapture;
    CButton m_btnPauseCapture;
    CButton m_btnSplitNow;
    CButton m_btnOptions;
    CButton m_chkUseSplitter;
    CButton m_chkSlave;
    CButton m_btnHelp;
    CButton m_btnClose;
    CNoFlickerStatic m_stcMode;
    CNoFlickerStatic m_stcSignal;
    CNoFlickerStatic m_stcTimecode;
    CNoFlickerStatic m_stcDateTime;
    CNoFlickerStatic m_stcDropped;
    CNoFlickerStatic m_stcDuration;
    CStatic m_stcReel;
    CStatic m_stcFileNumber;
    CStatic m_stcFilePath;
    CStatic m_stcLogFile;
    CStatic m_stcLastError;
    CStatic m_stcDiskFree;
    CProgressCtrl m_barBuffer;
    CHoverButton m_transport[kTransportCount];
    CSliderCtrl m_sldVolume;
    CHoverButton m_btnMute;

    int m_nVolumeMin = 0;
    int m_nVolumeMax = 0;
    int m_nVolumePos = 0;

    // The 64-bit external id of every combo entry.
    std::vector<uint64_t> m_deviceIds;
    std::string m_strCapturePath;
    std::string m_strCaptureFolder;
    std::string m_strReelName;
    bool m_bCapturing = false;
    bool m_bPaused = false;
    bool m_bVcr = false;
    long m_nLastMode = 0;
    long m_nPreviousMode = 0;
    bool m_bSuppressTransport = false;
    bool m_bRemovalBoxShowing = false;
    int64_t m_nLastFramesReceived = -1;
    int m_nNoFrameSeconds = 0;
    int64_t m_nLastDiskFree = -2;
    std::string m_strLastTimecode;
    std::string m_strLastDateTime;
    std::unique_ptr<CDVCaptureSession> m_session;
    HDEVNOTIFY m_hDevNotify = nullptr;

    CSize m_initialSize;
    int m_nPreviewHeight = 0;
    // The controls below the preview with their tops at the template's height.
    std::vector<std::pair<HWND, int>> m_below;
    int m_nInitialClientHeight = 0;

    DECLARE_MESSAGE_MAP()
};
