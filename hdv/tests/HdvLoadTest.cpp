// Loading HDV files and the GOP index: why a file is refused, the packet layouts, the frame rates,
// the first and the last GOP, and locating frames by byte position.

#include "HdvTestSupport.h"

#include "core/testsupport/TsTestStreams.h"
#include "core/testsupport/UserMessageCheck.h"
#include "core/videofile/VideoFile.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace hdvtest;
using fixtures::HdvFormat;

namespace {

// The number of frames from a GOP start picture to the next one, both shown.
int32_t FramesShownFrom(const fixtures::HdvClip& clip, size_t gop)
{
    // The start picture of the next GOP is counted too, hence the + 1: starts at display index 0
    // and 15 give 16. For the last GOP there is no next start and the result is -1.
    std::vector<int> starts;
    for (const auto& p : clip.pictures)
        if (p.gopStart)
            starts.push_back(p.displayIndex);
    return gop + 1 < starts.size() ? starts[gop + 1] - starts[gop] + 1 : -1;
}

const fixtures::HdvPicture* GopStart(const fixtures::HdvClip& clip, size_t gop)
{
    for (const auto& p : clip.pictures)
        if (p.gopStart && gop-- == 0)
            return &p;
    // Reached when the clip has fewer GOPs than asked for. Otherwise the result points into the
    // clip and is valid only as long as the clip is.
    return nullptr;
}

struct Loaded {
    // Owns the demultiplexer. The plain pointer next to it is good only while a copy of this
    // reference exists, so keep the whole struct alive while using demux.
    CComPtr<IBaseFilter> ref;
    HdvDemultiplexor* demux = nullptr;
    int32_t reason = -1;
};

Loaded LoadFile(const fs::path& path, HdvFormat format = HdvFormat::Hdv1080i)
{
    Loaded l;
    // The casts give both arms of the conditional the common base type; the two classes are not
    // convertible to each other.
    l.demux = format == HdvFormat::Hdv720p ? static_cast<HdvDemultiplexor*>(new M2TDemultiplexor720())
                                           : static_cast<HdvDemultiplexor*>(new M2TDemultiplexor());
    // The reference is taken before Load, so the object is already owned while it opens the file.
    l.ref = l.demux;
    // Load returns S_OK for a refused file too. The refusal is told by the reason alone, so
    // callers have to check that.
    EXPECT_EQ(l.demux->Load(path.c_str(), &l.reason), S_OK);
    return l;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    // Binary mode keeps the bytes as they are on Windows, and trunc replaces whatever an earlier
    // run left under the name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace

TEST(HdvLoad, RefusedFilesGiveTheirReason)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadReasons");
    // 48128 bytes are 256 packets of 188, exactly one chunk and the least that loads. The cut copy
    // is the same clip one byte shorter, so only the length can explain its refusal.
    auto tiny = SyntheticPlan();
    tiny.frames = 4;
    tiny.syntheticPictureBytes = 2000;
    tiny.padTo = 48128;
    auto cut = tiny;
    cut.cutBytes = 1;
    auto earlyGopsOnly = SyntheticPlan();
    // The last 256 chunks take 256 * 48128 = 12320768 bytes, so the search from the end goes back
    // to about byte 679232, and the pictures lie before that.
    earlyGopsOnly.padTo = 13000000;   // more than 256 chunks of null packets after the last picture
    // Both files are longer than 48128 bytes, 60000 and 75200, so they get past the length check
    // and are refused for their contents.
    WriteFile(dir / "zeros.m2t", std::vector<uint8_t>(60000, 0));
    WriteFile(dir / "nulls.m2t", dvtest::TsStream({}, 188 * 400));
    struct Case {
        const char* what;
        fs::path path;
        int32_t reason;
    };
    const Case cases[] = {
        {"a file that is not there", dir / "missing.m2t", HdvCannotOpen},
        {"48,127 bytes", fixtures::WriteHdvClip(cut, dir / "cut.m2t")->path, HdvTooShort},
        {"48,128 bytes", fixtures::WriteHdvClip(tiny, dir / "tiny.m2t")->path, HdvLoaded},
        {"no sync bytes", dir / "zeros.m2t", HdvNoPacketSize},
        {"packets but no GOP start", dir / "nulls.m2t", HdvNoGopStart},
        {"no GOP start in the last 256 chunks", fixtures::WriteHdvClip(earlyGopsOnly, dir / "early.m2t")->path,
         HdvNoLastGop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reason == HdvLoaded || c.reason == HdvTooShort) {
            // Makes sure that the two clips really lie on either side of the limit; padding of
            // another size would leave the boundary untested.
            ASSERT_EQ(fs::file_size(c.path), c.reason == HdvLoaded ? 48128u : 48127u);
        }
        EXPECT_EQ(LoadFile(c.path).reason, c.reason);
        // The graphs' text of a refusal: the fixed words with the code, then what it means.
        if (c.reason != HdvLoaded) {
            const std::string text = HdvLoadFailureText("M2T", c.reason);
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the text begins with the fixed words.
            EXPECT_EQ(text.rfind("Could not load M2T file (reason " + std::to_string(c.reason) + ")\r\n\r\n", 0), 0u);
            EXPECT_EQ(testsupport::UserMessageFault(text), "");
        }
    }
}

TEST(HdvLoad, PacketLayoutsAllLoadAlike)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadLayouts");
    struct Case {
        const char* what;
        int packetSize;
        size_t junk;
        int32_t headerSkip;
        int64_t leadingOffset;
    };
    // The 192-byte layout has its sync byte after the 4-byte prefix, so it shows as a header skip,
    // whereas junk before the first packet shows as a leading offset.
    const Case cases[] = {
        {"188-byte packets", 188, 0, 0, 0},
        {"192-byte packets with the 4-byte prefix", 192, 0, 4, 0},
        {"the first sync byte at byte 100", 188, 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plan = SyntheticPlan();
        plan.packetSize = c.packetSize;
        plan.junkPrefix = c.junk;
        // Every round writes the same file name again. The Loaded of the round before has gone out
        // of scope by then and has released its demultiplexer.
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const Loaded l = LoadFile(clip->path);
        ASSERT_EQ(l.reason, HdvLoaded);
        EXPECT_EQ(l.demux->Layout().packetSize, c.packetSize);
        EXPECT_EQ(l.demux->Layout().headerSkip, c.headerSkip);
        EXPECT_EQ(l.demux->Layout().leadingOffset, c.leadingOffset);
        // A chunk is 256 packets of whatever size: 48128 bytes for 188-byte packets and 49152 for
        // 192-byte ones.
        EXPECT_EQ(l.demux->ChunkSize(), c.packetSize * 256);
        EXPECT_EQ(l.demux->ClipLength(), clip->streamBytes);
        EXPECT_EQ(l.demux->FirstGopPosition(), clip->pictures.front().position);
        EXPECT_EQ(l.demux->FirstGop().firstPts, plan.firstPts);
        EXPECT_EQ(l.demux->SequenceHeaderPts(), plan.firstPts);
        EXPECT_EQ(l.demux->FirstGop().frameCount, FramesShownFrom(*clip, 0));
    }
}

TEST(HdvLoad, FrameDurationsFollowTheFrameRateCode)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadRates");
    struct Case {
        const char* what;
        HdvFormat format;
        int rateNum, rateDen;
        int32_t code, duration;
    };
    // Durations are 90 kHz ticks per frame, 90000 / 25 = 3600 for example. Fractions are cut off:
    // 23.976 gives 3753.75 and is held as 3753, 59.94 gives 1501.5 and is held as 1501. Code 5 is
    // expected as 3003 in the 1080 format, the same as code 4, and as 3000 in 720p.
    const Case cases[] = {
        {"1080 at 25 (code 3)", HdvFormat::Hdv1080i, 25, 1, 3, 3600},
        {"1080 at 29.97 (code 4)", HdvFormat::Hdv1080i, 30000, 1001, 4, 3003},
        {"1080 at 30 (code 5)", HdvFormat::Hdv1080i, 30, 1, 5, 3003},
        {"720p at 23.976 (code 1)", HdvFormat::Hdv720p, 24000, 1001, 1, 3753},
        {"720p at 24 (code 2)", HdvFormat::Hdv720p, 24, 1, 2, 3750},
        {"720p at 25 (code 3)", HdvFormat::Hdv720p, 25, 1, 3, 3600},
        {"720p at 30 (code 5)", HdvFormat::Hdv720p, 30, 1, 5, 3000},
        {"720p at 50 (code 6)", HdvFormat::Hdv720p, 50, 1, 6, 1800},
        {"720p at 59.94 (code 7)", HdvFormat::Hdv720p, 60000, 1001, 7, 1501},
        {"720p at 60 (code 8)", HdvFormat::Hdv720p, 60, 1, 8, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plan = SyntheticPlan(c.format);
        plan.rateNum = c.rateNum;
        plan.rateDen = c.rateDen;
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const Loaded l = LoadFile(clip->path, c.format);
        ASSERT_EQ(l.reason, HdvLoaded);
        EXPECT_EQ(l.demux->FrameRateCode(), c.code);
        EXPECT_EQ(l.demux->FrameDuration(), c.duration);
        // The scan type follows the format and not the rate: 2 for every 720p case, 1 for every
        // 1080 case.
        EXPECT_EQ(l.demux->ScanType(), c.format == HdvFormat::Hdv720p ? 2 : 1);
    }
}

TEST(HdvLoad, ALastGopWithoutAFrameOfItsOwnIsMergedIntoTheOneBefore)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadLastGop");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(format == HdvFormat::Hdv720p ? "720p" : "1080");
        auto plan = SyntheticPlan(format);
        plan.gop = 15;
        // GOPs start at frames 0, 15 and 30, and frame 30 is the last one of the clip.
        plan.frames = 31;   // the GOP that starts at frame 30 holds only the two B pictures before it
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const Loaded l = LoadFile(clip->path, format);
        ASSERT_EQ(l.reason, HdvLoaded);
        const fixtures::HdvPicture* second = GopStart(*clip, 1);
        const fixtures::HdvPicture* third = GopStart(*clip, 2);
        ASSERT_TRUE(second && third);
        if (format == HdvFormat::Hdv1080i) {
            // The 1080 reader falls back to the GOP before, so its position and its time stamp
            // both have to move to that GOP's start picture.
            EXPECT_EQ(l.demux->LastGopPosition(), second->position);
            EXPECT_EQ(l.demux->LastGopPts(), second->pts);
        } else {
            // The 720p end scan keeps the last GOP start and counts it at least one frame.
            EXPECT_EQ(l.demux->LastGopPosition(), third->position);
            EXPECT_EQ(l.demux->LastGopFrameCount(), 1);
        }
        EXPECT_GE(l.demux->LastGopFrameCount(), 1);
        // Holds for both formats, since the span is measured to whichever GOP start was kept as
        // the last one.
        EXPECT_EQ(l.demux->PtsSpan(), l.demux->LastGopPts() - plan.firstPts);
    }
}

