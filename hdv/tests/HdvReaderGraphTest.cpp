// The HDV reader thread and the filter around it, on stand-in pictures: recording breaks joined,
// a start inside a GOP, a stop position (1080 and 720p), a read that fails, sound without pictures,
// the decoders that want preroll marks or a time offset, and the pins.

#include "HdvTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;
using namespace hdvtest;
using fixtures::HdvFormat;

namespace {

// These two ids are handed to DemuxGraph as the decoder in the table of decoder cases below, which
// shows what each one changes in the reader's samples.
constexpr CLSID kQsvMpeg2Decoder{0xDD0B47B2, 0xBE12, 0x11E1, {0x94, 0x04, 0x57, 0xDE, 0x61, 0x88, 0x70, 0x9B}};
constexpr CLSID kDtvDvdDecoder{0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};

const char* Name(HdvFormat f) { return f == HdvFormat::Hdv720p ? "720p" : "1080"; }

// The pointers lead into clip.pictures and keep its order, so entry n is the start of GOP n. They
// stay valid only while the clip lives and its picture list is unchanged.
std::vector<const fixtures::HdvPicture*> GopStarts(const fixtures::HdvClip& clip)
{
    std::vector<const fixtures::HdvPicture*> starts;
    for (const auto& p : clip.pictures)
        if (p.gopStart)
            starts.push_back(&p);
    return starts;
}

} // namespace

// Each case shifts the time stamps from picture 7 on and expects the reader to undo the shift, so
// that pictures, sound and camera data all run on evenly. The correction is the negated jump:
// 900000 ticks of 90 kHz back, ten seconds, gives +900000.
TEST(HdvReaderGraph, RecordingBreaksAreJoinedThreeFramesOn)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderBreaks");
    struct Case {
        const char* what;
        int64_t jump;
        int64_t correction;
    };
    const Case cases[] = {
        {"ten seconds back", -900000, 900000},
        {"one tick more than three frames", 1, -1},
        {"none", 0, 0},
    };
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(Name(format)) + ", " + c.what);
            auto plan = SyntheticPlan(format);
            // High enough for the jump back: 3000000 - 900000 leaves 2100000, so no time stamp
            // falls below zero.
            plan.firstPts = 3000000;
            plan.jumps = {{7, c.jump}};   // a P picture
            const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
            ASSERT_TRUE(clip);
            DemuxGraph g(format);
            ASSERT_EQ(g.Load(clip->path), HdvLoaded);
            g.Run();
            EXPECT_EQ(g.demux->GetTimestampCorrection(), c.correction);
            // Every picture comes at its time as if nothing had jumped.
            std::vector<int64_t> times;
            // Samples arrive in decoding order, which differs from display order where there are B
            // pictures, hence the sort below. Samples without a time are left out, and the size
            // check then demands exactly one timed sample for each picture.
            for (const Captured& s : g.sinks[0]->Samples())
                if (s.timed)
                    times.push_back(PtsOfTime(*g.demux, s.start));
            std::sort(times.begin(), times.end());
            ASSERT_EQ(times.size(), size_t(plan.frames));
            for (size_t i = 0; i < times.size(); ++i)
                EXPECT_EQ(times[i], plan.firstPts + int64_t(i) * clip->frameTicks) << i;
            // So does the sound, one frame after another.
            const auto audio = g.sinks[1]->Samples();
            // Sample times count 100 ns, so 240000 is 24 ms: one MPEG audio frame of 1152 samples
            // at 48 kHz.
            for (size_t i = 1; i < audio.size(); ++i)
                EXPECT_EQ(audio[i].start - audio[i - 1].start, 240000) << i;
            // And the camera data of the frames shown.
            std::vector<int64_t> meta;
            // A negative time marks a record that is not shown at a frame, so it has no place in
            // the comparison.
            for (const MetaRecord& m : MetaRecords(g.sinks[2]->Samples()))
                if (m.time >= 0)
                    meta.push_back(PtsOfTime(*g.demux, m.time));
            std::sort(meta.begin(), meta.end());
            // There may be more records than frames, so only the first plan.frames of the sorted
            // times are compared.
            ASSERT_GE(meta.size(), size_t(plan.frames));
            for (int i = 0; i < plan.frames; ++i)
                EXPECT_EQ(meta[size_t(i)], plan.firstPts + int64_t(i) * clip->frameTicks) << i;
        }
    }
}

