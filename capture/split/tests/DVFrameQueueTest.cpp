// The frame queue between a reading and a writing thread: the ring's bounds, markers and the end,
// aborts from a third thread, the peeks that name and type a file, and the frames it refuses.

#include "capture/split/DVFrameQueue.h"

#include "com/ComPtr.h"
#include "dshow/base/Allocator.h"
#include "fixtures/DvFrameWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using fixtures::DvSystem;

namespace {

// Builds one whole DV frame with time code 1:02:03 and the given frame number, so tests can tell
// frames apart by that number alone. The date, time and user bits are fixed, and the peek tests
// expect exactly these values back.
std::vector<uint8_t> Frame(DvSystem system, int frames = 5, bool timecode = true)
{
    fixtures::DvFrameDesc d;
    d.system = system;
    // The last member is the drop-frame flag. It is set for NTSC alone, since drop-frame counting
    // exists to keep 29.97 frames a second in step with the clock.
    if (timecode)
        d.timecode = fixtures::DvTimecode{1, 2, 3, frames, system == DvSystem::Ntsc};
    d.userBits = 0x12345678;
    d.recDate = fixtures::RecDatePack(2004, 7, 1);
    d.recTime = fixtures::RecTimePack(12, 34, 56);
    return fixtures::MakeDvFrame(d);
}

// A queue ready for use: Init makes the slots, then SetFormat fixes the frame size that Push
// checks against. A PAL queue therefore refuses NTSC frames, and the other way round.
struct Queue {
    CDVFrameQueue q;
    explicit Queue(int frames = 4, DvSystem system = DvSystem::Pal)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(q.Init(frames));
        // The second value is the frame duration in units of 100 ns: 10,000,000 / 25 = 400000 for
        // PAL and 10,000,000 / 29.97, rounded, = 333667 for NTSC.
        q.SetFormat(static_cast<int>(fixtures::DvFrameBytes(system)), system == DvSystem::Pal ? 400000 : 333667);
    }
};

} // namespace

TEST(DVFrameQueueTest, InitNeedsFourBuffers)
{
    CDVFrameQueue three;
    EXPECT_FALSE(three.Init(3));
    // A refused Init leaves a queue without slots, not one with three.
    EXPECT_EQ(three.SlotCount(), 0);
    CDVFrameQueue four;
    EXPECT_TRUE(four.Init(4));
    EXPECT_EQ(four.SlotCount(), 4);
}

TEST(DVFrameQueueTest, FullRingHoldsTheProducerUntilAnEntryIsTaken)
{
    Queue t(4);
    const auto frame = Frame(DvSystem::Pal);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(t.q.Push(frame.data(), frame.size(), DVQueueFrame));
    EXPECT_EQ(t.q.FillCount(), 4);
    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        // The fifth push into a ring of four has to wait for the Pop below. The flag is set after
        // Push returns, so it tells whether the producer got through.
        t.q.Push(frame.data(), frame.size(), DVQueueFrame);
        pushed = true;
    });
    EXPECT_FALSE(pushed.load());
    std::vector<BYTE> out(144000);
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueFrame);
    // The join returns once the Pop has let the producer go on, so the checks after it see the
    // finished push: 4 entries - 1 taken + 1 added = 4.
    producer.join();
    EXPECT_TRUE(pushed.load());
    EXPECT_EQ(t.q.FillCount(), 4);
    EXPECT_EQ(out, frame);
}