TEST(HdvLoad, PositionsAreLocatedInTheirGop)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadLocate");
    auto plan = SyntheticPlan();
    plan.frames = 46;
    const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
    ASSERT_TRUE(clip);
    Loaded l = LoadFile(clip->path);
    ASSERT_EQ(l.reason, HdvLoaded);
    // A plain reference into l, which has to stay in scope for the rest of the test.
    HdvDemultiplexor& d = *l.demux;
    const fixtures::HdvPicture* first = GopStart(*clip, 0);
    const fixtures::HdvPicture* second = GopStart(*clip, 1);
    TsGopLocation w;

    // Before the first GOP start: its first frame.
    ASSERT_TRUE(d.LocateFrame(0, &w));
    EXPECT_EQ(w.gopStart, first->position);
    // A position in front of the first GOP is not an error; it is answered with frame 0.
    EXPECT_EQ(w.frameIndex, 0);
    EXPECT_EQ(w.frameCount, FramesShownFrom(*clip, 0));

    // Inside the first GOP after its start packet: that GOP scanned, the frame interpolated.
    const int64_t inside = first->position + (second->position - first->position) / 2;
    ASSERT_TRUE(d.LocateFrame(inside, &w));
    EXPECT_EQ(w.gopStart, first->position);
    EXPECT_EQ(w.nextGop, second->position);
    // The position is first rounded down to its packet, then scaled to the frame count and cut
    // off. In a GOP of 188000 bytes with 16 frames, a packet 94000 bytes in gives 94000 * 16 /
    // 188000 = frame 8. Rounding from byte 0 works because this plan puts no junk in front of the
    // packets.
    const int64_t expected = (inside / 188 * 188 - first->position) * w.frameCount / (second->position - first->position);
    EXPECT_EQ(w.frameIndex, expected);
    // Each frame adds 3600 ticks, which is 25 frames per second at 90 kHz.
    EXPECT_EQ(w.framePts, plan.firstPts + expected * 3600);

    // Inside the second GOP.
    ASSERT_TRUE(d.LocateFrame(second->position + 188 * 3, &w));
    EXPECT_EQ(w.gopStart, second->position);
    // The GOP's first time stamp is that of its start picture. The two leading pictures, shown
    // before it although they come later in the stream, are only counted.
    EXPECT_EQ(w.gopFirstPts, second->pts);
    EXPECT_EQ(w.leadingCount, 2);

    // At the file size: the last GOP's last frame.
    ASSERT_TRUE(d.LocateFrame(d.ClipLength(), &w));
    EXPECT_EQ(w.gopStart, d.LastGopPosition());
    // The clip length is one past the last byte and is still accepted. The index is zero-based,
    // hence the count less one.
    EXPECT_EQ(w.frameIndex, d.LastGopFrameCount() - 1);
    EXPECT_EQ(w.nextGop, d.ClipLength());

    // The frame set is that of the GOP scanned last.
    ASSERT_TRUE(d.LocateFrame(second->position, &w));
    // The call before this one scanned the last GOP, so the second GOP is located again first.
    // Valid indices run from 0 to frameCount - 1, and either side of that range gives -1.
    EXPECT_EQ(d.GetGopFramePts(0), second->pts);
    EXPECT_EQ(d.GetGopFramePts(-1), -1);
    EXPECT_EQ(d.GetGopFramePts(w.frameCount), -1);
}