// The start is given as a file position and a frame within the GOP. The reader must go back to the
// GOP's first picture so that decoding can begin there, and give the chosen frame time zero, which
// leaves the pictures before it with negative times.
TEST(HdvReaderGraph, AStartInsideAGopBeginsWithItsFirstPictureBeforeTimeZero)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderStart");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(Name(format));
        const auto plan = SyntheticPlan(format);
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const auto starts = GopStarts(*clip);
        // The third start is asked for so that the second GOP is a complete one in the middle of
        // the clip.
        ASSERT_GE(starts.size(), 3u);
        DemuxGraph g(format);
        ASSERT_EQ(g.Load(clip->path), HdvLoaded);
        // Twenty transport packets of 188 bytes past the GOP start: the position has to be pulled
        // back to the start itself, as the next check shows.
        ASSERT_EQ(g.demux->SetStartPosition(starts[1]->position + 188 * 20, 4), S_OK);
        EXPECT_EQ(g.demux->StartPosition(), starts[1]->position);
        EXPECT_EQ(g.demux->FrameIndex(), 4);
        g.Run();
        const auto video = g.sinks[0]->Samples();
        ASSERT_FALSE(video.empty());
        EXPECT_TRUE(video.front().discontinuity);
        EXPECT_EQ(PtsOfTime(*g.demux, video.front().start), starts[1]->pts);
        // One 90 kHz tick is 1000/9 units of 100 ns. With 3600 ticks a frame, for example, frame 4
        // at time zero puts the first picture at -4 * 3600 * 1000 / 9 = -1600000, or -160 ms.
        EXPECT_EQ(video.front().start, -4 * clip->frameTicks * 1000 / 9);
        // The sound starts at the chosen frame, its first sample marked.
        const auto audio = g.sinks[1]->Samples();
        ASSERT_FALSE(audio.empty());
        EXPECT_TRUE(audio.front().discontinuity);
        // Unlike the pictures, sound needs no run-up: frames before time zero are dropped, and the
        // first one kept starts less than one audio frame (240000) after it.
        EXPECT_GE(audio.front().start, 0);
        EXPECT_LT(audio.front().start, 240000);
        EXPECT_EQ(g.sinks[1]->Segments(), 2);   // one straight from the reader, one with the first sample
    }
}

TEST(HdvReaderGraph, AStopPositionEndsPicturesAndSoundAtTheMarkedFrame)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderStop");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(Name(format));
        const auto plan = SyntheticPlan(format);
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const auto starts = GopStarts(*clip);
        DemuxGraph g(format);
        ASSERT_EQ(g.Load(clip->path), HdvLoaded);
        // A position of -1 clears the mark, which leaves the stop at the end of the clip.
        EXPECT_EQ(g.demux->SetStopPosition(-1, 0), S_OK);
        EXPECT_EQ(g.demux->StopPosition(), g.demux->ClipLength());
        ASSERT_EQ(g.demux->SetStopPosition(starts[1]->position + 188, 3), S_OK);
        // The marked frame 3 is still played in full, so the stop time is the start of the frame
        // after it, four frames past the GOP start.
        const int64_t stopPts = starts[1]->pts + 3 * clip->frameTicks + clip->frameTicks;
        EXPECT_EQ(g.demux->StopPts(), stopPts);
        // The position passed in was one packet past the GOP start; the reader has brought it back
        // to the start.
        EXPECT_EQ(g.demux->AudioStopPosition(), starts[1]->position);
        g.Run();
        EXPECT_EQ(g.sinks[0]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[2]->EndsOfStream(), 1);
        // No picture from the GOP after the stop GOP's scan end on.
        int64_t lastPicture = 0;
        for (const Captured& s : g.sinks[0]->Samples())
            if (s.timed)
                lastPicture = std::max(lastPicture, PtsOfTime(*g.demux, s.start));
        // The bound for pictures is looser than the one for sound: it lets through pictures up to
        // three frames past the next GOP's start time.
        EXPECT_LT(lastPicture, starts[2]->pts + 3 * clip->frameTicks);
        // No sound that starts at or after the frame after the marked one.
        const auto audio = g.sinks[1]->Samples();
        ASSERT_FALSE(audio.empty());
        EXPECT_LT(PtsOfTime(*g.demux, audio.back().start), stopPts);
        // 2160 ticks are the 24 ms of one audio frame. Together with the check above, the last
        // frame must start within that span before the stop time, so the sound neither overruns
        // nor breaks off early.
        EXPECT_GE(PtsOfTime(*g.demux, audio.back().start), stopPts - 2160);
    }
}

