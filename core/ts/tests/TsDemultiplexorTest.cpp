// The positioning and seeking the transport-stream demultiplexers share, over a stand-in GOP
// index: GOP k starts at 1000 + 10000 k and shows 10 frames (GOP 2 none at all: a damaged one).

#include "core/ts/TsDemultiplexor.h"
#include "core/ts/TsDemuxOutputPin.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The GOPs start at 1000, 11000, 21000 and 31000, and the stream ends at 41000.
constexpr int64_t kFirst = 1000, kSpan = 10000, kGops = 4, kLength = kFirst + kGops * kSpan;
constexpr int32_t kFrames = 10;

// A demultiplexer without a file: the constructor puts it at frame 0 of the first GOP, and
// LocateFrame and GetGopFramePts answer by arithmetic. The tests can thus work out each expected
// position by hand.
class FakeDemux : public TsDemultiplexor {
public:
    explicit FakeDemux(bool pins = true) : TsDemultiplexor("FakeDemux", GUID_NULL)
    {
        m_layout.packetSize = 188;
        m_duration = kLength;
        m_stopPosition = kLength;
        m_firstGopPosition = kFirst;
        m_startPosition = kFirst;
        m_clipFirstPts = 90000;
        m_gopFirstPts = 90000;
        m_frameTicksNum = 3003;
        m_frameTicksDen = 1;
        m_frameCount = kFrames;
        m_nextGopPosition = kFirst + kSpan;
        // The last GOP starts at 31000 with PTS 180090; its frame 9 has PTS 180090 + 27027 =
        // 207117.
        m_lastGop = {kFirst + (kGops - 1) * kSpan, GopPts(kGops - 1), kFrames - 1, 0, GopPts(kGops - 1) + 9 * 3003};
        // Without pins the object serves the test of a stop position set too early.
        if (pins) {
            HRESULT hr = S_OK;
            SetPins(new TsDemuxOutputPin(this, &m_filterLock, &hr, "Video"),
                    new TsDemuxOutputPin(this, &m_filterLock, &hr, "Audio"),
                    new TsDemuxOutputPin(this, &m_filterLock, &hr, "Meta"));
        }
    }
    // Called here because virtual calls made from the base destructor would no longer reach this
    // class's ThreadMain.
    ~FakeDemux() override { StopReader(); }
    DWORD ThreadMain() override { return 0; }
    // Each GOP takes 10 * 3003 = 30030 ticks, GOP 2 included although it counts no frames, so GOP
    // 3 starts at 180090.
    static int64_t GopPts(int64_t k) { return 90000 + k * kFrames * 3003; }
    static int32_t FramesOf(int64_t k) { return k == 2 ? 0 : kFrames; }

    bool LocateFrame(int64_t p, TsGopLocation* w) override
    {
        // Lets a test prove that a step was refused without a lookup.
        ++located;
        *w = TsGopLocation{};
        // Positions before the first GOP fall to GOP 0 and those at or past the end to GOP 3;
        // 15321 gives 14321 / 10000 = 1.
        const int64_t k = p <= kFirst ? 0 : p >= kLength ? kGops - 1 : (p - kFirst) / kSpan;
        w->gopStart = kFirst + k * kSpan;
        w->gopFirstPts = GopPts(k);
        w->frameCount = FramesOf(k);
        w->nextGop = std::min(kLength, w->gopStart + kSpan);
        // The scan ends two 188-byte packets past the next GOP's start, even for the last GOP, so
        // it differs from nextGop and a test can tell which of the two was used.
        w->scanEnd = w->nextGop + 376;
        // The index is the position's share of the GOP: 16000 gives 5000 * 10 / 10000 = 5. The max
        // keeps positions before the first GOP from giving a negative index, and GOP 2 gives 0
        // because its count is 0.
        w->frameIndex = p >= kLength ? kFrames - 1 : int32_t((std::max(p, kFirst) - w->gopStart) * w->frameCount / kSpan);
        // GetGopFramePts takes no GOP, so it answers for the one located last.
        m_gop = k;
        return true;
    }
    int64_t GetGopFramePts(int32_t index) override
    {
        // In GOP 2 every index yields -1, as it has no frames.
        return index >= 0 && index < FramesOf(m_gop) ? GopPts(m_gop) + index * 3003 : -1;
    }

