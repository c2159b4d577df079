// Loading a program stream: the reasons a file does not load, the stream parameters, the camera
// texts and flag, and the GOP index (first and last GOP, scans, locations).

#include "PsTestSupport.h"

#include "core/testsupport/UserMessageCheck.h"
#include "mpegps/PsPack.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace fixtures;
using namespace pstest;

namespace {

constexpr int64_t kTicks = 3600;   // 25 frames a second

// GOPs of 15 frames; the first is closed, the others open (two B pictures of the GOP before follow
// their I picture).
PsSyntheticPlan Gops(int gops, int audioKind = 3, int size = 3000)
{
    PsSyntheticPlan s;
    s.audioKind = audioKind;
    for (int g = 0; g < gops; ++g) {
        const auto gop = IbbpGop(15, 90000 + g * 15 * kTicks, kTicks, g > 0, size);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    return s;
}

// Returns the reason code of one load. Load answers S_OK even when it refuses the file, so the
// code is the only sign of failure; starting it at -1 shows up a Load that never sets it.
int32_t LoadReason(const std::string& name, const PsBytes& bytes)
{
    const auto path = SaveStream("ps-load-" + name, name + ".MPG", bytes);
    PSDemultiplexor* demux = new PSDemultiplexor();
    // The smart pointer holds the reference that keeps the filter alive and releases it at the end
    // of the scope; the raw pointer is only for the calls that IBaseFilter does not have, and must
    // not be deleted.
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = -1;
    EXPECT_EQ(S_OK, demux->Load(path.c_str(), &reason));
    return reason;
}

TEST(PsLoad, Reasons)
{
    // Audio stays in this plan, so the refusal can only come from the missing sequence headers.
    PsSyntheticPlan noHeaders = Gops(3);
    for (PsPicturePlan& p : noHeaders.pictures)
        p.sequenceHeader = false;
    PsBytes sized = BuildSyntheticPs(Gops(3));
    ASSERT_GT(sized.size(), size_t(98304));
    // 98304 bytes are 48 packs of 2048. The two cuts pin the smallest size that loads: one byte
    // less is refused as too small, whatever the stream holds.
    PsBytes exact(sized.begin(), sized.begin() + 98304);
    PsBytes tooSmall(sized.begin(), sized.begin() + 98303);

    struct Case {
        const char* name;
        PsBytes bytes;
        int32_t reason;
    } cases[] = {
        {"ac3", BuildSyntheticPs(Gops(3, 3)), PsLoaded},
        {"lpcm", BuildSyntheticPs(Gops(3, 5)), PsLoaded},
        {"mpeg1", BuildSyntheticPs(Gops(3, 2)), PsLoaded},
        {"exactly one block", exact, PsLoaded},
        {"one byte short", tooSmall, PsLoadTooSmall},
        {"no audio", BuildSyntheticPs(Gops(3, 0)), PsLoadNoAudio},
        {"mpeg2 audio", BuildSyntheticPs(Gops(3, 6)), PsLoadNoAudio},
        {"no sequence header", BuildSyntheticPs(noHeaders), PsLoadNoVideo},
        {"zeros", PsBytes(200000, 0), PsLoadNoAudio},
    };
    // The zero-filled case has neither audio nor video and expects PsLoadNoAudio, which fixes the
    // order in which the two refusals are reported.
    for (const Case& c : cases) {
        EXPECT_EQ(c.reason, LoadReason(c.name, c.bytes)) << c.name;
        // The graphs' text of a refusal: the fixed words with the code, then what it means.
        if (c.reason != PsLoaded) {
            const std::string text = PsLoadFailureText(c.reason);
            // rfind with position 0 can match only at the start, so this is a prefix test; the
            // explanation after the blank line is left free.
            EXPECT_EQ(text.rfind("Could not load PS file (reason " + std::to_string(c.reason) + ")\r\n\r\n", 0), 0u);
            EXPECT_EQ(testsupport::UserMessageFault(text), "") << c.name;
        }
    }

    PSDemultiplexor* demux = new PSDemultiplexor();
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = -1;
    EXPECT_EQ(S_OK, demux->Load("/nonexistent/clip.MOD", &reason));
    EXPECT_EQ(PsLoadCannotOpen, reason);
    // A failed load still leaves the filter with its three pins.
    EXPECT_EQ(3, demux->GetPinCount());
}

TEST(PsLoad, NoIPictureInTheLast24MegabytesIsRefused)
{
    PsSyntheticPlan s = Gops(1);
    for (int i = 0; i < 260; ++i) {
        PsPicturePlan p;
        p.type = 2;
        // Continues at frame 15, right after the opening GOP: the first one gets 90000 + 15 * 3600
        // = 144000.
        p.pts = 90000 + (15 + i) * kTicks;
        p.dts = p.pts;
        p.size = 100000;
        s.pictures.push_back(p);
    }
    s.audioEvery = 40;
    EXPECT_EQ(PsLoadNoLastGop, LoadReason("no-last-i", BuildSyntheticPs(s)));
}

TEST(PsLoad, StreamParameters)
{
    struct Case {
        const char* name;
        // These columns go into the plan; zero for the display size stands for the rows that set
        // no display window.
        int width, height, aspect, rate, displayWidth, displayHeight;
        // Expected results. x:y is the shape of a pixel: 4:3 at 720x480 gives 4/3 * 480/720 = 8/9,
        // and 16:9 gives 32/27. The 704 row expects the same 32/27 as 720, so the ratio is not
        // worked out from the coded width there. Ticks are 90000 divided by the frame rate and cut
        // down: 60000/1001 gives 1501.5, stored as 1501.
        int32_t x, y, code, ticks, rateNumerator, rateDenominator;
    } cases[] = {
        {"ntsc 4:3", 720, 480, 2, 4, 0, 0, 8, 9, 2, 3003, 30000, 1001},
        {"ntsc promoted", 720, 480, 2, 4, 540, 480, 32, 27, 3, 3003, 30000, 1001},
        {"pal promoted", 720, 576, 2, 3, 540, 576, 64, 45, 3, 3600, 25, 1},
        {"704 promoted", 704, 480, 2, 4, 540, 480, 32, 27, 3, 3003, 30000, 1001},
        {"pal 16:9", 720, 576, 3, 3, 0, 0, 64, 45, 3, 3600, 25, 1},
        {"other display window", 720, 576, 2, 3, 600, 576, 16, 15, 2, 3600, 25, 1},
        {"square", 1440, 1080, 1, 1, 0, 0, 1, 1, 1, 3753, 24000, 1001},
        {"2.21", 720, 480, 4, 7, 0, 0, 221, 150, 4, 1501, 60000, 1001},
        {"24", 720, 480, 1, 2, 0, 0, 1, 1, 1, 3750, 24, 1},
        {"30", 720, 480, 1, 5, 0, 0, 1, 1, 1, 3000, 30, 1},
        {"50", 720, 480, 1, 6, 0, 0, 1, 1, 1, 1800, 50, 1},
        {"60", 720, 480, 1, 8, 0, 0, 1, 1, 1, 1500, 60, 1},
    };
    for (const Case& c : cases) {
        PsSyntheticPlan s = Gops(3);
        s.width = c.width;
        s.height = c.height;
        s.aspectCode = c.aspect;
        s.frameRateCode = c.rate;
        s.displayWidth = c.displayWidth;
        s.displayHeight = c.displayHeight;
        const auto path = SaveStream("ps-params", "clip.MPG", BuildSyntheticPs(s));
        PSDemultiplexor* demux = new PSDemultiplexor();
        CComPtr<IBaseFilter> ref(demux);
        int32_t reason = -1;
        demux->Load(path.c_str(), &reason);
        // A failed ASSERT leaves the whole test, so the remaining rows are not run; the getters
        // below mean nothing without a loaded stream.
        ASSERT_EQ(PsLoaded, reason) << c.name;
        int32_t w, h, x, y, num, den, progressive;
        demux->GetStreamInfo(&w, &h, &x, &y, &num, &den, &progressive);
        EXPECT_EQ(c.width, w) << c.name;
        EXPECT_EQ(c.height, h) << c.name;
        EXPECT_EQ(c.x, x) << c.name;
        EXPECT_EQ(c.y, y) << c.name;
        EXPECT_EQ(c.rateNumerator, num) << c.name;
        EXPECT_EQ(c.rateDenominator, den) << c.name;
        EXPECT_EQ(1, progressive) << c.name;
        EXPECT_EQ(c.ticks, demux->FrameTicks()) << c.name;
        const PsVideoParams& v = demux->VideoParams();
        // The code after promotion, not the one in the file: a 4:3 stream (code 2) with a 540-wide
        // display window is reported as 16:9 (code 3), while a 600-wide window leaves it at 2.
        EXPECT_EQ(c.code, v.aspectCode) << c.name;
        EXPECT_EQ(4, v.profile) << c.name;
        EXPECT_EQ(8, v.level) << c.name;
        // Guards the read of header[7] below.
        ASSERT_GE(v.header.size(), size_t(12)) << c.name;
        // The copied header starts with its four-byte start code, then three bytes of width and
        // height, so the high half of byte 7 is the aspect code. It has to be patched along with
        // the parsed value, or the two would disagree.
        EXPECT_EQ(c.code, v.header[7] >> 4) << c.name;
        // Picks the promoted rows only; the stream that was 16:9 from the start has aspect 3 and
        // is left out.
        if (c.code == 3 && c.aspect == 2) {
            // The display window in the copied header becomes the picture.
            EXPECT_EQ(c.width, v.displayWidth) << c.name;
            EXPECT_EQ(c.height, v.displayHeight) << c.name;
        }
    }
}

TEST(PsLoad, AudioParameters)
{
    struct Case {
        int kind;
        // For LPCM the bit rate follows from the rest: 48000 * 2 * 16 = 1,536,000 bits, or 1536
        // kbit/s. The compressed kinds have no sample size and expect 0 bits.
        int32_t rate, kbits, channels, bits;
    } cases[] = {{3, 48000, 192, 2, 0}, {5, 48000, 1536, 2, 16}, {2, 48000, 192, 2, 0}};
    for (const Case& c : cases) {
        const auto path = SaveStream("ps-audio", "clip.MPG", BuildSyntheticPs(Gops(3, c.kind)));
        PSDemultiplexor* demux = new PSDemultiplexor();
        CComPtr<IBaseFilter> ref(demux);
        int32_t reason = -1;
        demux->Load(path.c_str(), &reason);
        ASSERT_EQ(PsLoaded, reason) << c.kind;
        const PsAudioParams& a = demux->AudioParams();
        EXPECT_EQ(c.kind, a.kind);
        EXPECT_EQ(c.rate, a.sampleRate) << c.kind;
        EXPECT_EQ(c.kbits, a.bitRate) << c.kind;
        EXPECT_EQ(c.channels, a.channels) << c.kind;
        EXPECT_EQ(c.bits, a.bitsPerSample) << c.kind;
    }
}

TEST(PsLoad, CameraTextsAndRecordFlag)
{
    struct Case {
        const char* name;
        // Packs to insert, keyed by the zero-based number of the picture they go in front of: key
        // 2 is before the third picture, key 4 before the fifth.
        std::map<int, PsBytes> packs;
        // The rows fix the rules for the texts: an overlong second text is dropped alone, an
        // overlong first one takes the second with it, a name pack further on does not replace the
        // first text, and a private stream 2 name ends at its first space.
        const char* first;
        const char* second;
        bool records;
    } cases[] = {
        {"mvi, second too long",
         {{0, BuildMviNamePack("CAMERA0123", std::string(40, 'x'), 0)}, {1, BuildPrivateStream2NamePack("OTHER", 0)}},
         "CAMERA0123", "", false},
        {"mvi both", {{0, BuildMviNamePack("GZ-MG330", "JVC", 0)}}, "GZ-MG330", "JVC", false},
        {"mvi first too long", {{0, BuildMviNamePack(std::string(33, 'y'), "JVC", 0)}}, "", "", false},
        {"private stream 2", {{0, BuildPrivateStream2NamePack("DCR SR45 x", 0)}}, "DCR", "", false},
        {"record before the third picture", {{2, BuildAriPack(BuildAriRecord({}), -1, 0)}}, "", "", true},
        {"record after the third picture", {{4, BuildAriPack(BuildAriRecord({}), -1, 0)}}, "", "", false},
    };
    for (const Case& c : cases) {
        PsSyntheticPlan s = Gops(3);
        s.packsBefore = c.packs;
        const auto path = SaveStream("ps-texts", "clip.MOD", BuildSyntheticPs(s));
        PSDemultiplexor* demux = new PSDemultiplexor();
        CComPtr<IBaseFilter> ref(demux);
        int32_t reason = -1;
        demux->Load(path.c_str(), &reason);
        ASSERT_EQ(PsLoaded, reason) << c.name;
        EXPECT_EQ(c.first, demux->GetFirstCameraText()) << c.name;
        EXPECT_EQ(c.second, demux->GetSecondCameraText()) << c.name;
        EXPECT_EQ(c.records, demux->HasCameraRecords()) << c.name;
    }
}

// Member order matters: demux is created first because ref is initialised from it, and ref then
// owns the object for the life of the test.
struct Loaded {
    PSDemultiplexor* demux = new PSDemultiplexor();
    CComPtr<IBaseFilter> ref{demux};
    PsSyntheticLayout layout;
    PsBytes bytes;
    int64_t size = 0;

    explicit Loaded(const PsSyntheticPlan& plan, const std::string& test = "ps-gop")
    {
        bytes = BuildSyntheticPs(plan, &layout);
        size = int64_t(bytes.size());
        const auto path = SaveStream(test, "clip.MPG", bytes);
        int32_t reason = -1;
        demux->Load(path.c_str(), &reason);
        // ASSERT cannot be used in a constructor, so a refused load is recorded as a failure but
        // the test goes on with the unloaded filter.
        EXPECT_EQ(PsLoaded, reason);
    }
};

TEST(PsGopIndex, OpenGopsOfFifteenFrames)
{
    Loaded l(Gops(4));
    PSDemultiplexor& d = *l.demux;
    EXPECT_EQ(l.layout.sequencePacks[0], d.FirstVideoPosition());
    EXPECT_EQ(90000, d.FirstVideoPts());
    EXPECT_EQ(15, d.FirstGop().frameCount);
    EXPECT_EQ(90000, d.FirstGop().iPts);
    EXPECT_EQ(l.layout.sequencePacks[1], d.FirstGop().nextPosition);

    // The second GOP: its two leading B pictures belong to the first.
    PsGopInfo gop;
    EXPECT_EQ(15, d.ScanGop(l.layout.sequencePacks[1], &gop));
    EXPECT_EQ(2, gop.leadingCount);
    EXPECT_EQ(90000 + 15 * kTicks, gop.iPts);
    EXPECT_EQ(l.layout.sequencePacks[2], gop.nextPosition);
    EXPECT_EQ(90000 + 30 * kTicks, gop.nextIPts);
    const std::vector<int64_t>& list = d.PresentationList();
    ASSERT_EQ(size_t(16), list.size());
    for (size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(90000 + int64_t(15 + i) * kTicks, list[i]) << i;
    EXPECT_EQ(gop.nextIPts, list.back());
}

TEST(PsGopIndex, TheLastGopCountsItsPicturesLessTheTrailingRun)
{
    // The last GOP in stream order: I b b P b b P b b, up to the end of the file.
    PsSyntheticPlan s = Gops(3);
    const int64_t last = 90000 + 45 * kTicks;
    auto gop = IbbpGop(9, last, kTicks, true);
    s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    Loaded l(s);
    EXPECT_EQ(6, l.demux->LastGopFrameCount());
    EXPECT_EQ(last, l.demux->LastGopIPts());
    EXPECT_EQ(l.layout.picturePacks[43], l.demux->LastGopIPosition());   // 13 + 15 + 15 pictures before
    EXPECT_EQ(last + 6 * kTicks, l.demux->LastGopLargestPts());
}

TEST(PsGopIndex, Locations)
{
    Loaded l(Gops(4));
    PSDemultiplexor& d = *l.demux;
    PsGopInfo gop;

    ASSERT_TRUE(d.LocateGop(d.FirstVideoPosition() + 100, &gop));
    EXPECT_EQ(d.FirstVideoPosition(), gop.startPosition);
    EXPECT_EQ(0, gop.frameIndex);
    EXPECT_EQ(90000, gop.pictureTime);
    EXPECT_EQ(15, gop.frameCount);

    // A position at the very end of the file is accepted and gives the last frame of the last GOP,
    // with the file size standing in for the next GOP's position.
    ASSERT_TRUE(d.LocateGop(l.size, &gop));
    EXPECT_EQ(d.LastGopIPosition(), gop.startPosition);
    EXPECT_EQ(d.LastGopFrameCount() - 1, gop.frameIndex);
    EXPECT_EQ(d.LastGopLargestPts(), gop.pictureTime);
    EXPECT_EQ(l.size, gop.nextPosition);

    // Inside the second GOP: the frame by the share of the way to the next GOP.
    const int64_t from = l.layout.sequencePacks[1], to = l.layout.sequencePacks[2];
    const int64_t x = from + (to - from) / 2;
    ASSERT_TRUE(d.LocateGop(x + 1000, &gop));
    EXPECT_EQ(from, gop.startPosition);
    // Positions are cut down to the start of their 2048-byte pack before the frame is worked out;
    // the added 1000 makes sure the position given is not already on such a boundary.
    const int64_t rounded = (x + 1000) / 2048 * 2048;
    EXPECT_EQ(int32_t((rounded - gop.iPosition) * 15 / (to - gop.iPosition)), gop.frameIndex);
    EXPECT_EQ(90000 + (15 + gop.frameIndex) * kTicks, gop.pictureTime);
    // The last pack of the GOP must give the last frame, 14. The integer division does so only if
    // the distance to the next GOP is at least 15 * 2048 = 30720 bytes, so much smaller pictures
    // would break this check.
    ASSERT_TRUE(d.LocateGop(to - 2048, &gop));
    EXPECT_EQ(from, gop.startPosition);
    EXPECT_EQ(14, gop.frameIndex);
    // The list left by the last location has indexes 0 to 15, so 16 is the first one past its end.
    EXPECT_EQ(-1, d.GetGopPictureTime(16));
    EXPECT_EQ(-1, d.GetGopPictureTime(-1));
}

TEST(PsGopIndex, AStartCodeSplitOverTwoPacketsIsFound)
{
    // From the first byte of the start code to the fifth (the picture type is in the sixth), at the
    // end of the packet before the picture's own; pictures 5 and 9 have a temporal reference whose
    // first byte is not zero, as a recording's usually has.
    for (int split = 1; split <= 5; ++split) {
        SCOPED_TRACE(split);
        PsSyntheticPlan s = Gops(3, 3, 5000);
        for (int picture : {1, 5, 9})
            s.pictures[size_t(picture)].splitStartCode = split;
        Loaded l(s);
        // A start code missed at a packet boundary would lose its picture and lower this count.
        EXPECT_EQ(15, l.demux->FirstGop().frameCount);
        for (int picture : {1, 5, 9}) {
            // The start code begins in the pack before the one its picture's time stamp is in.
            const int64_t at = l.layout.picturePacks[size_t(picture)];
            int32_t type = 0;
            // Only one pack is handed over, while the byte with the type is in the following
            // packet, so the answer needs data from beyond the buffer; the position passed along
            // tells where in the file the buffer lies.
            ASSERT_TRUE(l.demux->FindPictureType(l.bytes.data() + at, kPsPackSize, at, &type)) << picture;
            EXPECT_EQ(s.pictures[size_t(picture)].type, type) << picture;
        }
    }
}

TEST(PsGopIndex, UntimedPicturesAreOrderedByTheirAnchors)
{
    PsSyntheticPlan s = Gops(4);
    // Time stamps only on the I pictures' packets.
    for (PsPicturePlan& p : s.pictures) {
        // -1 means the packet carries no time stamp.
        if (p.type != 1)
            p.pts = p.dts = -1;
    }
    Loaded l(s, "ps-untimed");
    PSDemultiplexor& d = *l.demux;
    EXPECT_TRUE(d.UntimedPictures());
    EXPECT_EQ(l.layout.sequencePacks[0], d.FirstVideoPosition());
    PsGopInfo gop;
    EXPECT_EQ(15, d.ScanGop(l.layout.sequencePacks[1], &gop));
    EXPECT_EQ(2, gop.leadingCount);
    // The I picture keeps its PTS; P pictures are two after the anchor, B pictures one before.
    const std::vector<int64_t>& list = d.PresentationList();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(gop.iPts, list.front());
    // The times of P and B pictures are derived here, so only their order is checked and not the
    // even spacing that timed pictures have.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
}

} // namespace