TEST(DVFrameQueueTest, MarkerStopsPoppingUntilReset)
{
    Queue t;
    const auto frame = Frame(DvSystem::Pal);
    // A marker carries no frame data. Its fourth argument is a flag that comes back through
    // GetLastPopped.
    t.q.Push(nullptr, 0, DVQueueNewFileMarker, 1);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    std::vector<BYTE> out(144000);
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueNewFileMarker);
    // Pop answers DVQueueEnd here although the run goes on: the marker closes the pop side, so one
    // file's reader cannot run into the next file's frames.
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueEnd);   // nothing taken
    int kind = -1;
    BYTE flag = 0;
    // The refused Pop did not overwrite the record of the last entry taken. That record tells a
    // stop at a marker from the real end, as both make Pop return DVQueueEnd.
    t.q.GetLastPopped(&kind, &flag);
    EXPECT_EQ(kind, DVQueueNewFileMarker);
    EXPECT_EQ(flag, 1);
    // Two entries went in and the marker alone came out, so the next file's first frame is still
    // queued.
    EXPECT_EQ(t.q.FillCount(), 1);
    t.q.ResetPop();
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueFrame);
    // The end of the run is an entry like the others, so it is reached after the frames queued
    // before it.
    t.q.Push(nullptr, 0, DVQueueEnd);
    t.q.ResetPop();
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueEnd);
    EXPECT_TRUE(t.q.IsEndReached());
    // Nothing is taken after the end.
    EXPECT_FALSE(t.q.Push(frame.data(), frame.size(), DVQueueFrame));
}

TEST(DVFrameQueueTest, AbortPopReleasesAWaitingConsumerAndKeepsTheCount)
{
    Queue t;
    std::atomic<int> kind{-1};
    std::thread consumer([&] {
        std::vector<BYTE> out(144000);
        kind = t.q.Pop(out.data());
    });
    // The abort may come before or after the consumer starts to wait. Both give DVQueueEnd,
    // because the abort stays in force until ResetPop.
    t.q.AbortPop();
    consumer.join();
    EXPECT_EQ(kind.load(), DVQueueEnd);
    t.q.ResetPop();
    const auto frame = Frame(DvSystem::Pal);
    ASSERT_TRUE(t.q.Push(frame.data(), frame.size(), DVQueueFrame));
    std::vector<BYTE> out(144000);
    // One push must be matched by exactly one Pop. Had the abort used up a count, this Pop would
    // wait for ever; had it left one too many, the peek below would find an entry that is not
    // there.
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueFrame);
    // The ring is empty again: a peek finds nothing within its wait.
    t.q.SetPeekTimeout(20);
    int k = -1;
    EXPECT_EQ(t.q.PeekKind(&k, nullptr), DWORD(WAIT_TIMEOUT));
}

TEST(DVFrameQueueTest, AbortPopWithEntriesQueuedLosesNone)
{
    Queue t;
    const auto frame = Frame(DvSystem::Pal);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    t.q.AbortPop();
    std::vector<BYTE> out(144000);
    // The abort wins over queued entries: Pop returns at once and leaves both frames in the ring
    // for the reader that comes after ResetPop.
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueEnd);
    t.q.ResetPop();
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueFrame);
    EXPECT_EQ(t.q.Pop(out.data()), DVQueueFrame);
    EXPECT_EQ(t.q.FillCount(), 0);
}

TEST(DVFrameQueueTest, AbortPushReleasesAWaitingProducerAndRefusesTheRest)
{
    Queue t(4);
    const auto frame = Frame(DvSystem::Pal);
    for (int i = 0; i < 4; ++i)
        t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    std::atomic<int> result{-1};
    std::thread producer([&] { result = t.q.Push(frame.data(), frame.size(), DVQueueFrame) ? 1 : 0; });
    // Whether the producer is already waiting on the full ring or has yet to call Push, it gets
    // false, since the abort also refuses later pushes.
    t.q.AbortPush();
    producer.join();
    EXPECT_EQ(result.load(), 0);
    // Even the end entry is refused after an abort. The count of 4 below shows that neither
    // refused push was stored.
    EXPECT_FALSE(t.q.Push(nullptr, 0, DVQueueEnd));
    EXPECT_EQ(t.q.FillCount(), 4);
    // A new capture run opens the push side again.
    std::vector<BYTE> out(144000);
    // Frees one of the four slots first. On a full ring the push below would wait for ever, as
    // this thread is the one that pops.
    t.q.Pop(out.data());
    t.q.ReopenPush();
    EXPECT_TRUE(t.q.Push(frame.data(), frame.size(), DVQueueFrame));
}

