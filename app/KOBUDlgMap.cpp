// CKOBUDlg and the map window: File > Display Map opens it with the stored access token, the opened
// recording and its panel's GPS fixes go to it while it exists, and it tells when it goes; File >
// Browser Map shows the panel's position in the desktop's web browser.

#include "app/KOBUDlg.h"

#include "app/common/ExportSettingsHandOver.h"
#include "core/graph/PlayGraph.h"
#include "options/MapTokenRecord.h"
#include "propsmap/MapDialog.h"
#include "shell/ShellApi.h"
#include "web/WebEngineModule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>

namespace {

// The web map the browser opens; the position goes into the query twice.
constexpr char kBrowserMapAddress[] = "https://maps.google.com";
constexpr char kBrowserMapQuery[] = "/maps?&t=h&z=15&spn=0.01,0.01&ll=%s&q=%s";

constexpr char kBetaNotice[] =
    "Please note that the Display Map facility is not part of the core KOBU Pro product. Display Map is "
    "currently in beta, and is therefore provided as a free add-on. As a beta facility, its availability and "
    "features are subject to change or removal at any time - consequently it must not be used for important or "
    "mission-critical purposes.\n\n"
    "An internet connection is required to view the map correctly.\n\n"
    "Map imagery is provided by Mapbox (www.mapbox.com). You must have your own account at the Mapbox web site, "
    "and fees may be payable to Mapbox beyond its monthly free quota. Click the Help button below for more "
    "details.";
constexpr char kTokenProblem[] =
    "There seems to be a problem with the Mapbox Access Token that is required to display the map images. Please "
    "set your Mapbox Access Token in Tools>Options>Add-ons>Display\u00A0Map";
constexpr char kTokenRequired[] =
    "A Mapbox Access Token is required to display the map images. Please set your Mapbox Access Token in "
    "Tools>Options>Add-ons>Display\u00A0Map\n\nClick the Help button below for details of how to create your own "
    "Mapbox account and your Mapbox Access Token.";

// The stored token as Display Map reads it: fewer than 64 characters, or any that is no
// hexadecimal digit, is no token at all.
MapTokenState ReadStoredToken(std::string stored, std::string* token)
{
    if (stored.size() < kMapTokenStoredMinChars ||
        !std::all_of(stored.begin(), stored.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return MapTokenState::NoneStored;
    std::transform(stored.begin(), stored.end(), stored.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return DecodeMapTokenRecord(stored, MapTokenUserName(), token);
}

} // namespace

void CKOBUDlg::HandFileToMap()
{
    if (!m_pMapDlg || !GpsPlayerOpen())
        return;
    // The panel of the open player posts its fixes to the window.
    m_pMapDlg->ShowVideoFile(m_szFilePath.c_str(), m_nFileType, m_bHasGps != 0, m_bGpsLocationOnly != 0);
    Player()->SetGpsWindow(m_pMapDlg->GetSafeHwnd());
}

void CKOBUDlg::DetachMapWindow()
{
    if (GpsPlayerOpen())
        Player()->SetGpsWindow(nullptr);
    m_pMapDlg = nullptr;
}

void CKOBUDlg::OnDisplayMap()
{
    if (m_pMapDlg) {
        m_pMapDlg->SetActiveWindow();
        return;
    }
    auto* map = new (std::nothrow) CMapDialog(this);
    if (!map)
        return;
    m_pMapDlg = map;
    MessageBoxWithHelp(1014, m_hWnd, kBetaNotice, "Display Map add-on is currently in beta", MB_ICONINFORMATION);
    map->SetFollowMode(m_options.GPSMap == 1 ? 1 : 2);
    std::string token;
    const MapTokenState state =
        ReadStoredToken(AfxGetApp()->GetProfileString("Options", "AoM", "").GetString(), &token);
    if (state == MapTokenState::Read && !WebEngineModule()) {
        delete map;
        m_pMapDlg = nullptr;
        ::MessageBox(m_hWnd,
                     ("The map cannot be shown: the web engine it needs could not be loaded.\n\n" +
                      WebEngineModuleError())
                         .c_str(),
                     "Error", MB_ICONHAND);
        return;
    }
    if (state == MapTokenState::Read) {
        map->SetAccessToken(token);
        if (map->Create()) {
            HandFileToMap();
            return;
        }
    }
    // A window that was never made is the object's alone to delete.
    delete map;
    m_pMapDlg = nullptr;
    if (state == MapTokenState::Read)
        return;
    MessageBoxWithHelp(1013, m_hWnd, state == MapTokenState::Damaged ? kTokenProblem : kTokenRequired, "Error",
                       MB_ICONHAND);
}

void CKOBUDlg::OnBrowserMap() { OpenBrowserMap(this); }

void CKOBUDlg::OpenBrowserMap(CWnd* owner)
{
    if (!GpsPlayerOpen())
        return;
    HWND window = owner ? owner->GetSafeHwnd() : m_hWnd;
    std::string position;
    if (!Player()->GetGpsPositionText(&position)) {
        ::MessageBox(window,
                     m_bHasGps ? "No geotagging information available at this playback position"
                               : "No geotagging information available",
                     "Browser map", MB_ICONINFORMATION);
        return;
    }
    char query[256];
    std::snprintf(query, sizeof query, kBrowserMapQuery, position.c_str(), position.c_str());
    const std::string address = std::string(kBrowserMapAddress) + query;
    // Only an MP4/MOV file can hold a single location.
    if (m_bGpsLocationOnly)
        ::MessageBox(window,
                     "This file only contains a single GPS location. The map will therefore display the location "
                     "corresponding to the beginning of the file.",
                     "Browser map", MB_ICONINFORMATION);
    const auto result = reinterpret_cast<intptr_t>(ShellExecute(window, "open", address.c_str(), nullptr, nullptr,
                                                                 SW_SHOWNORMAL));
    if (result <= 32) {
        char text[128];
        std::snprintf(text, sizeof text, "Failed to spawn the default web browser - error %lld", (long long)result);
        std::string message = text;
        if (const std::string reason = KobuShellExecuteFailure(); !reason.empty())
            message += "\n\n" + reason;
        ::MessageBox(window, message.c_str(), "Error displaying browser map", MB_ICONHAND);
    }
}

MetaExportSettings CKOBUDlg::TrackExportSettings(int32_t family)
{
    return MetaExportSettingsFromOptions(m_options, MetaExportKind::GpsTrack, family);
}
