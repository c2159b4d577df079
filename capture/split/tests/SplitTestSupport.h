#pragma once
// What the splitter tests share: recordings described scene by scene (time code, date and time,
// user bits, tape-index mark, audio mode) written as DV AVI files of every layout, with ffmpeg's
// pictures and sound or blank frames; the splitter driven from a window's message loop as its
// callers drive it; and the outputs read back through the file model and the established tools.

#include "capture/split/DVSplitter.h"
#include "core/base/UtcFields.h"

#include "core/testsupport/DvTestSupport.h"
#include "dshow/testsupport/DvTestFiles.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/Tools.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace splittest {

namespace fs = std::filesystem;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using fixtures::DvSystem;

// One scene of a recording: its frames count on from its start.
struct Scene {
    int frames = 10;
    fixtures::DvTimecode timecode{};
    bool hasTimecode = true;
    int year = 2004, month = 7, day = 1, hour = 12, minute = 0, second = 0;
    bool hasDate = true;
    std::optional<uint32_t> userBits = 0x11223344;
    bool indexMark = false;       // the scene's first frame carries the tape-index mark
    int sampling = 0;             // 0 48 kHz, 2 32 kHz
    bool noVauxSource = false;    // frames that do not count
};

inline int Rate(DvSystem s) { return s == DvSystem::Pal ? 25 : 30; }

// The descriptions of every frame of the scenes.
inline std::vector<fixtures::DvFrameDesc> Describe(DvSystem system, const std::vector<Scene>& scenes)
{
    std::vector<fixtures::DvFrameDesc> out;
    for (const Scene& s : scenes) {
        const int64_t start = UtcFieldsToUnixSeconds(s.year, s.month, s.day, s.hour, s.minute, s.second);
        for (int n = 0; n < s.frames; ++n) {
            fixtures::DvFrameDesc d;
            d.system = system;
            if (s.hasTimecode)
                d.timecode = fixtures::TimecodeAfter(s.timecode, n, Rate(system));
            if (s.hasDate) {
                int32_t y, mo, da, h, mi, se;
                UnixSecondsToUtcFields(start + n / Rate(system), &y, &mo, &da, &h, &mi, &se);
                d.recDate = fixtures::RecDatePack(y, mo, da);
                d.recTime = fixtures::RecTimePack(h, mi, se);
            }
            d.userBits = s.userBits;
            d.recordingStart = s.indexMark && n == 0;
            d.aauxSource = fixtures::AauxSourcePack(system, s.sampling);
            d.vauxSource = !s.noVauxSource;
            out.push_back(d);
        }
    }
    return out;
}

// Blank frames, or ffmpeg's frames (pictures and sound, their own audio packs kept) with the packs.
inline std::vector<std::vector<uint8_t>> MakeFrames(DvSystem system, const std::vector<Scene>& scenes, bool ffmpeg)
{
    const auto descs = Describe(system, scenes);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<dvtest::Frame> real;
    if (ffmpeg)
        real = dvtest::ReadRawFrames(dvtest::RawDvClip(system == DvSystem::Pal, static_cast<int>(descs.size())));
    for (size_t n = 0; n < descs.size(); ++n) {
        if (!ffmpeg || n >= real.size()) {
            frames.push_back(fixtures::MakeDvFrame(descs[n]));
            continue;
        }
        std::vector<uint8_t> frame(real[n].begin(), real[n].end());
        const int sequences = fixtures::DvSequences(system);
        std::vector<uint8_t> aaux;
        for (int s = 0; s < sequences; ++s)
            for (int k = 0; k < 9; ++k)
                aaux.insert(aaux.end(), frame.begin() + s * 12000 + 483 + 1280 * k,
                            frame.begin() + s * 12000 + 488 + 1280 * k);
        fixtures::WriteDvPacks(frame.data(), descs[n]);
        for (int s = 0, i = 0; s < sequences; ++s)
            for (int k = 0; k < 9; ++k, i += 5)
                std::memcpy(&frame[s * 12000 + 483 + 1280 * k], &aaux[i], 5);
        frames.push_back(std::move(frame));
    }
    return frames;
}

