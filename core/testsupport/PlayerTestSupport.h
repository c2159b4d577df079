#pragma once
// What the players' tests share: a hidden window for the renderers to present into off screen,
// the picture a renderer grabbed as an image, the picture a player shows, a player run without a
// clock to its end, ffmpeg's decode of one frame and the PSNR between two pictures, and the pixels
// and pictures of a panel filter's output.

#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "dshow/base/MediaType.h"
#include "dshow/base/Transform.h"
#include "win32/Kernel.h"

#include <QImage>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

HWND HiddenPlayerWindow(int width, int height);
// The grabbed picture (a header and its bits, or a packed DIB when the header is empty), top-down
// RGB32; frees the bits.
QImage GrabbedImage(const BITMAPINFOHEADER& header, BYTE* dib);
// ffmpeg's decode of the frame shown n-th, scaled to width × height; null when it fails.
// autorotate: turned as the file's display matrix says.
QImage FfmpegFrame(const std::filesystem::path& path, size_t n, int width, int height, bool autorotate = false);
// Every picture ffmpeg decodes, in presentation order, the same way.
std::vector<QImage> FfmpegFrames(const std::filesystem::path& path, int width, int height);
double Psnr(const QImage& a, const QImage& b);

// The picture the player's renderer holds, top-down RGB32; null when it has none.
template <class Player>
QImage CurrentImage(Player& graph)
{
    BITMAPINFOHEADER header{};
    BYTE* dib = nullptr;
    if (FAILED(graph.GetCurrentImage(&header, &dib)))
        return {};
    return GrabbedImage(header, dib);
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

// Runs the built player without a clock until it reports its end (or an error); the event codes
// reported, with anything that arrives just after. readEvent(code, parameter) takes the player's next
// event.
template <class Player, class ReadEvent>
std::vector<LONG> RunPlayerToEnd(Player& graph, ReadEvent readEvent)
{
    CComQIPtr<IMediaFilter>(graph.Graph())->SetSyncSource(nullptr);
    std::vector<LONG> codes;
    graph.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR parameter = 0;
        if (readEvent(&code, &parameter)) {
            codes.push_back(code);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == 31)
                break;
        }
        Sleep(10);
    }
    Sleep(100);
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (readEvent(&code, &parameter))
        codes.push_back(code);
    graph.Stop();
    return codes;
}

template <class Player>
std::vector<LONG> RunPlayerToEnd(Player& graph)
{
    return RunPlayerToEnd(graph, [&](LONG* code, LONG_PTR* parameter) { return graph.ProcessEvents(code, parameter); });
}

// The PSNR of the picture on screen against the reference, waiting up to three seconds for the
// renderer to show a picture within 40 dB of it.
template <class Player>
double WaitForPicture(Player& graph, const QImage& reference)
{
    double psnr = 0;
    for (int i = 0; i < 150 && psnr < 40.0; ++i) {
        const QImage shown = WaitForImage(graph);
        psnr = shown.isNull() ? 0 : Psnr(shown, reference);
        if (psnr < 40.0)
            Sleep(20);
    }
    return psnr;
}

// The paused player on its first frame stepped frame by frame to frame last, then sent back to the
// start as its Stop does; shown(n) each time frame n is asked for. False when a step or the return
// fails.
template <class Player>
bool StepToAndBack(Player& graph, int last, const std::function<void(int)>& shown)
{
    shown(0);
    for (int n = 1; n <= last; ++n) {
        if (FAILED(graph.StepFrame(true)))
            return false;
        shown(n);
    }
    if (FAILED(graph.SetPosition(0)))
        return false;
    shown(0);
    return true;
}

// Pixels within the tolerance of the colour in the rectangle (top-down coordinates) of a bottom-up
// RGB32 panel picture, and the picture saved under the screenshots folder.
int CountPanelColour(const BYTE* bottomUp, int width, int height, RECT r, COLORREF colour, int tolerance);
bool SavePanelPicture(const BYTE* bottomUp, int width, int height, const std::string& name);

// The type a renderer asks a panel filter's output for: RGB32 in a VIDEOINFOHEADER, width × height.
CMediaType PanelOutputType(int width, int height);
// One input sample of the bytes (start to stop) through the panel filter's Transform into out, which
// is first filled with 0xAB so that what is not drawn shows; the output sample carries announce when
// it is given (a renderer that wants another stride says so with the first sample's type). The
// output sample's stop time goes to *outStop when given.
HRESULT TransformPanelSample(CTransformFilter* filter, std::vector<BYTE>& bytes, REFERENCE_TIME start,
                             REFERENCE_TIME stop, bool preroll, std::vector<BYTE>& out,
                             const CMediaType* announce = nullptr, REFERENCE_TIME* outStop = nullptr);

} // namespace testsupport
