#pragma once
// CPanelGpsFeed: a metadata panel's feed to the map window. While a window is attached, the
// streaming thread takes a pending GpsFixMessage before it draws, the drawing fills it, and after
// delivery it is posted with WM_GPS_FIX at most once a wall-clock second while running (or for the
// first frame after a start, flush or seek while paused), only when the position changed. The map
// window deletes what it receives; everything not posted is deleted here. The owner serialises
// the calls with its own notify lock.

#include "core/graph/GpsFixMessage.h"
#include "dshow/base/Interfaces.h"

#include <ctime>
#include <functional>
#include <memory>

class CPanelGpsFeed {
public:
    // Attaches, replaces or (null) detaches the map window. On a first attach a fix of what is on
    // screen, filled by fillCurrent, is posted at once.
    void SetWindow(HWND window, const std::function<void(GpsFixMessage*)>& fillCurrent);
    // A pending fix to fill while the frame is drawn, when a window is attached.
    void Begin();
    GpsFixMessage* Pending() const { return m_pending.get(); }
    // Posts the pending fix when due, else deletes it.
    void PostOrDrop(FILTER_STATE state, bool firstFrame);

private:
    HWND m_window = nullptr;
    std::unique_ptr<GpsFixMessage> m_pending;
    std::time_t m_lastPostSecond = 0;
    double m_postedLatitude = 1000.0, m_postedLongitude = 1000.0;
};
