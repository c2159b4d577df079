#pragma once
// What the DV source and conversion tests share: DV files of every layout from the fixture writer
// and from ffmpeg, a graph that runs a source into capture renderers, and the file model's view of
// the same frames.

#include "core/testsupport/DvTestSupport.h"
#include "core/videofile/VideoFile.h"
#include "dshow/testsupport/DvTestFiles.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dvsrc {

namespace fs = std::filesystem;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using fixtures::DvSystem;

// Where a test file comes from.
enum class Origin { Fixture, Ffmpeg };

struct Layout {
    const char* name;
    Origin origin;
    DvSystem system;
    DvContainer container;
    DvAviIndex index;
};

inline std::string PrintLayout(const testing::TestParamInfo<Layout>& info) { return info.param.name; }
inline void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

inline bool IsPal(DvSystem s) { return s == DvSystem::Pal; }

// A file of that layout with frames frames (ffmpeg's type 1 is its raw clip through the AVI Mux,
// and ffmpeg's AVI index is its own: OpenDML with idx1).
inline fs::path MakeFile(const Layout& l, int frames, const fs::path& dir)
{
    if (l.origin == Origin::Ffmpeg) {
        switch (l.container) {
        case DvContainer::Raw: return dvtest::RawDvClip(IsPal(l.system), frames);
        case DvContainer::Avi1: return dvtest::Type1AviClip(IsPal(l.system), frames);
        case DvContainer::Avi2: return dvtest::Type2AviClip(IsPal(l.system), frames);
        }
    }
    return dvtest::Write(dir, l.name, l.system, dvtest::Recording(l.system, frames),
                         dvtest::Options(l.container, l.index));
}

// The file model's frames and pack tables.
struct ModelFrames {
    std::vector<std::vector<BYTE>> frames;   // empty for a missing frame
    std::vector<DvPackTable> packs;
};
inline ModelFrames ReadModel(const fs::path& path)
{
    ModelFrames m;
    CVideoFile file;
    if (!file.Open(path.c_str(), false) || !file.BuildFrameIndex())
        return m;
    for (int64_t n = 0; n < file.GetFrameCount(); ++n) {
        std::vector<BYTE> frame(file.GetFrameSize());
        bool missing = false;
        if (!file.ReadFrame(n, frame.data(), &missing))
            frame.clear();
        file.FillPackTable();
        if (!frame.empty())
            file.GatherPacks(frame.data(), frame.size());
        m.packs.push_back(file.GetPackTable());
        m.frames.push_back(std::move(frame));
    }
    return m;
}

// A graph without a clock whose source pins each feed a capture renderer.
struct SourceGraph {
    scripted::Graph g;
    CComPtr<IBaseFilter> source;
    std::vector<scripted::CaptureRenderer*> renderers;   // by source output pin
    std::vector<CComPtr<IBaseFilter>> held;

    SourceGraph(IBaseFilter* pSource, const char* name)
    {
        source = pSource;
        g.Add(pSource, name);
    }
    // Connects the output pins of the source (all, or the first count) to renderers of their own.
    HRESULT ConnectAll(int count = 99)
    {
        for (int i = 0; i < count; ++i) {
            IPin* out = scripted::PinOf(source, PINDIR_OUTPUT, i);
            if (!out)
                break;
            HRESULT hr = S_OK;
            auto* r = new scripted::CaptureRenderer(&hr);
            held.emplace_back(r);
            renderers.push_back(r);
            g.Add(r, ("Renderer " + std::to_string(i)).c_str());
            hr = g.Connect(out, r->Input());
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    CComPtr<IMediaSeeking> Seeking()
    {
        CComPtr<IMediaSeeking> s;
        g.builder->QueryInterface(IID_PPV_ARGS(&s));
        return s;
    }
    HRESULT SeekTo(REFERENCE_TIME t)
    {
        return Seeking()->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }
    std::vector<scripted::Received> Samples(size_t pin) { return renderers.at(pin)->Samples(); }
};

inline bool SameBytes(const std::vector<BYTE>& a, const std::vector<BYTE>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// What a source that counts frames delivers from a file: as many frames as ffprobe counts, each
// the file's own, timed from 0 at the whole frame duration.
inline void ExpectEveryFrameAtTheRate(const std::vector<scripted::Received>& video, const fs::path& path,
                                      DvSystem system)
{
    const auto model = ReadModel(path);
    EXPECT_EQ(int64_t(video.size()), dvtest::FfprobeFrames(path));
    ASSERT_EQ(video.size(), model.frames.size());
    const int64_t d = IsPal(system) ? 400000 : 333667;
    for (size_t n = 0; n < video.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(SameBytes(video[n].data, model.frames[n]));
        EXPECT_EQ(video[n].start, int64_t(n) * d);
        EXPECT_EQ(video[n].stop, int64_t(n + 1) * d);
        EXPECT_EQ(video[n].mediaStart, int64_t(n));
        EXPECT_EQ(video[n].discontinuity, n == 0);
    }
}

} // namespace dvsrc

namespace dvsrc {

// ffmpeg's decode of the file's first audio stream (or the stream given) as interleaved 16-bit
// samples: ffmpeg -i IN -map 0:a:N -c:a pcm_s16le.
inline std::vector<int16_t> FfmpegDecode(const fs::path& path, int stream = 0)
{
    const fs::path out = fixtures::ScratchDir("decode") / "audio.raw";
    auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-map",
                                   "0:a:" + std::to_string(stream), "-c:a", "pcm_s16le", "-f", "s16le", out.string()});
    std::vector<int16_t> samples;
    if (r.exitCode != 0)
        return samples;
    const auto bytes = dvtest::FileBytes(out);
    samples.resize(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The samples of a WAV file's data chunk, and its format.
struct Wav {
    WORD channels = 0;
    DWORD rate = 0;
    WORD bits = 0;
    std::vector<int16_t> samples;
};
inline Wav ReadWav(const fs::path& path)
{
    Wav w;
    const auto b = dvtest::FileBytes(path);
    auto le32 = [&](size_t p) { return DWORD(b[p]) | DWORD(b[p + 1]) << 8 | DWORD(b[p + 2]) << 16 | DWORD(b[p + 3]) << 24; };
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(&b[8], "WAVE", 4) != 0)
        return w;
    for (size_t p = 12; p + 8 <= b.size();) {
        const DWORD size = le32(p + 4);
        if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 24 <= b.size()) {
            w.channels = WORD(b[p + 10] | b[p + 11] << 8);
            w.rate = le32(p + 12);
            w.bits = WORD(b[p + 22] | b[p + 23] << 8);
        } else if (std::memcmp(&b[p], "data", 4) == 0) {
            const size_t n = std::min<size_t>(size, b.size() - p - 8) / 2;
            w.samples.resize(n);
            std::memcpy(w.samples.data(), &b[p + 8], n * 2);
            break;
        }
        p += 8 + size + (size & 1);
    }
    return w;
}

// The DIF blocks of a frame other than its audio blocks (those the DV multiplexer rebuilds).
inline std::vector<BYTE> NonAudioBlocks(const std::vector<BYTE>& frame)
{
    std::vector<BYTE> kept;
    for (size_t block = 0; block * 80 < frame.size(); ++block)
        if ((frame[block * 80] & 0xF0) != 0x70)
            kept.insert(kept.end(), frame.begin() + long(block * 80), frame.begin() + long(block * 80 + 80));
    return kept;
}

} // namespace dvsrc
