// The map window's talk with its page: the token, each recording and its track, the positions of
// playback, and the retries while the page is not ready.

#include "propsmap/MapDialog.h"

#include "core/base/FileHelpers.h"
#include "core/text/Printf.h"
#include "propsmap/MapGpxFile.h"

namespace {

// The recording is retried once a second and a position twice a second, since a newer position can
// replace a waiting one at any moment.
constexpr UINT kRetryMs = 1000;
constexpr UINT kFixRetryMs = 500;
// Both retries measure this limit against their own start time, so one giving up leaves the other
// running.
constexpr auto kRetryLimit = std::chrono::seconds(20);

} // namespace

// The arguments are stored in members before the first attempt, because a retry from OnTimer has
// nothing else to send from.
void CMapDialog::ShowVideoFile(const char* path, int32_t family, bool hasGps, bool singleLocation)
{
    if (!path || !*path || !FileExists(path)) {
        m_fileName.clear();
        SetWindowText("Map (Beta)");
        return;
    }
    m_fileName = GetFileNamePart(path);
    m_videoPath = path;
    m_family = family;
    m_hasGps = hasGps;
    m_singleLocation = singleLocation;
    if (!SendRecording())
        StartTimer(kRetryTimer, kRetryMs, m_retryTimer, &m_retryStarted);
    ShowModeButtons();
}

// The token goes first and is marked sent only once the page took it, so a retry after a failed
// "qH" does not send it again. Only a successful "qH" sets m_mapReady, which lets positions
// through.
bool CMapDialog::SendRecording()
{
    if (m_tokenPending) {
        if (!m_browser.CallScript("qZ", {m_token}))
            return false;
        m_tokenPending = false;
    }
    if (!m_browser.CallScript("qH", {m_hasGps ? "t" : "f", m_singleLocation ? "t" : "f", m_followMode == 1 ? "f" : "o"}))
        return false;
    m_mapReady = true;
    StopTimer(m_retryTimer);
    m_gpxText.clear();
    SendTrack();
    SetWindowText(("Map (Beta) - " + m_fileName).c_str());
    return true;
}

void CMapDialog::SendTrack()
{
    m_gpxPath = MapGpxPath(m_videoPath);
    m_trackLoaded = ReadMapGpxFile(m_gpxPath, &m_gpxText);
    // The flag tells that the file was read, not that the page took the text. OnGetTrack does
    // nothing while it is set.
    if (m_trackLoaded)
        m_browser.CallScript("qG", {m_gpxText});
    m_gpxText.clear();
}

void CMapDialog::ClearMap()
{
    // Cleared first, so positions arriving from now on wait for the next recording instead of
    // going to an emptied map.
    m_mapReady = false;
    m_browser.CallScript("qJ");
}

bool CMapDialog::SendFix()
{
    return m_browser.CallScript("qI", {m_latitude, m_longitude, m_latitudeText, m_longitudeText});
}

LRESULT CMapDialog::OnGpsFix(WPARAM wParam, LPARAM)
{
    // The record is the window's from here on, whatever becomes of it.
    std::unique_ptr<GpsFixMessage> record(reinterpret_cast<GpsFixMessage*>(wParam));
    if (!record)
        return 0;
    m_latitude = Printf("%.6f", record->latitude);
    m_longitude = Printf("%.6f", record->longitude);
    m_latitudeText = GpsFixText(record->latitudeText);
    m_longitudeText = GpsFixText(record->longitudeText);
    // The texts stay in members, so the timer sends the newest position, not the one whose sending
    // failed.
    if (m_mapReady && SendFix())
        StopTimer(m_fixTimer);
    else
        StartTimer(kFixTimer, kFixRetryMs, m_fixTimer, &m_fixStarted);
    return 0;
}

void CMapDialog::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kRetryTimer:
        // No StopTimer is needed here, as SendRecording stops this timer itself when it succeeds.
        if (m_browser.IsDocumentReady() && SendRecording())
            return;
        if (Clock::now() - m_retryStarted > kRetryLimit) {
            m_gpxText.clear();
            StopTimer(m_retryTimer);
        }
        return;
    case kFixTimer:
        if (m_browser.IsDocumentReady() && m_mapReady && SendFix()) {
            StopTimer(m_fixTimer);
            return;
        }
        // After 20 seconds the position is dropped.
        if (Clock::now() - m_fixStarted > kRetryLimit)
            StopTimer(m_fixTimer);
        return;
    case kProgressTimer:
        OnExportProgress();
        return;
    default:
        CDialog::OnTimer(id);
    }
}
