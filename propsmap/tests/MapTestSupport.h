#pragma once
// What the map window's tests share: an owner that records what the window asks of it, the window
// opened on its page, the page's log of the program's calls, a recording with a GPS track and its
// GPX file, and waiting for a condition while the windows run.

#include "propsmap/MapDialog.h"
#include "propsmap/MapWindowOwner.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace maptest {

class TestOwner : public IMapWindowOwner {
public:
    void DetachMapWindow() override { ++detached; }
    void OpenBrowserMap(CWnd* owner) override { browserOwners.push_back(owner); }
    MetaExportSettings TrackExportSettings(int32_t family) override
    {
        families.push_back(family);
        MetaExportSettings settings;
        settings.mode = ExportGpsTrack;
        settings.adjust = adjust;
        return settings;
    }
    std::vector<int32_t> families;
    DateTimeAdjust adjust;
    int detached = 0;
    std::vector<CWnd*> browserOwners;
};

bool WaitFor(const std::function<bool()>& condition, int ms = 30000);

// A new map window (it deletes itself when closed) with its page loaded; null when it could not be
// made. The network is refused.
CMapDialog* OpenMap(TestOwner& owner, const std::string& token = "");

// The page's log: one entry per call of the program, its name and arguments (qG: the text's length).
std::vector<std::string> PageLog(CMapDialog* map);
// What the page draws: {"points":n,"zoom":z,"marker":[x,y] or null,"follow":b,"tiles":n}.
std::string PageState(CMapDialog* map);

// Saves the window's picture once the page shows the marker (the page draws after it was told).
bool SaveMapScreenshot(CMapDialog* map, const std::string& name);

struct TrackPoint {
    double latitude, longitude;
};
// The points of the test track: a walk north-east in Munich.
std::vector<TrackPoint> TestTrack();
// A GPX 1.0 file of the points.
std::string GpxText(const std::vector<TrackPoint>& points);
// A movie (a placeholder picture and an NMEA track, one fix every half second) in a folder of its
// own, and its GPX file beside it unless told otherwise.
std::filesystem::path TrackMovie(const std::string& name, bool withGpx = true);

} // namespace maptest
