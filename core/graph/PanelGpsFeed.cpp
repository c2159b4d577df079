/*
 * Passes GPS positions to a window as heap messages whose ownership goes with a successful post.
 * Begin makes a message, the drawing code fills it, and PostOrDrop posts or deletes it. The choice
 * rests on the last posted position and second, which the first fix of SetWindow also records.
 */
#include "core/graph/PanelGpsFeed.h"

#include <new>

void CPanelGpsFeed::SetWindow(HWND window, const std::function<void(GpsFixMessage*)>& fillCurrent)
{
    if (m_window) {
        DiscardGpsFixMessages(window ? m_window : nullptr);
        m_window = window;
        return;
    }
    if (!window)
        return;
    m_window = window;
    // 1000 lies outside the range of latitudes and longitudes, so any real position counts as
    // changed.
    m_postedLatitude = m_postedLongitude = 1000.0;
    std::unique_ptr<GpsFixMessage> message(new (std::nothrow) GpsFixMessage());
    if (!message)
        return;
    fillCurrent(message.get());
    m_lastPostSecond = std::time(nullptr);
    m_postedLatitude = message->latitude;
    m_postedLongitude = message->longitude;
    // The map window owns what it is posted.
    if (PostMessage(window, WM_GPS_FIX, WPARAM(message.get()), 0))
        message.release();
}

void CPanelGpsFeed::Begin()
{
    if (m_window && !m_pending)
        m_pending.reset(new (std::nothrow) GpsFixMessage());
}

void CPanelGpsFeed::PostOrDrop(FILTER_STATE state, bool firstFrame)
{
    std::unique_ptr<GpsFixMessage> message = std::move(m_pending);
    if (!message)
        return;
    const std::time_t now = std::time(nullptr);
    // Of two moves within one second of running only the first is posted; a later frame is still
    // compared with that posted position.
    const bool post = m_window &&
                      (message->latitude != m_postedLatitude || message->longitude != m_postedLongitude) &&
                      ((state == State_Running && now != m_lastPostSecond) || (state == State_Paused && firstFrame));
    if (post && PostMessage(m_window, WM_GPS_FIX, WPARAM(message.get()), 0)) {
        m_lastPostSecond = now;
        m_postedLatitude = message->latitude;
        m_postedLongitude = message->longitude;
        message.release();
    }
}
