// Burn-in text speed, whole process: one full line (date, time and five camera values, the time and
// a counter changing every frame) drawn with the overlays' outline (eight offset passes in the edge
// level, then the text level) into 1920×1080 32-bit frames read from a file, with the band of rows
// copied in and out as the overlay filters do.
//
//   bench_text_draw [FILE] [--frames=N] [--folder=DIR]
//
// FILE holds raw BGRA frames of 1920×1080 (eight are made when none is given), read in turn for N
// frames (default 600). Peer (bench/run pairs them): ffmpeg's drawtext drawing the same line with a
// 2-pixel border into the same frames:
//   ffmpeg -stream_loop -1 -f rawvideo -pix_fmt bgra -video_size 1920x1080 -i FILE -frames:v N
//          -vf drawtext=... -f null -

#include "BenchInput.h"
#include "gdi/WinGdi.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

bool MakeFrames(const fs::path& path)
{
    // Eight frames of a soft gradient, so that each drawn line lands on another picture.
    std::ofstream out(path, std::ios::binary);
    std::vector<BYTE> frame(size_t(kWidth) * kHeight * 4);
    for (int n = 0; n < 8 && out; ++n) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = BYTE(i * 7 / 5 + size_t(n) * 31);
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--frames", "--folder"}, "bench_text_draw [--frames=N] [--folder=DIR] [FILE]"))
        return 2;
    const int frames = int(args.Number("--frames", 600));
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "text_draw_frames.bgra", MakeFrames);
    const int fd = file.empty() ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 1;
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    const int64_t count = int64_t(fs::file_size(file) / frameBytes);
    if (count <= 0)
        return 1;
    Frame f;
    // The time and a frame counter change every frame, so their glyphs are laid out anew each time.
    std::vector<std::string> items = {"2024-05-17", "14:03:22", "1/250", "F2.8", "6dB", "AUTO", "00:00:00:00"};
    char buf[32];
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < frames; ++n) {
        if (pread(fd, f.picture.data(), frameBytes, off_t(n % count) * off_t(frameBytes)) != ssize_t(frameBytes))
            return 1;
        std::snprintf(buf, sizeof buf, "14:%02d:%02d", n / 60 / 60 % 60, n / 60 % 60);
        items[1] = buf;
        std::snprintf(buf, sizeof buf, "00:%02d:%02d:%02d", n / 3600 % 60, n / 60 % 60, n % 60);
        items[6] = buf;
        DrawLine(f, items);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(fd);
    std::printf("%d frames in %.3f s: %.0f frames/s\n", frames, seconds, frames / seconds);
    return 0;
}
