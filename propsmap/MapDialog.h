#pragma once
// CMapDialog: the modeless map window of Display Map. It hosts the program's map page and hands it
// the access token, each opened recording with its GPS track (the GPX file beside the video), and
// the playback's positions; Get Track writes that file through the family's exporter. Calls that
// find the page not ready are retried for 20 seconds.

#include "core/graph/GpsFixMessage.h"
#include "propsmap/MapTrackExport.h"
#include "propsmap/SimpleBrowserKOBU.h"
#include "ui/AfxDlgs.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class CProgressWnd;
class IMapWindowOwner;

// The window's posted messages.
constexpr UINT WM_MAP_EXPORT_DONE = WM_APP + 1;   // wParam non-zero: the export failed

// The page the window shows.
constexpr char kMapPageUrl[] = "qrc:/map/mapbox.htm";

class CMapDialog : public CDialog {
public:
    explicit CMapDialog(IMapWindowOwner* owner);
    ~CMapDialog() override;

    // Set by the owner before Create.
    void SetAccessToken(const std::string& token) { m_token = token; }
    void SetFollowMode(int32_t mode) { m_followMode = mode == 1 ? 1 : 2; }

    // Modeless, with the desktop as parent.
    BOOL Create();

    // A recording was opened: the page gets it (after the token) and its track.
    void ShowVideoFile(const char* path, int32_t family, bool hasGps, bool singleLocation);
    // A recording was closed.
    void ClearMap();

    // For the owner and tests.
    SimpleBrowserKOBU& Browser() { return m_browser; }
    bool IsMapReady() const { return m_mapReady; }
    bool IsTrackLoaded() const { return m_trackLoaded; }
    int32_t FollowMode() const { return m_followMode; }
    bool IsExporting() const { return m_export != nullptr; }
    CProgressWnd* ExportProgress() const { return m_progress.get(); }
    // The retries of the recording (timer 10) and of the last position (timer 11) are running.
    bool IsRetryingRecording() const { return m_retryTimer != 0; }
    bool IsRetryingPosition() const { return m_fixTimer != 0; }

protected:
    BOOL OnInitDialog() override;
    // The window object ends with its window.
    void PostNcDestroy() override { delete this; }
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnSize(UINT type, int cx, int cy);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    BOOL OnEraseBkgnd(CDC* dc);
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT kind);
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnFollow();
    void OnOverview();
    void OnReset();
    void OnPrint();
    void OnBrowser();
    void OnCloseButton();
    void OnGetTrack();
    LRESULT OnGpsFix(WPARAM wParam, LPARAM lParam);
    LRESULT OnExportDone(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    using Clock = std::chrono::steady_clock;
    enum : UINT_PTR { kRetryTimer = 10, kFixTimer = 11, kProgressTimer = 12 };

    void Layout();
    void RestorePlacement();
    void SavePlacement();
    void StartTimer(UINT_PTR id, UINT ms, UINT_PTR& slot, Clock::time_point* started);
    void StopTimer(UINT_PTR& slot);
    // "qZ" while the token is pending, then "qH" and the track; false when the page was not ready.
    bool SendRecording();
    void SendTrack();
    bool SendFix();
    void ShowModeButtons();
    // Get Track.
    struct ExportFailure {
        int32_t kind = 0;
        DWORD system = 0;
        HRESULT value = S_OK;
    };
    void OnExportProgress();
    ExportFailure FailureOfExport() const;
    // Stops and deletes the exporter (which closes the output), closes the progress window and,
    // when asked, deletes the track file.
    void EndExport(bool deleteFile);
    void ReportExportError(const char* context, bool atOpen, const ExportFailure& failure);

    IMapWindowOwner* m_owner;
    std::unique_ptr<CMapTrackExport> m_export;
    std::unique_ptr<CProgressWnd> m_progress;
    SimpleBrowserKOBU m_browser;
    UINT_PTR m_retryTimer = 0, m_fixTimer = 0, m_progressTimer = 0;
    Clock::time_point m_retryStarted, m_fixStarted;
    int64_t m_progressTotal = 0;
    bool m_tokenPending = true;
    bool m_mapReady = false;
    bool m_trackLoaded = false;
    int m_barHeight = 0, m_radioOffset = 0, m_minimumWidth = 0;
    int m_followWidth = 0, m_overviewWidth = 0, m_radioHeight = 0;
    HICON m_icon = nullptr;
    std::string m_token, m_fileName, m_videoPath, m_gpxPath, m_gpxText;
    std::string m_latitude, m_longitude, m_latitudeText, m_longitudeText;
    bool m_hasGps = false, m_singleLocation = false;
    int32_t m_followMode = 1;
    int32_t m_family = 0;
    CButton m_close, m_reset, m_print, m_follow, m_overview, m_getTrack, m_browserButton;
};
