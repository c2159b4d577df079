#pragma once
// What the burn-in tests share: frames with a full set of camera packs, pictures to draw on, and
// screenshots of drawn pictures for a person to look at.

#include "dv/DvBurnEngine.h"

#include "core/camera/DvPackTable.h"
#include "core/videofile/MetaBuffer.h"
#include "tests/fixtures/DvFrameWriter.h"
#include "tests/fixtures/FileSizeLimit.h"

#include <QImage>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace burnin {

// A folder of its own for one test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        path = std::filesystem::temp_directory_path() /
               ("kobu_dvburn_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

using fixtures::FileSizeLimit;

struct Completion {
    std::vector<LONG> codes;
    LONG_PTR lastParam = 0;
};

// The first final event of a running burn-in (none within a minute and a half: no code); then stops it.
inline Completion WaitForCompletion(CDvBurnEngine& graph)
{
    Completion c;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR param = 0;
        if (graph.CheckCompletion(&code, &param)) {
            c.codes.push_back(code);
            c.lastParam = param;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    graph.Stop();
    return c;
}

inline Completion RunToCompletion(CDvBurnEngine& graph)
{
    return SUCCEEDED(graph.Run()) ? WaitForCompletion(graph) : Completion{};
}

// True inside one of the nine runs of video blocks of a DIF sequence.
inline bool InVideoRun(size_t offsetInSequence)
{
    for (size_t run = 560; run <= 10800; run += 1280)
        if (offsetInSequence >= run && offsetInSequence < run + 1200)
            return true;
    return false;
}

// A frame of a recording made on 2004-07-01 at 12:00:00 with time code 10:00:00:00, user bits,
// camera values and the 16:9 flag as asked.
inline fixtures::DvFrameDesc CameraFrame(fixtures::DvSystem system, int64_t n, bool wide = false)
{
    fixtures::DvFrameDesc desc =
        fixtures::RecordingFrame(system, n, {10, 0, 0, 0, system == fixtures::DvSystem::Ntsc}, 2004, 7, 1, 12, 0, 0);
    desc.wide = wide;
    desc.userBits = 0x78563412;
    desc.camera1 = fixtures::Camera1Pack(20, 0, 3, 0x01, 0x10);
    desc.camera2 = fixtures::Camera2Pack(true);
    desc.shutter = fixtures::ShutterPack(100);
    return desc;
}

inline metaBufferEntry EntryOf(const fixtures::DvFrameDesc& desc, int64_t frameNumber)
{
    const std::vector<uint8_t> frame = fixtures::MakeDvFrame(desc);
    metaBufferEntry entry{};
    entry.frameNumber = frameNumber;
    entry.flag = 1;
    entry.packs.Reset();
    GatherDvPacks(entry.packs, frame.data(), frame.size());
    return entry;
}

// A bottom-up 24-bit picture: a soft diagonal gradient with a grid, so text and damage both show.
inline std::vector<uint8_t> Backdrop(int width, int height)
{
    std::vector<uint8_t> bits(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &bits[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            const bool grid = x % 60 == 0 || y % 60 == 0;
            p[0] = static_cast<uint8_t>(grid ? 200 : 60 + x * 80 / width);
            p[1] = static_cast<uint8_t>(grid ? 200 : 90 + y * 60 / height);
            p[2] = static_cast<uint8_t>(grid ? 200 : 120 - y * 40 / height);
        }
    return bits;
}

inline std::filesystem::path ScreenshotPath(const std::string& name)
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path dir =
        ec ? std::filesystem::current_path() / "screenshots" : exe.parent_path().parent_path() / "screenshots";
    std::filesystem::create_directories(dir, ec);
    return dir / name;
}

// Saves a bottom-up BGR picture as a PNG.
inline bool SaveBottomUp(const std::vector<uint8_t>& bits, int width, int height, const std::string& name)
{
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = &bits[static_cast<size_t>(height - 1 - y) * static_cast<size_t>(width) * 3];
        uint8_t* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    return image.save(QString::fromStdString(ScreenshotPath(name).string()));
}

} // namespace burnin