TEST(DVFrameQueueTest, PeekKindOnAnEmptyRingTimesOut)
{
    Queue t;
    t.q.SetPeekTimeout(30);
    int kind = -1;
    BYTE flag = 9;
    EXPECT_EQ(t.q.PeekKind(&kind, &flag), DWORD(WAIT_TIMEOUT));
    // A peek that times out leaves the caller's variable as it was.
    EXPECT_EQ(kind, -1);
}

// Frames of another size (a cut chunk, the other system, 50 Mbit/s) are never read past their end.
TEST(DVFrameQueueTest, OnlyWholeFramesOfTheRunsSizeAreQueued)
{
    Queue t(4, DvSystem::Pal);
    const auto pal = Frame(DvSystem::Pal);
    const auto ntsc = Frame(DvSystem::Ntsc);
    // The sizes tried against a run of 144000-byte frames: 70000 (cut), the smaller NTSC frame and
    // 288000 (twice the size). The null pointer further down comes with the right size, so the
    // size check alone would not stop it.
    const std::vector<uint8_t> cut(pal.begin(), pal.begin() + 70000);
    const std::vector<uint8_t> dv50(288000, 0x1F);
    EXPECT_FALSE(t.q.Push(cut.data(), cut.size(), DVQueueFrame));
    EXPECT_FALSE(t.q.Push(ntsc.data(), ntsc.size(), DVQueueFrame));
    EXPECT_FALSE(t.q.Push(dv50.data(), dv50.size(), DVQueueFrame));
    EXPECT_FALSE(t.q.Push(nullptr, 144000, DVQueueFrame));
    EXPECT_EQ(t.q.FillCount(), 0);
    // Four refusals came before this on a ring of four. If each had used up a free slot, this push
    // would never return.
    EXPECT_TRUE(t.q.Push(pal.data(), pal.size(), DVQueueFrame));
}

