#pragma once
// The seam between the video renderers and the windows layer. A renderer that has a window (the
// clipping window of a windowless mixing renderer, the video window of the enhanced renderer, the
// owner of a windowed renderer) hands each picture, and each repaint, to the presenter that the
// windows layer installs; the presenter draws it into the window's widget and draws it again
// whenever the window has painted. Without a presenter or a window the renderers keep rendering
// off screen: they still hold the current picture for image grabs, so graphs run in tests and in
// windowless programs.
//
// The seam is header-only so that the windows layer can install its presenter, and report display
// changes, without linking the media-graph layer (and the other way round).

#include "win32/WinTypes.h"

#include <atomic>
#include <cstdint>

struct KobuVideoPicture {
    const BYTE* bits = nullptr;  // 32-bit pixels (blue, green, red, unused), top row first
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;             // bytes per row
    RECT source{};               // the part of the picture shown
    RECT area{};                 // the renderer's part of the window, client coordinates
    RECT destination{};          // where the source goes within the area (letter-boxed or not)
    COLORREF border = 0;         // colour of the area outside the destination
    LONGLONG time = 0;           // stream time of the picture, 100 ns
    uint64_t serial = 0;         // the same number, the same pixels (unique in the process; 0: not known)
};

class KobuVideoPresenter {
public:
    virtual ~KobuVideoPresenter() = default;
    // Draws the picture into the window. Called on streaming threads and on the thread that
    // repaints, with the renderer's lock held: the bits are valid only during the call, and the
    // presenter must not wait for another thread that may be calling the renderer (copy the
    // picture and post it to the window's thread instead).
    virtual void Present(HWND window, const KobuVideoPicture& picture) = 0;
    // The renderer no longer draws into the window (another window was set, it was hidden, or it
    // went away). Same rules as Present.
    virtual void Detach(HWND window) = 0;
};

namespace kobu::video {
inline std::atomic<KobuVideoPresenter*> g_presenter{nullptr};
inline std::atomic<uint64_t> g_lastSerial{0};
using DisplayChangedSink = void (*)(HWND window);
inline std::atomic<DisplayChangedSink> g_displayChanged{nullptr};
} // namespace kobu::video

// A new number for a renderer's new picture.
inline uint64_t KobuNewVideoPictureSerial() { return ++kobu::video::g_lastSerial; }

// Installs the presenter (null: off screen). The presenter must outlive every renderer.
inline void KobuSetVideoPresenter(KobuVideoPresenter* presenter) { kobu::video::g_presenter.store(presenter); }
inline KobuVideoPresenter* KobuGetVideoPresenter() { return kobu::video::g_presenter.load(); }

// The renderers' side: they install the sink that hears of display changes.
inline void KobuSetVideoDisplayChangedSink(kobu::video::DisplayChangedSink sink)
{
    kobu::video::g_displayChanged.store(sink);
}

// The windows layer tells that the display a window shows on has changed (null: every window);
// each renderer drawing into it sends EC_DISPLAY_CHANGED naming its input pin.
inline void KobuNotifyVideoDisplayChanged(HWND window)
{
    if (kobu::video::DisplayChangedSink sink = kobu::video::g_displayChanged.load())
        sink(window);
}