TEST(HdvReaderGraph, AReadThatFindsTheFileShorterEndsEveryStreamWithAnError)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderShort");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(Name(format));
        auto plan = SyntheticPlan(format);
        plan.frames = 91;
        const auto clip = fixtures::WriteHdvClip(plan, dir / (std::string(Name(format)) + ".m2t"));
        ASSERT_TRUE(clip);
        DemuxGraph g(format);
        // Loading has to see the whole file, so that the failure comes while running. The cut
        // below is rounded down to a multiple of 48128 bytes, 256 packets of 188, so what is left
        // ends on a packet boundary and only the missing data can cause the error.
        ASSERT_EQ(g.Load(clip->path), HdvLoaded);
        // The file loses its second half after loading.
        fs::resize_file(clip->path, uint64_t(clip->streamBytes / 2 / 48128 * 48128));
        const auto codes = g.Run();
        // Even after a failed read each stream has to be ended, and once only: a renderer that
        // never gets its end of stream keeps the graph from completing.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(g.sinks[i]->EndsOfStream(), 1) << i;
        EXPECT_NE(std::find(codes.begin(), codes.end(), EC_ERRORABORT), codes.end());
        ASSERT_EQ(g.errors.size(), 1u);
        EXPECT_EQ(HRESULT(g.errors.front()), HRESULT_FROM_WIN32(ERROR_HANDLE_EOF));
    }
}

TEST(HdvReaderGraph, SoundAloneStartsWithoutWaitingForPictures)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderSound");
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        SCOPED_TRACE(Name(format));
        const auto plan = SyntheticPlan(format);
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        // Only the sound is connected. A reader that held sound back until the first picture had
        // gone out would deliver nothing here.
        DemuxGraph g(format, false, true, false);
        ASSERT_EQ(g.Load(clip->path), HdvLoaded);
        g.Run(20000);
        EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
        // Every sound frame after the first GOP start (where reading starts) from the first frame's time on.
        size_t expected = 0;
        // Each comparison adds 0 or 1, so this counts the sound frames that meet both conditions:
        // a time not before the first picture's and a place in the file after it.
        for (size_t i = 0; i < clip->audioPts.size(); ++i)
            expected += clip->audioPts[i] >= plan.firstPts && clip->audioPositions[i] > clip->pictures.front().position;
        EXPECT_EQ(g.sinks[1]->Samples().size(), expected);
    }
}

TEST(HdvReaderGraph, DecodersDownstreamDecidePrerollMarksAndTheTimeOffset)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderDecoders");
    struct Case {
        const char* what;
        HdvFormat format;
        const CLSID* decoder;
        bool preroll;
        REFERENCE_TIME offset;
        bool syncPoints;
    };
    // An offset of 10000000 is one second. The QuickSync id changes something only for 720p, the
    // DTV-DVD id asks for preroll marks in both formats, and the sync point column follows the
    // format alone.
    const Case cases[] = {
        {"1080, any decoder", HdvFormat::Hdv1080i, &GUID_NULL, false, 0, true},
        {"1080, DTV-DVD", HdvFormat::Hdv1080i, &kDtvDvdDecoder, true, 0, true},
        {"1080, QuickSync", HdvFormat::Hdv1080i, &kQsvMpeg2Decoder, false, 0, true},
        {"720p, any decoder", HdvFormat::Hdv720p, &GUID_NULL, false, 0, false},
        {"720p, DTV-DVD", HdvFormat::Hdv720p, &kDtvDvdDecoder, true, 0, false},
        {"720p, QuickSync", HdvFormat::Hdv720p, &kQsvMpeg2Decoder, true, 10000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = SyntheticPlan(c.format);
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        DemuxGraph g(c.format, true, true, true, *c.decoder);
        ASSERT_EQ(g.Load(clip->path), HdvLoaded);
        // Starting at frame 2 puts two pictures before time zero; without them there would be
        // nothing to mark as preroll.
        g.demux->SetStartPosition(0, 2);
        g.Run();
        const auto video = g.sinks[0]->Samples();
        ASSERT_FALSE(video.empty());
        const Captured& first = video.front();
        // The offset is added after the start has been worked out. With 3000 ticks a frame, the
        // 720p QuickSync case gives -666666 + 10000000 = 9333334: a positive time, though the
        // picture still counts as preroll.
        EXPECT_EQ(first.start, -2 * clip->frameTicks * 1000 / 9 + c.offset);
        EXPECT_EQ(first.preroll, c.preroll);
        for (const Captured& s : video)
            EXPECT_FALSE(s.syncPoint);
        const auto audio = g.sinks[1]->Samples();
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(audio.front().syncPoint, c.syncPoints);
        // The sound is moved by the same offset as the pictures, or the two would drift apart by a
        // second.
        EXPECT_GE(audio.front().start, c.offset);
    }
}