struct Layout {
    const char* name;
    DvSystem system;
    DvContainer container;
    DvAviIndex index;
    bool ffmpeg;         // ffmpeg's pictures and sound
    uint64_t riffLimit;  // OpenDML: RIFFs of about this size
};

inline fs::path WriteInput(const fs::path& dir, const Layout& l, const std::vector<Scene>& scenes)
{
    const auto frames = MakeFrames(l.system, scenes, l.ffmpeg);
    fixtures::DvFileOptions o;
    o.container = l.container;
    o.index = l.index;
    if (l.riffLimit)
        o.riffLimit = l.riffLimit;
    const fs::path path = dir / (std::string(l.name) + ".avi");
    std::string error;
    EXPECT_TRUE(fixtures::WriteDvFile(path, l.system, frames, o, &error)) << error;
    return path;
}

// Six frames of one time-code run (01:00:00:00 on), the third without a VAUX source pack when asked.
inline std::vector<Scene> SixFrames(bool thirdWithoutVaux)
{
    Scene first, second, third;
    first.frames = 2;
    first.timecode = {1, 0, 0, 0};
    second.frames = 1;
    second.timecode = {1, 0, 0, 2};
    second.noVauxSource = thirdWithoutVaux;
    third.frames = 3;
    third.timecode = {1, 0, 0, 3};
    return {first, second, third};
}

