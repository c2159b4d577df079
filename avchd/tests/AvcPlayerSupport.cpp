#include "avchd/tests/AvcPlayerSupport.h"

#include "com/ComPtr.h"
#include "fixtures/Tools.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace avchdtest {

HWND HiddenWindow(int width, int height)
{
    static const bool registered = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KobuAvcPlayTestArea";
        return RegisterClassEx(&wc) != 0;
    }();
    (void)registered;
    return CreateWindowEx(0, "KobuAvcPlayTestArea", "", WS_CHILD, 0, 0, width, height, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
}

Player::Player()
    : m_video(HiddenWindow(960, 540)), m_panel(HiddenWindow(700, 100)), m_owner(HiddenWindow(960, 660))
{
    graph.m_hVideoWnd = m_video;
    graph.m_hPanelWnd = m_panel;
    graph.m_hNotifyWnd = m_owner;
}

Player::~Player()
{
    graph.~CAVCPlayGraph();
    new (&graph) CAVCPlayGraph();
    DestroyWindow(m_video);
    DestroyWindow(m_panel);
    DestroyWindow(m_owner);
}

HRESULT Player::Build(const std::filesystem::path& path, int32_t type, const CLSID& video, const CLSID& audio)
{
    return graph.Build(path.c_str(), type, video, "KOBU H.264 Video Decoder", audio, "MFT Trans", 700, 100);
}

std::vector<LONG> Player::RunToEnd()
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
    // Anything that arrives after the end.
    Sleep(100);
    LONG code = 0;
    LONG_PTR parameter = 0;
    if (graph.ProcessEvents(&code, &parameter))
        codes.push_back(code);
    graph.Stop();
    return codes;
}

QImage CurrentImage(CAVCPlayGraph& graph)
{
    BITMAPINFOHEADER header{};
    BYTE* dib = nullptr;
    if (FAILED(graph.GetCurrentImage(&header, &dib)) || !dib)
        return {};
    // The EVR describes the bits in the header; the mixers put a header in front of them.
    const BITMAPINFOHEADER* bih = header.biSize ? &header : reinterpret_cast<const BITMAPINFOHEADER*>(dib);
    const BYTE* bits = header.biSize ? dib : dib + bih->biSize;
    const int w = bih->biWidth, h = std::abs(bih->biHeight);
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const int row = bih->biHeight > 0 ? h - 1 - y : y;
        std::memcpy(image.scanLine(y), bits + size_t(row) * size_t(w) * 4, size_t(w) * 4);
    }
    CoTaskMemFree(dib);
    return image;
}

QImage WaitForImage(CAVCPlayGraph& graph)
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

QImage FfmpegFrame(const std::filesystem::path& path, size_t n, int width, int height)
{
    const auto out = path.parent_path() / ("frame" + std::to_string(n) + ".bgra");
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-map", "0:v", "-vf",
                              "select=eq(n\\," + std::to_string(n) + "),format=nv12,scale=" + std::to_string(width) + ":" +
                                  std::to_string(height),
                              "-sws_flags", "bicubic", "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo",
                              out.string()});
    std::ifstream f(out, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (r.exitCode != 0 || bytes.size() != size_t(width) * size_t(height) * 4)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bytes.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

double Psnr(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d[3] = {qRed(pa[x]) - qRed(pb[x]), qGreen(pa[x]) - qGreen(pb[x]), qBlue(pa[x]) - qBlue(pb[x])};
            sum += d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        }
    }
    const double mse = sum / (3.0 * a.width() * a.height());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace avchdtest
