// The input allocators and the copy ring: buffer counts, regions, waiting for room and aborting.

#include "writers/CopyRing.h"
#include "writers/MuxAllocator.h"

#include "MuxTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

// A request no larger than the frame size given to the constructor is raised to the minimum count,
// which is 100 until SetMinBuffers changes it. A larger request keeps its own count.
TEST(MuxAllocator, AsksForManyBuffersUpToAFrameSize)
{
    HRESULT hr = S_OK;
    auto* allocator = new MuxAllocator(VideoInfoType(MEDIASUBTYPE_YUY2, 1920, 1080, 16, 0), 1920 * 1080 * 4, &hr);
    allocator->AddRef();
    struct Case {
        LONG buffers, size, expected;
    };
    // The frame size is 1920 * 1080 * 4 = 8294400 bytes and the limit includes it: one byte more,
    // and the 4 buffers asked for stay 4. The minimum is a floor, so 120 is not cut to 100.
    for (const Case& c : {Case{4, 3110400, 100}, Case{4, 8294400, 100}, Case{4, 8294401, 4}, Case{120, 1000, 120}}) {
        SCOPED_TRACE(c.size);
        ALLOCATOR_PROPERTIES request{c.buffers, c.size, 1, 0}, actual{};
        ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(actual.cBuffers, c.expected);
    }
    IMuxMemAllocator* mux = nullptr;
    ASSERT_EQ(allocator->QueryInterface(IID_IMuxMemAllocator, reinterpret_cast<void**>(&mux)), S_OK);
    int count = 0;
    EXPECT_EQ(mux->GetMinBuffers(&count), S_OK);
    EXPECT_EQ(count, 100);
    EXPECT_EQ(mux->GetMinBuffers(nullptr), E_POINTER);
    // The new minimum takes effect at the next SetProperties, where 4 buffers become 30.
    mux->SetMinBuffers(30);
    ALLOCATOR_PROPERTIES request{4, 1000, 1, 0}, actual{};
    allocator->SetProperties(&request, &actual);
    EXPECT_EQ(actual.cBuffers, 30);
    mux->Release();
    allocator->Release();

    // Sound: no frame size, every request is raised.
    auto* sound = new MuxAllocator(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16), 0, &hr);
    sound->AddRef();
    ALLOCATOR_PROPERTIES big{2, 1 << 22, 1, 0};
    sound->SetProperties(&big, &actual);
    EXPECT_EQ(actual.cBuffers, 100);
    sound->Release();
}

// Two copies of 40 bytes fit at offsets 0 and 40 of the 100; the 20 bytes left are too few for a
// third. Hold comes before Consume, so that a region is still claimed once it stops being pending.
TEST(CopyRing, CopiesHoldsAndReleasesRegions)
{
    CopyRing ring;
    ASSERT_TRUE(ring.Reallocate(100));
    const Bytes a(40, 1), b(40, 2), c(40, 3);
    BYTE* first = ring.CopyIn(a.data(), 40);
    ASSERT_EQ(first, ring.Buffer());
    EXPECT_EQ(ring.Hold(first, 40), S_OK);
    EXPECT_EQ(ring.Consume(first, 40), S_OK);
    BYTE* second = ring.CopyIn(b.data(), 40);
    ASSERT_EQ(second, ring.Buffer() + 40);
    EXPECT_EQ(ring.Consume(ring.Buffer(), 40), E_INVALIDARG);  // not the start of the pending data
    ring.Hold(second, 40);
    ring.Consume(second, 40);
    EXPECT_TRUE(ring.InUse());
    EXPECT_FALSE(ring.Reallocate(200));
    // The next copy would run past the end: it goes to the start once the first copy is released.
    EXPECT_EQ(ring.Release(first, 40), S_OK);
    BYTE* third = ring.CopyIn(c.data(), 40);
    ASSERT_EQ(third, ring.Buffer());
    EXPECT_EQ(third[39], 3);
    // Only the second copy, at offset 40, is held now, so no held region starts at offset 1.
    EXPECT_EQ(ring.Release(first + 1, 39), E_INVALIDARG);
    // 90 + 20 = 110 runs past the 100 bytes of the ring.
    EXPECT_EQ(ring.Hold(ring.Buffer() + 90, 20), E_INVALIDARG);
    // More than the whole ring can never fit, so the copy fails at once instead of waiting.
    const Bytes huge(101, 0);
    EXPECT_EQ(ring.CopyIn(huge.data(), 101), nullptr);
}

TEST(CopyRing, ACopyWaitsForRoomAndAnAbortEndsTheWait)
{
    CopyRing ring;
    ASSERT_TRUE(ring.Reallocate(100));
    const Bytes a(60, 1);
    // With 60 of 100 bytes held, another 60 fit neither behind them nor in front.
    BYTE* held = ring.CopyIn(a.data(), 60);
    ring.Hold(held, 60);
    ring.Consume(held, 60);

    std::atomic<int> state{0};
    BYTE* waited = nullptr;
    std::thread copier([&] {
        // The copier writes this pointer and the test reads it only after join, so it need not be
        // atomic.
        waited = ring.CopyIn(a.data(), 60);
        state = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(state.load(), 0);
    ring.Release(held, 60);  // room again: the copy goes to the start
    copier.join();
    EXPECT_EQ(waited, ring.Buffer());

    // Holding the new copy fills the ring again for the second wait.
    ring.Hold(waited, 60);
    ring.Consume(waited, 60);
    std::thread blocked([&] { state = ring.CopyIn(a.data(), 60) ? 2 : 3; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto aborted = std::chrono::steady_clock::now();
    ring.Abort();
    blocked.join();
    EXPECT_EQ(state.load(), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - aborted, std::chrono::milliseconds(1000));
    // 10 bytes would fit beside the 60 held, but an abort lasts until Resume.
    EXPECT_EQ(ring.CopyIn(a.data(), 10), nullptr);
    ring.Resume();
    ring.Release(waited, 60);
    EXPECT_NE(ring.CopyIn(a.data(), 10), nullptr);
}
