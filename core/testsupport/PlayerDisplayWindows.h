#pragma once
// The players on a real display (the tests ctest runs under Xvfb): a visible frame window with a
// video area and a panel area below it that route their painting to the graph object, and what
// the screen shows of them.

#include "core/graph/GraphHolder.h"

#include <QImage>
#include <QRect>

#include <cstdlib>

namespace testsupport {

struct PlayerDisplayWindows {
    // A frame of the panel's width holding the video area (centred) above the panel area.
    PlayerDisplayWindows(const char* caption, int videoWidth, int videoHeight, int panelWidth, int panelHeight);
    ~PlayerDisplayWindows();
    // The graph whose renderers paint the two areas (null: none).
    static void Route(CGraphHolder* graph);
    // Whether the test can run here; a skip or a failure (KOBU_REQUIRE_DISPLAY) is up to the caller.
    static bool HaveDisplay();
    // Waits until the frame is on screen and grabs it; the areas' places in the grab.
    QImage Grab(QRect* video, QRect* panel);

    HWND frame = nullptr, video = nullptr, panel = nullptr;
};

// Skips the test without an X display, or fails it where ctest requires one (KOBU_REQUIRE_DISPLAY).
#define KOBU_SKIP_WITHOUT_X_DISPLAY()                                                                                  \
    do {                                                                                                               \
        if (!testsupport::PlayerDisplayWindows::HaveDisplay()) {                                                       \
            if (std::getenv("KOBU_REQUIRE_DISPLAY"))                                                                   \
                FAIL() << "no X display";                                                                              \
            GTEST_SKIP() << "needs an X display";                                                                      \
        }                                                                                                              \
    } while (0)

// Pixels of the image inside area within a tolerance of the colour.
int CountNearColour(const QImage& image, QRect area, QColor colour, int tolerance);

} // namespace testsupport