    TsDemuxOutputPin* PinAt(PinIndex i) { return Pin(i); }
    int64_t StopPts() const { return m_stopPts; }
    int32_t StopFrame() const { return m_stopFrameIndex; }
    int64_t StopGop() const { return m_stopGopPosition; }
    int located = 0;

private:
    int64_t m_gop = 0;
};

} // namespace

TEST(TsDemultiplexorTest, StartPositionsTakeTheGopAndTheFrame)
{
    struct Case {
        const char* what;
        int64_t position;
        int32_t frame;
        int64_t start;
        int32_t index;
    };
    // The start snaps back to its GOP's first byte, 15321 to 11000, and the index is held within 0
    // to 9. The last case asks for frame 5 of the GOP without frames and must get 0.
    const Case cases[] = {
        {"the first GOP", 0, 3, kFirst, 3},
        {"inside a GOP", kFirst + kSpan + 4321, 2, kFirst + kSpan, 2},
        {"an index past the GOP", kFirst + kSpan, 25, kFirst + kSpan, kFrames - 1},
        {"a negative index", kFirst + kSpan, -4, kFirst + kSpan, 0},
        {"past the end", kLength + 5000, 0, kFirst + 3 * kSpan, 0},
        {"a GOP that counts no frames shows one", kFirst + 2 * kSpan + 10, 5, kFirst + 2 * kSpan, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so that no position carries over from the one before.
        FakeDemux d;
        d.AddRef();
        EXPECT_EQ(d.SetStartPosition(c.position, c.frame), S_OK);
        EXPECT_EQ(d.StartPosition(), c.start);
        EXPECT_EQ(d.FrameIndex(), c.index);
        // GOP 2 reports 0 frames to the base class, which must still show at least 1.
        EXPECT_GE(d.FrameCount(), 1);
    }
}

TEST(TsDemultiplexorTest, FrameAndGopSteps)
{
    FakeDemux d;
    d.AddRef();
    // Backwards from the first frame of the clip: nothing moves, nothing is read.
    d.StepFrame(false);
    d.StepGop(false);
    EXPECT_EQ(d.StartPosition(), kFirst);
    EXPECT_EQ(d.FrameIndex(), 0);
    EXPECT_EQ(d.located, 0);
    // Nine steps go from frame 0 to frame 9 inside the first GOP; the tenth, below, crosses into
    // the GOP at 11000.
    for (int i = 0; i < kFrames - 1; ++i)
        d.StepFrame(true);
    EXPECT_EQ(d.FrameIndex(), kFrames - 1);
    d.StepFrame(true);
    EXPECT_EQ(d.StartPosition(), kFirst + kSpan);
    EXPECT_EQ(d.FrameIndex(), 0);
    // Back across the GOP border lands on the last frame of the GOP before.
    d.StepFrame(false);
    EXPECT_EQ(d.StartPosition(), kFirst);
    EXPECT_EQ(d.FrameIndex(), kFrames - 1);
    // With no earlier GOP to go to, the step back from frame 9 ends on frame 0 of the same GOP.
    d.StepGop(false);
    EXPECT_EQ(d.FrameIndex(), 0);
    d.StepGop(true);
    d.StepGop(true);
    EXPECT_EQ(d.StartPosition(), kFirst + 2 * kSpan);
    // The damaged GOP counts as one frame, so a single frame step leaves it for 31000.
    EXPECT_EQ(d.FrameCount(), 1);
    d.StepFrame(true);
    EXPECT_EQ(d.StartPosition(), kFirst + 3 * kSpan);
    d.StepGop(false);
    EXPECT_EQ(d.StartPosition(), kFirst + 2 * kSpan);
    EXPECT_EQ(d.FrameIndex(), 0);
    // The last frame of the last GOP stays where it is.
    d.SeekToLastFrame();
    EXPECT_EQ(d.StartPosition(), kFirst + 3 * kSpan);
    // The seek settles on index 8, one below the 9 given for the last GOP in the constructor.
    EXPECT_EQ(d.FrameIndex(), kFrames - 2);
    EXPECT_EQ(d.NextGopPosition(), kLength);
    d.StepFrame(true);
    d.StepGop(true);
    EXPECT_EQ(d.StartPosition(), kFirst + 3 * kSpan);
}

// The stop frame is kept as a GOP start, a frame index and a PTS, while the stop position itself
// is where the scan of that GOP ends.
TEST(TsDemultiplexorTest, StopPositionIsTheEndOfTheStopFramesGop)
{
    FakeDemux none(false);
    none.AddRef();
    EXPECT_EQ(none.SetStopPosition(5000, 0), E_UNEXPECTED);

    FakeDemux d;
    d.AddRef();
    // A negative position leaves the stop at the stream's end, 41000.
    EXPECT_EQ(d.SetStopPosition(-1, 0), S_OK);
    EXPECT_EQ(d.StopPosition(), kLength);
    EXPECT_EQ(d.SetStopPosition(kFirst + kSpan + 10, 4), S_OK);
    // Position 11010 lies in GOP 1, whose scan ends at 21000 + 376 = 21376.
    EXPECT_EQ(d.StopPosition(), kFirst + 2 * kSpan + 376);
    EXPECT_EQ(d.StopGop(), kFirst + kSpan);
    EXPECT_EQ(d.StopFrame(), 4);
    // The stop PTS is the end of frame 4, not its start: 120030 + 12012 + 3003 = 135045.
    EXPECT_EQ(d.StopPts(), FakeDemux::GopPts(1) + 4 * 3003 + 3003);
    EXPECT_EQ(d.SetStopPosition(kFirst + kSpan, 99), S_OK);
    EXPECT_EQ(d.StopFrame(), kFrames - 1);
}

TEST(TsDemultiplexorTest, CurrentPositionAndElapsedTime)
{
    FakeDemux d;
    d.AddRef();
    int64_t position = -1;
    d.GetCurrentPosition(&position);
    // The first frame reads as 0, although the first GOP starts at 1000.
    EXPECT_EQ(position, 0);
    d.SetStartPosition(kFirst + kSpan, 5);
    d.GetCurrentPosition(&position);
    // Within a GOP the position is interpolated by frame: 11000 + 10000 * 5 / 10 = 16000.
    EXPECT_EQ(position, kFirst + kSpan + kSpan * 5 / kFrames);
    // From 90 kHz ticks to 100 ns units: 15015 + 30030 = 45045 ticks, which is 5005000 units or
    // 0.5005 s.
    EXPECT_EQ(d.GetElapsedTime(), (5 * 3003 + FakeDemux::GopPts(1) - 90000) * 1000 / 9);
    d.SeekToLastFrame();
    d.GetCurrentPosition(&position);
    // After a seek to the last frame the position reads as the full length, not as the
    // interpolated 31000 + 8 * 1000 = 39000.
    EXPECT_EQ(position, kLength);
}

TEST(TsDemultiplexorTest, OnlyTheSeekingPinAnswers)
{
    FakeDemux d;
    d.AddRef();
    IMediaSeeking* video = d.PinAt(TsDemultiplexor::VideoPin);
    IMediaSeeking* audio = d.PinAt(TsDemultiplexor::AudioPin);
    LONGLONG value = 0;
    // The audio pin asks first and so takes the seeking role; the video pin is refused from here
    // on.
    EXPECT_EQ(audio->GetDuration(&value), S_OK);
    EXPECT_EQ(value, kLength);
    EXPECT_EQ(video->GetDuration(&value), E_NOTIMPL);
    EXPECT_EQ(video->GetStopPosition(&value), E_NOTIMPL);
    // Setting a rate from a pin without the role reports success but has no effect: the rate read
    // through the audio pin is still 1.0.
    EXPECT_EQ(video->SetRate(2.0), S_OK);
    double rate = 0;
    EXPECT_EQ(audio->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);
    EXPECT_EQ(video->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), E_NOTIMPL);
    // Letting go of the format ends the role; the next pin to ask takes it.
    EXPECT_EQ(audio->SetTimeFormat(&TIME_FORMAT_NONE), S_OK);
    EXPECT_EQ(video->GetDuration(&value), S_OK);
    EXPECT_EQ(audio->GetDuration(&value), E_NOTIMPL);
    // A reconnected video pin clears the choice.
    d.OnVideoPinConnected(d.PinAt(TsDemultiplexor::VideoPin), nullptr);
    EXPECT_EQ(audio->GetDuration(&value), S_OK);

    EXPECT_EQ(video->GetCurrentPosition(&value), E_NOTIMPL);
    DWORD caps = 0;
    video->GetCapabilities(&caps);
    // Capabilities and format questions are answered for the video pin too, though the audio pin
    // has the role again.
    EXPECT_EQ(caps, 0x3Fu);
    // Success needs every asked bit to be among 0x3F: 0x21 is, 0x40 is not.
    caps = 0x21;
    EXPECT_EQ(video->CheckCapabilities(&caps), S_OK);
    caps = 0x40;
    EXPECT_EQ(video->CheckCapabilities(&caps), S_FALSE);
    EXPECT_EQ(video->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(video->IsFormatSupported(&TIME_FORMAT_NONE), S_FALSE);
    // A null target format stands for the one in use, so a media time comes back unchanged.
    EXPECT_EQ(video->ConvertTimeFormat(&value, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(video->ConvertTimeFormat(&value, &TIME_FORMAT_NONE, 1, nullptr), E_INVALIDARG);
    LONGLONG earliest = -1, latest = -1;
    EXPECT_EQ(audio->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_EQ(earliest, 0);
    EXPECT_EQ(latest, kLength);
}

TEST(TsDemultiplexorTest, SetPositionsFlags)
{
    struct Case {
        const char* what;
        DWORD currentFlags;
        LONGLONG current;
        DWORD stopFlags;
        LONGLONG stop;
        HRESULT result;
        int64_t start, stopAfter;
    };
    const int64_t gop1 = kFirst + kSpan;
    // A current position snaps to its GOP, 11050 to 11000, while a stop is kept as given, such as
    // 30000. An incremental stop counts from the new start, 11000 + 700 = 11700, and a relative
    // one from the old stop, 41000 - 1000 = 40000.
    const Case cases[] = {
        {"absolute both", AM_SEEKING_AbsolutePositioning, gop1 + 50, AM_SEEKING_AbsolutePositioning, 30000, S_OK, gop1,
         30000},
        {"relative current", AM_SEEKING_RelativePositioning, kSpan, AM_SEEKING_NoPositioning, 0, S_OK, gop1, kLength},
        {"incremental stop from the new current", AM_SEEKING_AbsolutePositioning, gop1, AM_SEEKING_IncrementalPositioning,
         700, S_OK, gop1, gop1 + 700},
        {"relative stop from the old stop", AM_SEEKING_NoPositioning, 0, AM_SEEKING_RelativePositioning, -1000, S_OK,
         kFirst, kLength - 1000},
        {"nothing", AM_SEEKING_NoPositioning, 0, AM_SEEKING_NoPositioning, 0, S_FALSE, kFirst, kLength},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDemux d;
        d.AddRef();
        IMediaSeeking* video = d.PinAt(TsDemultiplexor::VideoPin);
        LONGLONG current = c.current, stop = c.stop;
        EXPECT_EQ(video->SetPositions(&current, c.currentFlags, &stop, c.stopFlags), c.result);
        LONGLONG start = 0, end = 0;
        EXPECT_EQ(video->GetPositions(&start, &end), S_OK);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.stopAfter);
        // Another pin's call changes nothing and reports success.
        LONGLONG other = 0;
        // Position 0 would bring the start back to 1000, so the cases that start at 11000 show
        // that the call was ignored.
        EXPECT_EQ(d.PinAt(TsDemultiplexor::MetaPin)->SetPositions(&other, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
        EXPECT_EQ(d.StartPosition(), c.start);
    }
}