// A type-1 PAL DV AVI of SixFrames with one frame that cannot be taken whole: damage "novaux" (the
// third frame has no VAUX source pack), "short" (the last frame's chunk holds 70,000 bytes) or
// "cut" (the file is cut in the middle of its last frame and its idx1 kept behind the cut).
inline bool WriteSixFramesWithDamage(const fs::path& path, const std::string& damage)
{
    fixtures::DvFileOptions o;
    o.container = DvContainer::Avi1;
    o.index = DvAviIndex::Idx1;
    if (damage == "short")
        o.partialLastFrame = 70000;
    if (!fixtures::WriteDvFile(path, DvSystem::Pal, MakeFrames(DvSystem::Pal, SixFrames(damage == "novaux"), false), o))
        return false;
    // A chunk whose size field says 0, its data and the index left whole.
    if (damage == "emptyfirst")
        return fixtures::EmptyAviChunkSizes(path, "00__", {0});
    if (damage == "emptymiddle")
        return fixtures::EmptyAviChunkSizes(path, "00__", {3});
    if (damage == "emptyall")
        return fixtures::EmptyAviChunkSizes(path, "00__", {0, 1, 2, 3, 4, 5});
    if (damage != "cut")
        return true;
    auto bytes = dvtest::FileBytes(path);
    const std::string tag = "idx1";
    const auto idx1 = std::search(bytes.rbegin(), bytes.rend(), tag.rbegin(), tag.rend()).base() - 4;
    bytes.erase(idx1 - 72000, idx1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

struct SplitOptions {
    int nameFormat = 1;
    int trigger = 1;
    int threshold = 1;
    int preRoll = 0;
    int yearPivot = 90;
    std::string reelName;
    // The reading graph's messages are held back, as a loaded machine may deliver them after the
    // last file's.
    bool readingEndLate = false;
};

struct SplitResult {
    HRESULT split = E_FAIL;      // of Split
    HRESULT run = S_OK;          // the first failure after it
    bool finished = false;
    bool failed = false;         // "No split files created"
    std::string error;
    std::vector<std::string> files;
    std::string log;
    int64_t totalFrames = 0;
    std::string leftOut;         // the words of the frames left out
};

// A window of the kind the callers have, whose graph message goes to the splitter.
class SplitterWindow {
public:
    static constexpr UINT kMessage = WM_APP + 6;

    SplitterWindow()
    {
        static const bool registered = [] {
            WNDCLASS wc{};
            wc.lpfnWndProc = &SplitterWindow::Proc;
            wc.lpszClassName = "KobuSplitTestWindow";
            return RegisterClass(&wc) != 0;
        }();
        (void)registered;
        m_hwnd = CreateWindow("KobuSplitTestWindow", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~SplitterWindow() { DestroyWindow(m_hwnd); }

    // Split, Run, and the messages until the splitter finished or failed (or a minute passed).
    SplitResult Run(CDVSplitter& splitter, const fs::path& input, const fs::path& output, const SplitOptions& o)
    {
        SplitResult r;
        m_splitter = &splitter;
        splitter.SetOptions(o.nameFormat, o.trigger, o.threshold, o.preRoll, o.yearPivot);
        splitter.m_hNotifyWnd = m_hwnd;
        splitter.m_uNotifyMsg = kMessage;
        splitter.SetReelName(o.reelName);
        m_readingEndLate = o.readingEndLate;
        r.split = splitter.Split(input.c_str(), output.c_str());
        if (SUCCEEDED(r.split)) {
            r.totalFrames = splitter.GetTotalFrames();
            r.run = splitter.Run();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (SUCCEEDED(r.run) && !m_finished && SUCCEEDED(m_result) &&
                   std::chrono::steady_clock::now() < deadline) {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
                MSG msg;
                while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                    DispatchMessage(&msg);
            }
            if (SUCCEEDED(r.run))
                r.run = m_result;
        }
        r.finished = m_finished;
        r.failed = splitter.m_bFailed;
        r.error = splitter.m_szError;
        r.files = splitter.GetOutputFiles();
        r.log = splitter.GetLogPath();
        r.leftOut = splitter.LeftOutText();
        m_splitter = nullptr;
        return r;
    }

    // Stops after that many files were finished, as a Cancel would.
    int cancelAfterFiles = -1;

private:
    static LRESULT Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<SplitterWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
        if (message == kMessage && self && self->m_readingEndLate && lParam == 1)
            return 0;
        if (message == kMessage && self && self->m_splitter && !self->m_finished) {
            bool finished = false;
            const HRESULT hr = self->m_splitter->OnGraphNotify(lParam, &finished);
            if (FAILED(hr))
                self->m_result = hr;
            self->m_finished = finished;
            if (self->cancelAfterFiles >= 0 &&
                static_cast<int>(self->m_splitter->GetOutputFiles().size()) >= self->cancelAfterFiles)
                self->m_result = E_ABORT;
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    HWND m_hwnd = nullptr;
    CDVSplitter* m_splitter = nullptr;
    bool m_finished = false;
    bool m_readingEndLate = false;
    HRESULT m_result = S_OK;
};

inline SplitResult RunSplit(const fs::path& input, const fs::path& output, const SplitOptions& o)
{
    CDVSplitter splitter;
    SplitterWindow window;
    return window.Run(splitter, input, output, o);
}

// The frames of a DV AVI (or raw DV) file through the file model; empty frames are missing ones.
inline std::vector<std::vector<BYTE>> FramesOf(const fs::path& path)
{
    std::vector<std::vector<BYTE>> frames;
    CVideoFile file;
    if (!file.Open(path.c_str(), false) || !file.BuildFrameIndex())
        return frames;
    for (int64_t n = 0; n < file.GetFrameCount(); ++n) {
        std::vector<BYTE> frame(file.GetFrameSize());
        if (!file.ReadFrame(n, frame.data()))
            frame.clear();
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The blocks of a frame other than its audio blocks.
inline std::vector<BYTE> VideoBlocks(const std::vector<BYTE>& frame)
{
    std::vector<BYTE> kept;
    for (size_t block = 0; block * 80 < frame.size(); ++block)
        if ((frame[block * 80] & 0xF0) != 0x70)
            kept.insert(kept.end(), frame.begin() + long(block * 80), frame.begin() + long(block * 80 + 80));
    return kept;
}

inline std::string ReadText(const fs::path& path)
{
    const auto bytes = dvtest::FileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace splittest
