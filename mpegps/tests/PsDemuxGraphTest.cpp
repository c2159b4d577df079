// The reader in a graph: what its pins deliver for synthetic streams (picture groups, camera
// records, time stamps, audio, positioning), and for a failed read.

#include "PsTestSupport.h"

#include "dshow/base/Errors.h"
#include "mpegps/PSDemuxOutputPin.h"
#include "mpegps/PsPack.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

using namespace fixtures;
using namespace pstest;

namespace {

// One frame at 25 frames a second in the 90 kHz clock of the stream. The tests turn ticks into 100
// ns stream time with * 1000 / 9, so one frame is 3600 * 1000 / 9 = 400000.
constexpr int64_t kTicks = 3600;

PsSyntheticPlan Gops(int gops, int audioKind = 3)
{
    PsSyntheticPlan s;
    s.audioKind = audioKind;
    for (int g = 0; g < gops; ++g) {
        const auto gop = IbbpGop(15, 90000 + g * 15 * kTicks, kTicks, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    return s;
}

// Only the second differs between the records of a test. It is the mark by which a test tells
// which record reached a picture.
PsBytes Record(int second)
{
    AriRecordValues v;
    v.second = second;
    return BuildAriRecord(v);
}

// Every picture's meta sample once, in display order, and the video samples with their pictures'
// times; also where a P picture carries no time stamp (a stream need not stamp every one): it is
// shown a group after the anchor before it, and the anchors after it keep their own times, so no two
// pictures share one and none is dropped downstream.
TEST(PsDemuxGraph, MetaSamplesComeInDisplayOrder)
{
    for (const bool unstampedAnchor : {false, true}) {
        SCOPED_TRACE(unstampedAnchor ? "a P picture without a time stamp" : "every picture stamped");
        PsSyntheticPlan s = Gops(3);
        if (unstampedAnchor) {
            // From stream index 20 on, the first P picture is index 22, inside the second group.
            // It is shown in slot 24, three frames after the anchor in slot 21, so its meta sample
            // must still get 90000 + 24 * 3600 = 176400.
            const auto p = std::find_if(s.pictures.begin() + 20, s.pictures.end(),
                                        [](const PsPicturePlan& q) { return q.type == 2; });
            ASSERT_NE(s.pictures.end(), p);
            p->pts = p->dts = -1;
        }
        const auto path = SaveStream("ps-meta-order", "clip.MPG", BuildSyntheticPs(s));
        DemuxGraph g;
        ASSERT_EQ(PsLoaded, g.Load(path));
        g.Run();
        const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
        // Every picture once: 13 + 15 + 15 pictures.
        ASSERT_EQ(size_t(43), meta.size());
        // The stream PTS run one frame apart in display order.
        for (size_t i = 0; i < meta.size(); ++i) {
            EXPECT_EQ(90000 + int64_t(i) * kTicks, meta[i].streamPts) << i;
            EXPECT_EQ(int64_t(i) * kTicks * 1000 / 9, meta[i].time) << i;
            EXPECT_EQ(0, meta[i].recordLength) << i;
            EXPECT_TRUE(meta[i].record.empty()) << i;
        }
        // The video samples carry their pictures' own times.
        std::vector<int64_t> stamped, delivered;
        // Both lists are in stream order, so this compares the order of delivery as well as the
        // times. A picture without a stamp adds nothing to the expected list: its meta sample gets
        // a time, but its video sample must stay untimed or the lists differ in length.
        for (const PsPicturePlan& p : s.pictures)
            if (p.pts >= 0)
                stamped.push_back((p.pts - 90000) * 1000 / 9);
        for (const Captured& v : g.sinks[0]->Samples())
            if (v.timed)
                delivered.push_back(v.start);
        EXPECT_EQ(stamped, delivered);
        // The group of a P picture with two B pictures behind it: types 3, 3, 2.
        EXPECT_EQ(1, meta[0].pictureType);
        EXPECT_EQ(3, meta[1].pictureType);
        EXPECT_EQ(3, meta[2].pictureType);
        EXPECT_EQ(2, meta[3].pictureType);
        EXPECT_EQ(1, meta[15].pictureType);
        EXPECT_EQ(0, meta[15].sinceI);
        EXPECT_EQ(3, meta[18].sinceI);
        EXPECT_EQ(3, meta[0].frameRateCode);
        EXPECT_EQ(1, g.sinks[0]->EndsOfStream());
        EXPECT_EQ(1, g.sinks[1]->EndsOfStream());
        EXPECT_EQ(1, g.sinks[2]->EndsOfStream());
    }
}

// A picture whose header is cut after its fifth byte by the end of a packet still has its meta
// sample: one lost would leave its frame out of an overlay.
TEST(PsDemuxGraph, APictureHeaderCutByAPacketsEndKeepsItsMetaSample)
{
    PsSyntheticPlan s = Gops(3);
    // One picture in each group, given by stream index. The split falls after the four bytes of
    // the start code and one byte more, so the fields of the header lie in two packets.
    for (int picture : {5, 17, 30})
        s.pictures[size_t(picture)].splitStartCode = 5;
    const auto path = SaveStream("ps-meta-split", "clip.MPG", BuildSyntheticPs(s));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    g.Run();
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    ASSERT_EQ(size_t(43), meta.size());
    // The count alone would not notice a picture that took a neighbour's time, so each slot is
    // checked too.
    for (size_t i = 0; i < meta.size(); ++i)
        EXPECT_EQ(90000 + int64_t(i) * kTicks, meta[i].streamPts) << i;
}

TEST(PsDemuxGraph, CameraRecordsReachTheirPictures)
{
    PsSyntheticPlan s = Gops(3);
    PsSyntheticLayout layout;
    s.packsBefore[13] = BuildAriPack(Record(11), -1, 0);   // before the second GOP's I picture
    s.packsBefore[28] = BuildAriPack(Record(22), -1, 0);
    const auto path = SaveStream("ps-records", "clip.MPG", BuildSyntheticPs(s, &layout));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    g.Run();
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    ASSERT_EQ(size_t(43), meta.size());
    for (size_t i = 0; i < meta.size(); ++i) {
        // The B pictures of the first GOP that follow the second I picture take its record.
        const int expected = i < 13 ? -1 : i < 28 ? 11 : 22;
        if (expected < 0) {
            EXPECT_EQ(0, meta[i].recordLength) << i;
            continue;
        }
        ASSERT_EQ(247, meta[i].recordLength) << i;
        ASSERT_EQ(size_t(247), meta[i].record.size()) << i;
        // The second is in the low six bits of the record's byte 6, so the mask removes whatever
        // shares that byte.
        EXPECT_EQ(expected, meta[i].record[6] & 0x3F) << i;
        EXPECT_EQ(layout.picturePacks[size_t(i < 28 ? 13 : 28)] - 2048, meta[i].recordPosition) << i;
    }
}

// The start that the reader reports stays at the sequence header's pack, while the record lies one
// pack earlier. Reading must therefore begin before the reported start, or the first pictures
// would arrive without their record.
TEST(PsDemuxGraph, ARecordJustBeforeTheStartMovesTheStartBack)
{
    PsSyntheticPlan s = Gops(3);
    PsSyntheticLayout layout;
    s.packsBefore[13] = BuildAriPack(Record(33), -1, 0);
    const auto path = SaveStream("ps-record-start", "clip.MPG", BuildSyntheticPs(s, &layout));
    DemuxGraph g(true, false, true);
    ASSERT_EQ(PsLoaded, g.Load(path));
    ASSERT_EQ(S_OK, g.demux->SetStartPosition(layout.sequencePacks[1], 0));
    EXPECT_EQ(layout.sequencePacks[1], g.demux->StartPosition());
    g.Run();
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    ASSERT_GT(meta.size(), size_t(3));
    // The two B pictures of the GOP before come first, before time 0; then the I picture.
    EXPECT_LT(meta[0].time, 0);
    EXPECT_EQ(0, meta[2].time);
    EXPECT_EQ(1, meta[2].pictureType);
    for (const MetaRecord& m : meta) {
        EXPECT_EQ(247, m.recordLength);
        EXPECT_EQ(33, m.record[6] & 0x3F);
    }
}

TEST(PsDemuxGraph, AStartAtTheStopEndsEveryPinAtOnce)
{
    const auto path = SaveStream("ps-start-stop", "clip.MPG", BuildSyntheticPs(Gops(3)));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    // Positions are byte offsets in the file. The start is half way through and the stop near its
    // beginning, so there is nothing to play. Each pin must still end its stream once, or a graph
    // waiting for completion would hang.
    LONGLONG start = g.demux->FileSize() / 2, stop = 4096;
    ASSERT_EQ(S_OK, CComQIPtr<IMediaSeeking>(g.demux->GetPin(0))->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                            AM_SEEKING_AbsolutePositioning));
    g.Run();
    for (SampleSink* sink : g.sinks) {
        EXPECT_TRUE(sink->Samples().empty());
        EXPECT_EQ(1, sink->EndsOfStream());
        // The segment carries the stop as it was asked for, even though it lies before the start.
        EXPECT_EQ(4096, sink->SegmentStop());
    }
}

// I and P pictures only, every one with PTS and DTS: anchors one frame apart.
PsSyntheticPlan AnchorsOnly(int pictures)
{
    PsSyntheticPlan s;
    for (int i = 0; i < pictures; ++i) {
        PsPicturePlan p;
        p.type = i % 15 == 0 ? 1 : 2;
        p.sequenceHeader = p.type == 1;
        p.pts = 90000 + int64_t(i) * kTicks;
        // Decoding is one frame ahead of display. Without B pictures the stream order is also the
        // display order.
        p.dts = p.pts - kTicks;
        s.pictures.push_back(p);
    }
    return s;
}

// The distance across the jump is jumpFrames + 1 frames in the stream. A distance of exactly three
// is kept, while longer ones (4 and 11) and a backward one (-20 + 1 = -19) become three frames.
// All other distances stay at one frame.
TEST(PsDemuxGraph, JumpsInTheTimeStampsAreClosed)
{
    struct Case {
        const char* name;
        int64_t jumpFrames;      // added to every picture from the 20th on
        int64_t shownFrames;     // how far the 20th picture comes after the 19th
    } cases[] = {
        {"ten frames", 10, 3}, {"three frames", 2, 3}, {"four frames", 3, 3}, {"none", 0, 1}, {"backwards", -20, 3},
    };
    for (const Case& c : cases) {
        PsSyntheticPlan s = AnchorsOnly(45);
        // Index 19 is the 20th picture. PTS and DTS move together, so the distance between them
        // stays one frame and only the step from the picture before is unusual. In the backward
        // case this picture gets 90000 + (19 - 20) * 3600 = 86400, which is before the first
        // picture.
        for (size_t i = 19; i < s.pictures.size(); ++i) {
            s.pictures[i].pts += c.jumpFrames * kTicks;
            s.pictures[i].dts += c.jumpFrames * kTicks;
        }
        const auto path = SaveStream("ps-jump", "clip.MPG", BuildSyntheticPs(s));
        DemuxGraph g(true, false, true);
        ASSERT_EQ(PsLoaded, g.Load(path)) << c.name;
        g.Run();
        const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
        ASSERT_EQ(size_t(45), meta.size()) << c.name;
        for (size_t i = 1; i < meta.size(); ++i) {
            const int64_t frames = i == 19 ? c.shownFrames : 1;
            EXPECT_EQ(frames * kTicks * 1000 / 9, meta[i].time - meta[i - 1].time) << c.name << " " << i;
        }
        // The video samples carry the rewritten time stamps.
        const std::vector<Captured> video = g.sinks[0]->Samples();
        ASSERT_FALSE(video.empty());
        EXPECT_TRUE(video.front().discontinuity) << c.name;
        EXPECT_EQ(0, video.front().start) << c.name;
        // Display order equals stream order here, so the last sample with a time belongs to the
        // last picture. Samples without a time are skipped.
        int64_t last = -1;
        for (const Captured& v : video)
            if (v.timed)
                last = v.start;
        // There are 44 steps between 45 pictures, and a closed jump takes three frames instead of
        // one, which adds two. That makes 46 * 400000 = 18400000 with a jump and 17600000 without.
        const int64_t expectedLast = (44 + (c.jumpFrames == 0 ? 0 : 2)) * kTicks * 1000 / 9;
        EXPECT_EQ(expectedLast, last) << c.name;
    }
}

TEST(PsDemuxGraph, AudioStartsAtTheVideoOriginAndAtAnAc3SyncWord)
{
    PsSyntheticPlan s = Gops(3);
    // Audio begins at 90000 - 14400 = 75600, or 160 ms before the picture that defines time 0.
    // Because the lead is a whole number of packets, the sixth packet falls exactly on 90000, and
    // the first delivered sample can be expected at 0 rather than somewhat later.
    s.audioPtsStart = 90000 - 5 * 2880;   // five packets before the first picture
    const auto path = SaveStream("ps-audio-origin", "clip.MPG", BuildSyntheticPs(s));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    g.Run();
    const std::vector<Captured> audio = g.sinks[1]->Samples();
    ASSERT_FALSE(audio.empty());
    EXPECT_TRUE(audio.front().discontinuity);
    EXPECT_TRUE(audio.front().timed);
    EXPECT_EQ(0, audio.front().start);
    ASSERT_GE(audio.front().data.size(), size_t(2));
    // 0x0B 0x77 is the AC-3 sync word. A decoder can start only at a frame boundary, so the first
    // sample must begin with it.
    EXPECT_EQ(0x0B, audio.front().data[0]);
    EXPECT_EQ(0x77, audio.front().data[1]);
    for (const Captured& c : audio) {
        if (c.timed) {
            EXPECT_GE(c.start, 0);
        }
    }
}

TEST(PsDemuxGraph, LpcmAndMpegAudioPayloads)
{
    struct Case {
        int kind;
        BYTE first;
    } cases[] = {{5, 0x32}, {2, 0xFF}};
    for (const Case& c : cases) {
        const auto path = SaveStream("ps-audio-kinds", "clip.MPG", BuildSyntheticPs(Gops(3, c.kind)));
        DemuxGraph g(false, true, false);
        ASSERT_EQ(PsLoaded, g.Load(path));
        g.Run();
        const std::vector<Captured> audio = g.sinks[1]->Samples();
        ASSERT_FALSE(audio.empty()) << c.kind;
        // The first byte shows that delivery starts at the payload and not at a header in front of
        // it. An MPEG audio frame begins with 0xFF, the start of its sync pattern.
        EXPECT_EQ(c.first, audio.front().data[0]) << c.kind;
        EXPECT_TRUE(audio.front().discontinuity) << c.kind;
    }
}

TEST(PsDemuxGraph, ASeekStartsAtTheGopWithTheFrameAtZero)
{
    PsSyntheticPlan s = Gops(4);
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-seek", "clip.MPG", BuildSyntheticPs(s, &layout));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    const int64_t from = layout.sequencePacks[1], to = layout.sequencePacks[2];
    // Half way between two sequence headers the position is inside the second group, so the reader
    // must go back to that group's start and express the rest as a frame index.
    LONGLONG start = from + (to - from) / 2;
    ASSERT_EQ(S_OK, CComQIPtr<IMediaSeeking>(g.demux->GetPin(0))->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(from, g.demux->StartPosition());
    const int32_t frame = g.demux->FrameIndex();
    EXPECT_GT(frame, 0);
    g.Run();
    const std::vector<Captured> video = g.sinks[0]->Samples();
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(video.front().discontinuity);
    EXPECT_EQ(-int64_t(frame) * kTicks * 1000 / 9, video.front().start);
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    int shownAtZero = 0;
    for (const MetaRecord& m : meta) {
        if (m.time == 0) {
            ++shownAtZero;
            EXPECT_EQ(90000 + (15 + frame) * kTicks, m.streamPts);
        }
    }
    EXPECT_EQ(1, shownAtZero);
}

TEST(PsDemuxGraph, NegativeTimesArePrerollOnlyForTheDtvDvdDecoder)
{
    const CLSID dtvDvd = {0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};
    PsSyntheticPlan s = Gops(4);
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-preroll", "clip.MPG", BuildSyntheticPs(s, &layout));
    for (bool dtv : {true, false}) {
        DemuxGraph g(true, false, false, dtv ? dtvDvd : GUID_NULL);
        ASSERT_EQ(PsLoaded, g.Load(path));
        // The choice is already made once the graph is loaded, before a start is set or the graph
        // runs.
        EXPECT_EQ(dtv, g.demux->PrerollMarking());
        ASSERT_EQ(S_OK, g.demux->SetStartPosition(layout.sequencePacks[1], 5));
        g.Run();
        const std::vector<Captured> video = g.sinks[0]->Samples();
        ASSERT_FALSE(video.empty());
        EXPECT_LT(video.front().start, 0);
        EXPECT_EQ(dtv, video.front().preroll);
    }
}

TEST(PsDemuxGraph, Positioning)
{
    PsSyntheticPlan s = Gops(4);
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-positioning", "clip.MPG", BuildSyntheticPs(s, &layout));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    PSDemultiplexor& d = *g.demux;
    const int64_t first = d.FirstVideoPosition();

    // Stepping back from the first frame and forward from the last change nothing.
    EXPECT_EQ(S_OK, d.StepFrame(false));
    EXPECT_EQ(first, d.StartPosition());
    EXPECT_EQ(0, d.FrameIndex());
    EXPECT_EQ(S_OK, d.StepFrame(true));
    EXPECT_EQ(1, d.FrameIndex());
    EXPECT_EQ(S_OK, d.StepGop(true));
    EXPECT_EQ(layout.sequencePacks[1], d.StartPosition());
    EXPECT_EQ(0, d.FrameIndex());
    EXPECT_EQ(S_OK, d.StepFrame(false));
    EXPECT_EQ(first, d.StartPosition());
    EXPECT_EQ(14, d.FrameIndex());
    EXPECT_EQ(S_OK, d.StepGop(false));
    EXPECT_EQ(0, d.FrameIndex());
    EXPECT_EQ(S_OK, d.GoToLastFrame());
    const int64_t lastStart = d.StartPosition();
    const int32_t lastFrame = d.FrameIndex();
    // A step past the end succeeds without moving, so callers cannot detect the end from the
    // result.
    EXPECT_EQ(S_OK, d.StepFrame(true));
    EXPECT_EQ(lastStart, d.StartPosition());
    EXPECT_EQ(lastFrame, d.FrameIndex());

    // Paused on the last frame the position is the file's size.
    g.Pause();
    int64_t position = 0;
    EXPECT_EQ(S_OK, d.GetCurrentPosition(&position));
    EXPECT_EQ(d.FileSize(), position);
    g.Stop();

    // A negative stop changes nothing.
    const int64_t stop = d.StopPosition();
    EXPECT_EQ(S_OK, d.SetStopPosition(-1, 0));
    EXPECT_EQ(stop, d.StopPosition());
    EXPECT_EQ(S_OK, d.SetStopPosition(layout.sequencePacks[1] + 4096, 3));
    // The stop is kept as the end of the group that holds the given position, with the frame
    // inside that group kept separately. An offset 4096 bytes into the second group therefore
    // becomes the start of the third.
    EXPECT_EQ(layout.sequencePacks[2], d.StopPosition());
    EXPECT_EQ(3, d.StopFrame());

    // Only the owner seeks: the first pin that asks.
    CComQIPtr<IMediaSeeking> video(d.GetPin(0)), audio(d.GetPin(1));
    GUID format = TIME_FORMAT_MEDIA_TIME;
    // Setting a time format is what claims seeking for a pin, so the order of this call and the
    // next decides which of them is refused.
    EXPECT_EQ(S_OK, video->SetTimeFormat(&format));
    EXPECT_EQ(E_NOTIMPL, audio->SetTimeFormat(&format));
    LONGLONG at = 0;
    // A pin that does not own seeking gets S_OK for a seek, but the start must not move. Several
    // pins may be sent the same seek, and only one of them may carry it out.
    EXPECT_EQ(S_OK, audio->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(lastStart, d.StartPosition());
    LONGLONG duration = 0;
    EXPECT_EQ(E_NOTIMPL, audio->GetDuration(&duration));
    EXPECT_EQ(S_OK, video->GetDuration(&duration));
    // The duration is the file's size in bytes although the format is called media time. Positions
    // use the same unit.
    EXPECT_EQ(d.FileSize(), duration);
    DWORD caps = 0;
    EXPECT_EQ(S_OK, audio->GetCapabilities(&caps));
    EXPECT_EQ(DWORD(0x3F), caps);
    // The argument carries the question in and the answer out. Playing backwards is not offered,
    // hence S_FALSE.
    caps = AM_SEEKING_CanPlayBackwards;
    EXPECT_EQ(S_FALSE, video->CheckCapabilities(&caps));
    EXPECT_EQ(S_FALSE, video->SetPositions(nullptr, 0, nullptr, 0));

    // A relative stop adds to the stop.
    const LONGLONG before = d.StopPosition();
    // The distance is in bytes and is added exactly, without a move to the end of a group as
    // SetStopPosition does above.
    LONGLONG delta = 5000000;
    EXPECT_EQ(S_OK, video->SetPositions(nullptr, 0, &delta, AM_SEEKING_RelativePositioning));
    EXPECT_EQ(before + 5000000, d.StopPosition());

    // Giving seeking up lets another pin take it.
    GUID none = TIME_FORMAT_NONE;
    EXPECT_EQ(S_OK, video->SetTimeFormat(&none));
    EXPECT_EQ(S_OK, audio->SetTimeFormat(&format));
}

// Replaces the reader's file descriptor with one of a folder, so that its next read fails.
bool BreakReads(const std::filesystem::path& file, const std::filesystem::path& folder)
{
    // Under /proc/self/fd each open descriptor is a link to its file. The links give resolved
    // absolute paths, so the file must be passed in canonical form to match.
    DIR* fds = opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool done = false;
    while (dirent* e = readdir(fds)) {
        char link[PATH_MAX] = {};
        const std::string entry = std::string("/proc/self/fd/") + e->d_name;
        // readlink does not write a terminating zero. The cleared buffer and the one byte held
        // back supply it.
        const ssize_t n = readlink(entry.c_str(), link, sizeof link - 1);
        if (n <= 0 || std::filesystem::path(link) != file)
            continue;
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        // dup2 puts the folder under the reader's own descriptor number, so the reader goes on
        // using it unaware, and reading a folder fails. The spare descriptor is closed afterwards;
        // the duplicate stays open.
        done = dir >= 0 && dup2(dir, std::atoi(e->d_name)) >= 0;
        if (dir >= 0)
            close(dir);
    }
    closedir(fds);
    return done;
}

TEST(PsDemuxGraph, AFailedReadEndsEveryStreamWithAnError)
{
    const auto path = SaveStream("ps-read-error", "clip.MPG", BuildSyntheticPs(Gops(3)));
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    // The exchange comes after Load, which needs working reads, so the failure happens while the
    // graph runs.
    ASSERT_TRUE(BreakReads(std::filesystem::canonical(path), path.parent_path()));
    const std::vector<LONG> codes = g.Run(10000);
    // Three streams end, but the failure is reported once and not once per pin.
    ASSERT_EQ(size_t(1), g.errors.size());
    EXPECT_TRUE(FAILED(HRESULT(g.errors[0])));
    for (SampleSink* sink : g.sinks)
        EXPECT_EQ(1, sink->EndsOfStream());
}

TEST(PsDemuxGraph, DamagedPacksArePassedOver)
{
    PsSyntheticPlan s = Gops(3);
    PsSyntheticLayout layout;
    PsBytes bytes = BuildSyntheticPs(s, &layout);
    // Lengths that run past the pack in the packs after the first GOP's fourth picture.
    for (int64_t at = layout.picturePacks[20]; at < layout.picturePacks[22]; at += 2048) {
        PsPesPacket pes;
        if (FindPesPacket(bytes.data() + at, 2048, &pes)) {
            // Bytes 4 and 5 of a PES packet are its length, high byte first, so 0x7F makes it at
            // least 32512, far beyond the 2048-byte pack. Byte 8 is the length of the optional
            // header, here 240.
            bytes[size_t(at + pes.start + 4)] = 0x7F;
            bytes[size_t(at + pes.start + 8)] = 0xF0;
        }
    }
    // A short last pack.
    bytes.resize(bytes.size() - 1000);
    const auto path = SaveStream("ps-damaged", "clip.MPG", bytes);
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    g.Run();
    EXPECT_TRUE(g.errors.empty());
    for (SampleSink* sink : g.sinks)
        EXPECT_EQ(1, sink->EndsOfStream());
    const std::vector<MetaRecord> meta = MetaRecords(g.sinks[2]->Samples());
    // Pictures in the damaged packs are lost, so fewer than 43 remain, but the reader must pick up
    // again behind them. The exact number is left open.
    EXPECT_GT(meta.size(), size_t(30));
    EXPECT_LT(meta.size(), size_t(43));
}

TEST(PsDemuxGraph, AGopWithoutPicturesIsLocatedSteppedAndPlayed)
{
    PsSyntheticPlan s = Gops(3);
    PsSyntheticLayout layout;
    PsBytes bytes = BuildSyntheticPs(s, &layout);
    // The second GOP keeps its sequence header but its picture start codes become user data.
    const int64_t from = layout.sequencePacks[1], to = layout.sequencePacks[2];
    // The bound keeps the fourth byte inside the second group, so the third group's start codes
    // are untouched.
    for (int64_t at = from; at + 4 <= to; ++at) {
        BYTE* b = bytes.data() + at;
        if (b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0)
            b[3] = 0xB2;
    }
    const auto path = SaveStream("ps-gop-without-pictures", "clip.MPG", bytes);
    DemuxGraph g;
    ASSERT_EQ(PsLoaded, g.Load(path));
    PSDemultiplexor& d = *g.demux;
    PsGopInfo gop;
    ASSERT_TRUE(d.LocateGop(from + (to - from) / 2, &gop));
    EXPECT_EQ(from, gop.startPosition);
    // The range also holds for an empty group: with a frame count of 0 the lower bound is 0 and
    // the upper one is max(0, -1) = 0, which leaves only index 0.
    EXPECT_GE(gop.frameIndex, -gop.frameCount);
    EXPECT_LE(gop.frameIndex, std::max(0, gop.frameCount - 1));

    EXPECT_EQ(S_OK, d.SetStartPosition(from + (to - from) / 2, 7));
    EXPECT_EQ(from, d.StartPosition());
    EXPECT_GE(d.FrameIndex(), 0);
    // Twenty steps forward and twenty back cross the group without pictures in both directions. A
    // step that found no frame there and failed would show up here.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(S_OK, d.StepFrame(i < 20));
    // Start and stop are now in the same group without pictures. The steps before have moved the
    // start, so it is set again. Playing this range must still end every pin and raise no error.
    EXPECT_EQ(S_OK, d.SetStopPosition(from + 4096, 3));
    EXPECT_EQ(S_OK, d.SetStartPosition(from, 0));
    g.Run();
    EXPECT_TRUE(g.errors.empty());
    for (SampleSink* sink : g.sinks)
        EXPECT_EQ(1, sink->EndsOfStream());
}

} // namespace