TEST(HdvReaderGraph, PinsComeWithTheFirstLoadAndStay)
{
    const fs::path dir = fixtures::ScratchDir("HdvReaderPins");
    const auto clip = fixtures::WriteHdvClip(SyntheticPlan(), dir / "clip.m2t");
    ASSERT_TRUE(clip);
    // The smart pointer on the next line owns the filter; this raw pointer is for the methods
    // outside IBaseFilter and is good only as long as that reference is held.
    auto* demux = new M2TDemultiplexor();
    CComPtr<IBaseFilter> ref(demux);
    EXPECT_EQ(demux->GetPinCount(), 0);
    // Without a loaded clip there is nothing to set a stop in, so the call is refused.
    EXPECT_EQ(demux->SetStopPosition(0, 0), E_UNEXPECTED);
    int32_t reason = -1;
    ASSERT_EQ(demux->Load(clip->path.c_str(), &reason), S_OK);
    ASSERT_EQ(reason, HdvLoaded);
    ASSERT_EQ(demux->GetPinCount(), 3);
    CBasePin* pins[3] = {demux->GetPin(0), demux->GetPin(1), demux->GetPin(2)};
    const char* names[3] = {"Video", "Audio", "Meta"};
    for (int i = 0; i < 3; ++i) {
        PIN_INFO info{};
        pins[i]->QueryPinInfo(&info);
        EXPECT_STREQ(info.achName, names[i]);
        // QueryPinInfo hands out a counted reference to the filter, which would never be destroyed
        // if this were not released.
        if (info.pFilter)
            info.pFilter->Release();
    }
    EXPECT_EQ(demux->GetPin(3), nullptr);
    // A second load must keep the same pin objects, because a graph may already be connected to
    // them.
    demux->Load(clip->path.c_str(), &reason);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(demux->GetPin(i), pins[i]);
    CLSID clsid{};
    demux->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_M2TDemultiplexor);

    // Seeking through the first pin that asks; the others decline.
    CComQIPtr<IMediaSeeking> video(static_cast<IPin*>(pins[0])), audio(static_cast<IPin*>(pins[1]));
    LONGLONG duration = 0;
    ASSERT_EQ(video->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, demux->ClipLength());
    // The audio pin does hand out the interface, but the video pin was asked first and has the
    // seeking, so calls here are declined.
    EXPECT_EQ(audio->GetDuration(&duration), E_NOTIMPL);
    // The stop is incremental, that is, counted from the new current position: 1000 + 500 = 1500.
    LONGLONG current = 1000, stop = 500;
    ASSERT_EQ(video->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_IncrementalPositioning),
              S_OK);
    LONGLONG reportedStop = 0;
    video->GetStopPosition(&reportedStop);
    EXPECT_EQ(reportedStop, 1500);
}

TEST(HdvReaderGraph, Hdv720TriplesCountTheTimeCodeOnFromEachPack)
{
    const fs::path dir = fixtures::ScratchDir("HdvReader720Triples");
    auto plan = SyntheticPlan(HdvFormat::Hdv720p);
    plan.timecodeRecord = false;   // the GOP header's time code counts
    const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
    ASSERT_TRUE(clip);
    DemuxGraph g(HdvFormat::Hdv720p);
    ASSERT_EQ(g.Load(clip->path), HdvLoaded);
    g.Run();
    const auto records = MetaRecords(g.sinks[2]->Samples());
    std::vector<int32_t> types;
    for (const MetaRecord& m : records) {
        types.push_back(m.header.pictureType);
        // The record's stream time gives its frame number in display order. Records can run past
        // the last frame of the clip; their types are kept, but the rest is not compared.
        const int display = int((m.header.streamTime - plan.firstPts) / clip->frameTicks);
        if (display >= plan.frames)
            continue;
        // The appended time-code record, counting from the GOP header's.
        ASSERT_EQ(m.header.payloadLength, int32_t(m.payload.size()));
        // Guards the pointer arithmetic below, which steps back five bytes from the end of the
        // payload to the appended record.
        ASSERT_GE(m.payload.size(), 5u);
        const BYTE* r = m.payload.data() + m.payload.size() - 5;
        const auto tc = plan.camera(display).timecode;
        EXPECT_EQ(r[0], 0x13);
        // Frames and seconds are BCD, tens in the high digit: frame 27 is stored as 0x27. The mask
        // drops the top two bits, which are not part of the frame number.
        EXPECT_EQ(r[1] & 0x3F, (tc.frames / 10) << 4 | tc.frames % 10) << display;
        EXPECT_EQ(r[2], (tc.seconds / 10) << 4 | tc.seconds % 10) << display;
        // A record carries the file position of the GOP its frame belongs to: with a GOP of 6, for
        // example, frame 13 belongs to start 2.
        EXPECT_EQ(m.header.position, GopStarts(*clip)[size_t(display / plan.gop)]->position);
    }
    ASSERT_GE(types.size(), 6u);
    // The records are in order of arrival, so these are the first two triples; in each, the first
    // two records have type 2 and the third differs.
    EXPECT_EQ(std::vector<int32_t>(types.begin(), types.begin() + 6), (std::vector<int32_t>{2, 2, 1, 2, 2, 3}));
}
