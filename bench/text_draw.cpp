// Burn-in text speed: one full line (date, time and five camera values) drawn with the overlays'
// outline (eight offset passes in the edge level, then the text level) into a 1920×1080 32-bit
// bottom-up frame, with the band of rows copied in and out as the overlay filters do.
// For comparison, ffmpeg's drawtext filter draws the same line with a 2-pixel border.

#include "gdi/WinGdi.h"
#include "fixtures/Tools.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kOutline[8][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}, {0, -2}, {0, 2}, {-2, 0}, {2, 0}};

struct Frame {
    HDC dc = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldFont = nullptr;
    BYTE* bits = nullptr;
    std::vector<BYTE> picture; // the decoded frame the overlay draws on

    Frame()
    {
        BITMAPINFO bi{};
        bi.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* p = nullptr;
        dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        oldBitmap = SelectObject(dc, dib);
        // The overlay's free-layout font: 50 thousandths of the frame height, bold.
        font = CreateFont(-((kHeight * 50 + 500) / 1000), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0,
                          ANTIALIASED_QUALITY, 0, "Courier New");
        oldFont = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        picture.resize(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = BYTE(i * 7 / 5);
    }
    ~Frame()
    {
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBitmap);
        DeleteObject(font);
        DeleteObject(dib);
        DeleteDC(dc);
    }
};

void DrawLine(Frame& f, const std::vector<std::string>& items)
{
    const int y = kHeight - (kHeight * 10 + 50) / 100 - 54;
    const size_t rowBytes = size_t(kWidth) * 4;
    // Band of rows from the text's top to its bottom, with the outline's room (bottom-up memory).
    const int top = y - 4, bottom = y + 66 + 4;
    const size_t offset = rowBytes * size_t(kHeight - bottom), size = rowBytes * size_t(bottom - top);
    std::memcpy(f.bits + offset, f.picture.data() + offset, size);
    std::vector<int> xs;
    int x = (kWidth * 5 + 50) / 100;
    for (const std::string& s : items) {
        xs.push_back(x);
        SIZE e{};
        GetTextExtentPoint32(f.dc, s.c_str(), int(s.size()), &e);
        x += e.cx + 32;
    }
    SetTextColor(f.dc, RGB(94, 94, 94));
    for (const auto& o : kOutline)
        for (size_t i = 0; i < items.size(); ++i)
            TextOut(f.dc, xs[i] + o[0], y + o[1], items[i].c_str(), int(items[i].size()));
    SetTextColor(f.dc, RGB(188, 188, 188));
    for (size_t i = 0; i < items.size(); ++i)
        TextOut(f.dc, xs[i], y, items[i].c_str(), int(items[i].size()));
    std::memcpy(f.picture.data() + offset, f.bits + offset, size);
}

void BM_BurnInLineStatic(benchmark::State& state)
{
    Frame f;
    const std::vector<std::string> items = {"2024-05-17", "14:03:22", "1/250", "F2.8", "6dB", "AUTO", "AWB"};
    for (auto _ : state)
        DrawLine(f, items);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BurnInLineStatic)->Unit(benchmark::kMillisecond);

// The time and a frame counter change every frame, so their glyphs are laid out anew each time.
void BM_BurnInLineChanging(benchmark::State& state)
{
    Frame f;
    std::vector<std::string> items = {"2024-05-17", "14:03:22", "1/250", "F2.8", "6dB", "AUTO", "00:00:00:00"};
    int64_t n = 0;
    char buf[32];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "14:%02d:%02d", int(n / 60 / 60 % 60), int(n / 60 % 60));
        items[1] = buf;
        std::snprintf(buf, sizeof buf, "00:%02d:%02d:%02d", int(n / 3600 % 60), int(n / 60 % 60), int(n % 60));
        items[6] = buf;
        DrawLine(f, items);
        ++n;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BurnInLineChanging)->Unit(benchmark::kMillisecond);

// ffmpeg's drawtext with a border on the same frame size, as frames per second of the filter alone
// (the run without the filter is subtracted).
void BM_FfmpegDrawtext(benchmark::State& state)
{
    if (!fixtures::HaveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg not found");
        return;
    }
    const int frames = 300;
    auto run = [&](const std::string& filter) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-threads", "1",
                                         "-filter_threads", "1", "-f", "lavfi", "-i",
                                         "color=c=gray:s=1920x1080:r=60,format=bgra", "-frames:v",
                                         std::to_string(frames)};
        if (!filter.empty()) {
            argv.push_back("-vf");
            argv.push_back(filter);
        }
        argv.insert(argv.end(), {"-f", "null", "-"});
        const auto t0 = std::chrono::steady_clock::now();
        fixtures::RunProgram(argv);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const std::string text = "drawtext=font='Liberation Mono':fontsize=54:fontcolor=0xBCBCBC:borderw=2:"
                             "bordercolor=0x5E5E5E:x=96:y=918:text='2024-05-17  14\\:03\\:22  1/250  F2.8  6dB  AUTO  AWB'";
    double filtered = 0, plain = 0;
    for (auto _ : state) {
        filtered = run(text);
        plain = run("");
        state.SetIterationTime(filtered);
    }
    const double perFrame = std::max(1e-9, (filtered - plain) / frames);
    state.counters["fps"] = 1.0 / perFrame;
}
BENCHMARK(BM_FfmpegDrawtext)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
