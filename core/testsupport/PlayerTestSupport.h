#pragma once
// What the players' tests share: windows of the test thread that no one sees (the renderers present
// into them off screen), the picture a player's renderer holds, ffmpeg's decode of a frame to judge
// it by, and a player run without a clock to its end.

#include "com/ComPtr.h"
#include "dshow/DShow.h"
#include "win32/Kernel.h"
#include "win32/Windows.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

HWND HiddenWindow(int width, int height);

// The picture of a grab as a top-down RGB32 image: described by the header (EVR) or by the header in
// front of its bits (the mixers). Frees the grab.
QImage ImageFromGrab(const BITMAPINFOHEADER& header, BYTE* grab);

// The picture the player's renderer holds; null when it has none.
template <class Player>
QImage CurrentImage(Player& graph)
{
    BITMAPINFOHEADER header{};
    BYTE* grab = nullptr;
    if (FAILED(graph.GetCurrentImage(&header, &grab)) || !grab)
        return {};
    return ImageFromGrab(header, grab);
}

// The same, waiting up to two seconds for the renderer to hold one.
template <class Player>
QImage WaitForImage(Player& graph)
{
    QImage shown;
    for (int i = 0; i < 100 && shown.isNull(); ++i) {
        OAFilterState state;
        graph.GetState(&state);
        shown = CurrentImage(graph);
        if (shown.isNull())
            Sleep(20);
    }
    return shown;
}

// Pixels within the tolerance of the colour in the rectangle (top-down coordinates) of a bottom-up
// RGB32 panel picture, and the picture saved under the screenshots folder.
int CountPanelColour(const BYTE* bottomUp, int width, int height, RECT r, COLORREF colour, int tolerance);
bool SavePanelPicture(const BYTE* bottomUp, int width, int height, const std::string& name);

// ffmpeg's decode of the frame shown n-th, at the size given.
QImage FfmpegFrame(const std::filesystem::path& path, size_t n, int width, int height);
double Psnr(const QImage& a, const QImage& b);

// Runs the built player without a clock until it reports its end (or an error); the event codes
// reported, with anything that arrives just after.
template <class Player>
std::vector<LONG> RunPlayerToEnd(Player& graph)
{
    CComQIPtr<IMediaFilter>(graph.Graph())->SetSyncSource(nullptr);
    std::vector<LONG> codes;
    graph.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR parameter = 0;
        if (graph.ProcessEvents(&code, &parameter)) {
            codes.push_back(code);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == 31)
                break;
        }
        Sleep(10);
    }
    Sleep(100);
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (graph.ProcessEvents(&code, &parameter))
        codes.push_back(code);
    graph.Stop();
    return codes;
}

} // namespace testsupport