// A sample's frame is held in its slot, not copied: the sample goes back to its allocator only when
// the frame is taken, skipped or the queue freed, and one the size rule refuses is never held.
TEST(DVFrameQueueTest, ASampleIsHeldUntilItsFrameIsTakenOrSkipped)
{
    HRESULT hr = S_OK;
    CComPtr<IMemAllocator> allocator(new CMemAllocator("frames", nullptr, &hr));
    // Three buffers of one PAL frame each: two for the frames the queue will hold and one spare.
    // Counting the free buffers then shows how many samples the queue still holds.
    ALLOCATOR_PROPERTIES want{3, 144000, 1, 0}, got{};
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
    ASSERT_EQ(S_OK, allocator->Commit());
    // Tells whether the allocator has a free buffer. The sample taken goes back when the lambda
    // returns, and AM_GBF_NOWAIT makes an empty allocator fail instead of blocking the test.
    const auto spare = [&] {
        CComPtr<IMediaSample> sample;
        return SUCCEEDED(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT));
    };
    // Copies a frame into a fresh sample. The length is given separately, so a sample can hold a
    // whole frame yet claim 70000 bytes.
    const auto fill = [&](const std::vector<uint8_t>& frame, LONG length) {
        CComPtr<IMediaSample> sample;
        EXPECT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        std::copy(frame.begin(), frame.end(), data);
        sample->SetActualDataLength(length);
        return sample;
    };
    {
        Queue t(4, DvSystem::Pal);
        const auto first = Frame(DvSystem::Pal, 5);
        const auto second = Frame(DvSystem::Pal, 6);
        // The temporary pointer from fill is gone at the end of this statement, so from here the
        // queue's own reference is what keeps the buffer in use.
        ASSERT_TRUE(t.q.Push(fill(first, LONG(first.size()))));
        ASSERT_TRUE(t.q.Push(fill(second, LONG(second.size()))));
        EXPECT_FALSE(t.q.Push(fill(first, 70000)));  // a cut chunk: refused, back at once
        EXPECT_TRUE(spare());
        {
            // Both held samples out and the spare taken: the allocator has none left.
            CComPtr<IMediaSample> last;
            ASSERT_EQ(S_OK, allocator->GetBuffer(&last, nullptr, nullptr, 0));
            EXPECT_FALSE(spare());
        }

        int h, m, sec, f;
        bool drop;
        t.q.PeekTimecode(&h, &m, &sec, &f, &drop, nullptr);
        EXPECT_EQ(f, 5);
        std::vector<BYTE> out(144000);
        ASSERT_EQ(t.q.Pop(out.data()), DVQueueFrame);
        EXPECT_EQ(out, first);
        {
            // With the first frame popped, two of the three buffers are free. Taking both leaves
            // none, which shows that the third is still with the queue. The block gives them back
            // before the next step.
            CComPtr<IMediaSample> a, b;
            EXPECT_EQ(S_OK, allocator->GetBuffer(&a, nullptr, nullptr, AM_GBF_NOWAIT));
            EXPECT_EQ(S_OK, allocator->GetBuffer(&b, nullptr, nullptr, AM_GBF_NOWAIT));
            EXPECT_FALSE(spare()) << "the second frame's sample is still held";
        }
        {
            // Asked for, a held frame's sample is handed over, not copied; a copied frame is copied.
            std::vector<BYTE> untouched(144000, 0xAB);
            IMediaSample* handed = nullptr;
            ASSERT_EQ(t.q.Pop(untouched.data(), &handed), DVQueueFrame);
            ASSERT_NE(handed, nullptr);
            BYTE* data = nullptr;
            handed->GetPointer(&data);
            EXPECT_TRUE(std::equal(second.begin(), second.end(), data));
            EXPECT_EQ(untouched, std::vector<BYTE>(144000, 0xAB));
            {
                CComPtr<IMediaSample> a, b;
                EXPECT_EQ(S_OK, allocator->GetBuffer(&a, nullptr, nullptr, AM_GBF_NOWAIT));
                EXPECT_EQ(S_OK, allocator->GetBuffer(&b, nullptr, nullptr, AM_GBF_NOWAIT));
                EXPECT_FALSE(spare()) << "the handed-over sample is the caller's to release";
                handed->Release();
                EXPECT_TRUE(spare());
            }
            ASSERT_TRUE(t.q.Push(first.data(), first.size(), DVQueueFrame));
            // The variable still holds the pointer released above, so the null below shows that
            // Pop writes it for a copied frame too.
            ASSERT_EQ(t.q.Pop(untouched.data(), &handed), DVQueueFrame);
            EXPECT_EQ(handed, nullptr);
            EXPECT_EQ(untouched, first);
        }
        ASSERT_TRUE(t.q.Push(fill(second, LONG(second.size()))));
        ASSERT_TRUE(t.q.Push(fill(first, LONG(first.size()))));
        // Drops the head frame without reading it. One entry stays behind, so the end of the block
        // tests the queue's destructor.
        t.q.Skip();
        EXPECT_EQ(t.q.FillCount(), 1);
        // The queue goes with a frame still in it: its sample comes back too.
    }
    // All three buffers must be free at once: the spare, the one skipped and the one the destroyed
    // queue gave up.
    CComPtr<IMediaSample> a, b, c;
    EXPECT_EQ(S_OK, allocator->GetBuffer(&a, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(S_OK, allocator->GetBuffer(&b, nullptr, nullptr, AM_GBF_NOWAIT));
    EXPECT_EQ(S_OK, allocator->GetBuffer(&c, nullptr, nullptr, AM_GBF_NOWAIT));
    a.Release();
    b.Release();
    c.Release();
    allocator->Decommit();
}

TEST(DVFrameQueueTest, PeeksReadTheHeadFrame)
{
    Queue t(4, DvSystem::Ntsc);
    const auto frame = Frame(DvSystem::Ntsc, 7);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    int h, m, s, f;
    bool drop = false;
    BYTE flag = 9;
    t.q.PeekTimecode(&h, &m, &s, &f, &drop, &flag);
    EXPECT_EQ((std::vector<int>{h, m, s, f}), (std::vector<int>{1, 2, 3, 7}));
    EXPECT_TRUE(drop);
    // Push was called without a flag, so the peek replaces the 9 with the default 0.
    EXPECT_EQ(flag, 0);
    int y, mo, d, hh, mi, ss;
    t.q.PeekRecordingDateTime(&y, &mo, &d, &hh, &mi, &ss);
    // The year comes back as two digits: 2004 gives 4.
    EXPECT_EQ((std::vector<int>{y, mo, d, hh, mi, ss}), (std::vector<int>{4, 7, 1, 12, 34, 56}));
    BYTE bits[4] = {};
    EXPECT_TRUE(t.q.PeekUserBits(bits));
    // User bits are stored low byte first, so 0x12345678 reads as 78 56 34 12.
    EXPECT_EQ((std::vector<int>{bits[0], bits[1], bits[2], bits[3]}), (std::vector<int>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(t.q.FillCount(), 1);

    std::vector<BYTE> out(144000);
    t.q.Pop(out.data());
    BYTE last[5];
    t.q.GetLastTimecodePack(last);
    // 0x13 is the identifier of the time code pack. The next byte holds the frame number in BCD
    // with the drop-frame flag in bit 6: 0x40 + 0x07 = 0x47.
    EXPECT_EQ(last[0], 0x13);
    EXPECT_EQ(last[1], 0x47);
}

TEST(DVFrameQueueTest, DateWithoutValidTimeGivesNothing)
{
    Queue t;
    fixtures::DvFrameDesc d;
    d.recDate = fixtures::RecDatePack(2004, 7, 1);
    // A recording time pack whose data bytes are all 0xFF carries no time. The date beside it is
    // valid, yet the peek gives -1 for all six values and not half an answer.
    d.recTime = fixtures::DvPack{0x63, 0xFF, 0xFF, 0xFF, 0xFF};
    const auto frame = fixtures::MakeDvFrame(d);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    int v[6];
    t.q.PeekRecordingDateTime(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    for (int x : v)
        EXPECT_EQ(x, -1);
}

TEST(DVFrameQueueTest, DvInfoFallsBackToTheSystemsVideoValues)
{
    Queue t(4, DvSystem::Ntsc);
    fixtures::DvFrameDesc d;
    d.system = DvSystem::Ntsc;
    // Without these two packs the frame says nothing about its video, so the video values checked
    // below must come from the queue's fallback for NTSC.
    d.vauxSource = false;
    d.vauxSourceControl = false;
    const auto frame = fixtures::MakeDvFrame(d);
    t.q.Push(frame.data(), frame.size(), DVQueueFrame);
    DVINFO info{};
    t.q.PeekDvInfo(&info);
    EXPECT_EQ(info.dwDVVAuxSrc, 0xFF00FFFFu);
    EXPECT_EQ(info.dwDVVAuxCtl, 0xFFFC8003u);
    EXPECT_EQ(info.dwDVReserved[0], 0u);
    EXPECT_EQ(info.dwDVReserved[1], 0u);
    // The audio packs of both halves.
    EXPECT_EQ(info.dwDVAAuxSrc & 0xFF, 0x14u);
    EXPECT_EQ(info.dwDVAAuxSrc1 & 0xFF, 0x14u);
    EXPECT_EQ(info.dwDVAAuxCtl, 0xFFA0CF3Fu);
}
