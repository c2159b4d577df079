// The main window's size for a picture, in the cases of the fit: it fits, it is moved to fit, the
// screen is too wide or too tall for it, and the panel shrinks with a narrow client.

#include "app/WindowFit.h"

#include <gtest/gtest.h>

namespace {

struct FitCase {
    const char* name;
    int64_t width, height, left, top, screenWidth, screenHeight;
    WindowFitRect expected;
};

const FitCase kCases[] = {
    {"the default size", 360, 240, 0, 0, 1280, 800, {0, 0, 368, 407}},
    {"a picture that fits after moving up", 720, 576, 100, 20, 1280, 800, {100, 8, 728, 792}},
    {"taller than the screen: the width shrinks and the window is centred", 2560, 1600, 10, 10, 1280, 800,
     {169, 0, 942, 800}},
    {"wider than the screen: the height shrinks and the window keeps the middle of its span", 3000, 1000, 10, 10, 1280,
     800, {0, 80, 1280, 640}},
    {"taller and narrow: the panel shrinks with the width", 1000, 1200, 0, 0, 1280, 800, {381, 0, 517, 800}},
    {"a narrow screen: the width stays on the screen whatever the window's top", 1000, 300, 50, 100, 600, 800,
     {0, 161, 600, 394}},
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class WindowFit : public testing::TestWithParam<FitCase> {};

// A frame of 8 x 50 pixels (borders, caption and menu), controls of 66, the panel of 700 x 100.
WindowFitInput InputOf(const FitCase& c)
{
    WindowFitInput in{};
    in.width = c.width;
    in.height = c.height;
    in.frameWidth = 8;
    in.frameHeight = 50;
    in.controlsHeight = 66;
    in.panelWidth = 700;
    in.panelHeight = 100;
    in.left = c.left;
    in.top = c.top;
    in.screenWidth = c.screenWidth;
    in.screenHeight = c.screenHeight;
    return in;
}

void ExpectPlaced(const WindowFitRect& r, const FitCase& c)
{
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    // The window always lies on the screen.
    EXPECT_GE(r.left, 0);
    EXPECT_GE(r.top, 0);
    EXPECT_LE(r.left + r.width, c.screenWidth);
    EXPECT_LE(r.top + r.height, c.screenHeight);
}

} // namespace

TEST_P(WindowFit, GivesThePlaceAndSize)
{
    ExpectPlaced(FitWindowToPicture(InputOf(GetParam())), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowFit, testing::ValuesIn(kCases), [](const auto& info) {
    return "Case" + std::to_string(info.index);
});

namespace {

// An opened picture of high definition: at its size where the window fits with it, else at half
// size where that fits, else as the fit above gives it; standard definition always as above.
const FitCase kOpenedCases[] = {
    {"1080 lines on a large screen: its own size", 1920, 1080, 0, 0, 2560, 1440, {0, 0, 1928, 1296}},
    {"1080 lines on 1400 x 900: half size", 1920, 1080, 0, 0, 1400, 900, {0, 0, 968, 756}},
    {"720 lines a little too tall for 1400 x 900: half size", 1280, 720, 0, 0, 1400, 900, {0, 0, 648, 567}},
    {"1080 lines on 1024 x 600, where half is too tall: as large as the screen allows", 1920, 1080, 0, 0, 1024, 600,
     {165, 0, 694, 600}},
    {"standard definition too tall for 1024 x 600: as large as the screen allows", 720, 576, 0, 0, 1024, 600,
     {251, 0, 521, 600}},
};

class OpenedWindowFit : public testing::TestWithParam<FitCase> {};

} // namespace

TEST_P(OpenedWindowFit, GivesThePlaceAndSize)
{
    WindowFitInput in = InputOf(GetParam());
    const WindowFitSize size = OpeningPictureSize(in);
    in.width = size.width;
    in.height = size.height;
    ExpectPlaced(FitWindowToPicture(in), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenedWindowFit, testing::ValuesIn(kOpenedCases), [](const auto& info) {
    return "Case" + std::to_string(info.index);
});

namespace {

// A window in the middle of the screen when a recording opens: the fit's size, placed in the
// middle, where the fit alone keeps its top left and pushes it into the bottom-right corner.
const FitCase kCentredCases[] = {
    {"1080 lines on 1400 x 900 from the first window", 1920, 1080, 516, 246, 1400, 900, {216, 72, 968, 756}},
    {"standard definition on 1400 x 900", 720, 576, 516, 246, 1400, 900, {336, 54, 728, 792}},
    {"1080 lines on 1024 x 600, as large as the screen allows", 1920, 1080, 328, 96, 1024, 600, {165, 0, 694, 600}},
    {"wider than the screen: the height shrinks", 3000, 1000, 456, 196, 1280, 800, {0, 80, 1280, 640}},
};

class CentredWindowFit : public testing::TestWithParam<FitCase> {};

} // namespace

TEST_P(CentredWindowFit, KeepsTheSizeInTheMiddleOfTheScreen)
{
    WindowFitInput in = InputOf(GetParam());
    const WindowFitSize size = OpeningPictureSize(in);
    in.width = size.width;
    in.height = size.height;
    const WindowFitRect fit = FitWindowToPicture(in);
    const WindowFitRect centred = CentredOnScreen(fit, WindowFitFrame{0, 0, 0, 0}, in);
    EXPECT_EQ(centred.width, fit.width);
    EXPECT_EQ(centred.height, fit.height);
    ExpectPlaced(centred, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, CentredWindowFit, testing::ValuesIn(kCentredCases), [](const auto& info) {
    return "Case" + std::to_string(info.index);
});

namespace {

// A desktop frame of 1 pixel at the sides, a 20-pixel title bar and a 4-pixel bottom border.
constexpr WindowFitFrame kDesktopFrame{1, 20, 1, 4};

struct FrameCase {
    const char* name;
    WindowFitRect fit;
    int64_t screenWidth, screenHeight;
    bool centred;
    WindowFitRect expected;
};

const FrameCase kFrameCases[] = {
    {"centred with its frame", {0, 0, 968, 756}, 1400, 900, true, {216, 80, 968, 756}},
    {"pushed into the bottom-right corner: the frame comes back on", {432, 144, 968, 756}, 1400, 900, false,
     {431, 140, 968, 756}},
    {"at the top left: the title bar comes down", {0, 0, 600, 400}, 1400, 900, false, {1, 20, 600, 400}},
    {"as wide and tall as the screen: left where the fit put it", {0, 0, 1024, 600}, 1024, 600, false,
     {0, 0, 1024, 600}},
    {"as tall as the screen, centred: in the middle of the width, the fit's top", {0, 0, 694, 600}, 1024, 600, true,
     {165, 0, 694, 600}},
};

class DesktopFrameFit : public testing::TestWithParam<FrameCase> {};

} // namespace

TEST_P(DesktopFrameFit, KeepsTheFrameOnTheScreenWhereItFits)
{
    const FrameCase& c = GetParam();
    WindowFitInput in{};
    in.screenWidth = c.screenWidth;
    in.screenHeight = c.screenHeight;
    WindowFitRect r = c.centred ? CentredOnScreen(c.fit, kDesktopFrame, in) : c.fit;
    r = FrameOnScreen(r, kDesktopFrame, in);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.width, c.expected.width) << c.name;
    EXPECT_EQ(r.height, c.expected.height) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopFrameFit, testing::ValuesIn(kFrameCases), [](const auto& info) {
    return "Case" + std::to_string(info.index);
});