TEST(HdvLoad, FfmpegClipsLoadWithTheirStreamFacts)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* what;
        fixtures::HdvClipPlan plan;
        int32_t scanType;
    };
    const Case cases[] = {
        {"1080i", Plan1080(), 1},
        {"720p", Plan720(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixtures::HdvClip& clip = Clip(std::string("load-") + c.what, c.plan);
        const Loaded l = LoadFile(clip.path, c.plan.format);
        ASSERT_EQ(l.reason, HdvLoaded);
        HdvDemultiplexor& d = *l.demux;
        EXPECT_EQ(d.FrameRateCode(), clip.frameRateCode);
        EXPECT_EQ(d.FrameDuration(), clip.frameTicks);
        EXPECT_EQ(d.ScanType(), c.scanType);
        EXPECT_EQ(d.FirstGop().frameCount, FramesShownFrom(clip, 0));
        EXPECT_EQ(d.FirstGop().nextGop, GopStart(clip, 1)->position);
        // The sequence header through its extension.
        const auto& header = d.SequenceHeader();
        // A sequence header without quantiser matrices takes 12 bytes and its extension 10. The
        // extension's start code therefore begins at byte 12 and its code byte 0xB5 is at 15, as
        // 0xB3 is at 3.
        ASSERT_EQ(header.size(), 22u);
        EXPECT_EQ(header[3], 0xB3);
        EXPECT_EQ(header[15], 0xB5);
        // The pins' types.
        ASSERT_EQ(d.GetPinCount(), 3);
        CMediaType video;
        ASSERT_EQ(static_cast<TsDemuxOutputPin*>(d.GetPin(0))->GetMediaType(0, &video), S_OK);
        EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_MPEG2_VIDEO);
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(video.Format());
        // MPEG2VIDEOINFO ends in a one-element array that the header overruns, so the length is
        // the array's offset plus the 22 header bytes and not the size of the struct.
        EXPECT_EQ(video.FormatLength(), offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + header.size());
        EXPECT_EQ(info->hdr.bmiHeader.biWidth, c.plan.format == HdvFormat::Hdv720p ? 1280 : 1440);
        EXPECT_EQ(info->hdr.dwInterlaceFlags, c.scanType == 1 ? 0x85u : 0u);
        EXPECT_EQ(std::memcmp(info->dwSequenceHeader, header.data(), header.size()), 0);
    }
}

TEST(HdvLoad, ShortClipsAreTypedAsHdvByTheFileModel)
{
    const fs::path dir = fixtures::ScratchDir("HdvLoadTyping");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(format == HdvFormat::Hdv720p ? "720p" : "1080");
        auto plan = SyntheticPlan(format);
        plan.frames = 4;
        plan.syntheticPictureBytes = 2000;
        // One chunk exactly, the shortest file the demultiplexer accepts, so the typing has to
        // manage with as little data as can occur.
        plan.padTo = 48128;
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        ASSERT_EQ(fs::file_size(clip->path), 48128u);
        CVideoFile file;
        // The results start at -1, so a value that Open leaves unset cannot pass for the expected
        // status 0.
        int32_t status = -1, type = -1;
        uint32_t codec = 0;
        EXPECT_TRUE(file.Open(clip->path.c_str(), false, &status, &type, &codec));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(type, format == HdvFormat::Hdv720p ? VideoFileHdv720 : VideoFileHdv1080);
        // The same clip must also load in the demultiplexer of its format, so that the typing and
        // the loading agree at the smallest size.
        EXPECT_EQ(LoadFile(clip->path, format).reason, HdvLoaded);
    }
}
