#include "avchd/tests/AvcPlayerSupport.h"

#include "com/ComPtr.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace avchdtest {

HWND HiddenWindow(int width, int height) { return testsupport::HiddenPlayerWindow(width, height); }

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
    if (FAILED(graph.GetCurrentImage(&header, &dib)))
        return {};
    return testsupport::GrabbedImage(header, dib);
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
    return testsupport::FfmpegFrame(path, n, width, height);
}

double Psnr(const QImage& a, const QImage& b) { return testsupport::Psnr(a, b); }

} // namespace avchdtest
