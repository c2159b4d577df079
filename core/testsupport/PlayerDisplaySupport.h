#pragma once
// What the players' display tests share (ctest runs them under Xvfb): a frame window with the
// video area and the panel area below it, whose paints go to the player shown, the check that an X
// display is there, the frame grabbed from the screen, and counting pixels of a colour in it.

#include "core/graph/GraphHolder.h"
#include "win32/Windows.h"

#include <QImage>
#include <QRect>

#include <cstdlib>
#include <string>

namespace testsupport {

// False (the test to be skipped, or failed where a display is required) without an X display.
bool HaveXDisplay(std::string* why);

// Skips the test without an X display, or fails it where ctest requires one (KOBU_REQUIRE_DISPLAY).
#define KOBU_SKIP_WITHOUT_X_DISPLAY()                                                                                  \
    do {                                                                                                               \
        std::string kobuWhy;                                                                                           \
        if (!testsupport::HaveXDisplay(&kobuWhy)) {                                                                    \
            if (std::getenv("KOBU_REQUIRE_DISPLAY"))                                                                   \
                FAIL() << kobuWhy;                                                                                     \
            GTEST_SKIP() << "needs an X display";                                                                      \
        }                                                                                                              \
    } while (0)

class PlayerWindows {
public:
    PlayerWindows(const char* title, int videoWidth, int videoHeight, int panelWidth, int panelHeight);
    ~PlayerWindows();
    PlayerWindows(const PlayerWindows&) = delete;
    PlayerWindows& operator=(const PlayerWindows&) = delete;

    // Whether the frame came on the screen.
    bool Exposed();
    // The player whose renderers paint into the areas (null: none).
    void Show(CGraphHolder* player);
    // The frame as it is on the screen after the areas were painted again, saved under the name.
    QImage Grab(const std::string& screenshot);
    // The areas within the grabbed frame.
    QRect VideoArea() const;
    QRect PanelArea() const;

    HWND frame = nullptr, video = nullptr, panel = nullptr;

private:
    int m_videoWidth, m_videoHeight, m_panelWidth, m_panelHeight;
};

int CountNear(const QImage& image, QRect area, QColor colour, int tolerance);

} // namespace testsupport
