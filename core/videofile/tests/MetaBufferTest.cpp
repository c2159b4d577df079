/*
 * Checks a buffer that takes DV frames, extracts their packs and hands out two parallel queues,
 * one of entries with packs and one of bare frame numbers. Each add feeds both queues, and the
 * caller owns what it takes from them. The tests cover order, truncated and empty samples, the
 * lasting effect of a flush, and adding on one thread while taking on another.
 */
#include "core/videofile/MetaBuffer.h"

#include "dshow/base/Interfaces.h"
#include "fixtures/DvFrameWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace fixtures;

namespace {

// A media sample over caller memory; only what the buffer asks of a sample answers.
class Sample final : public IMediaSample {
public:
    // Borrows the memory, which must outlive the sample.
    Sample(BYTE* data, LONG length) : m_data(data), m_length(length) {}
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is constant because the samples live on the stack and must not delete themselves
    // on release.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** ppBuffer) override
    {
        *ppBuffer = m_data;
        return m_data ? S_OK : E_POINTER;
    }
    LONG GetSize() override { return m_length; }
    HRESULT GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT IsSyncPoint() override { return S_OK; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    HRESULT IsPreroll() override { return S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return S_OK; }
    LONG GetActualDataLength() override { return m_length; }
    HRESULT SetActualDataLength(LONG length) override
    {
        m_length = length;
        return S_OK;
    }
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override
    {
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    BYTE* m_data;
    LONG m_length;
};

// Puts the given number in the frames field of the timecode, so that a test can recognise the
// frame by its packs.
std::vector<uint8_t> FrameWithTimecode(int frames)
{
    DvFrameDesc desc = RecordingFrame(DvSystem::Pal, frames, {1, 0, 0, 0}, 2004, 7, 1, 12, 0, 0);
    // Present only in the last two sequences of a 625/50 frame.
    desc.extra = {{10, DvArea::Subcode, 0, {0x14, 1, 2, 3, 4}}, {11, DvArea::Vaux, 20, {0x65, 1, 2, 3, 4}}};
    return MakeDvFrame(desc);
}

} // namespace

TEST(MetaBuffer, EntriesComeOutInOrderWithTheirPacks)
{
    CMetaBuffer buffer;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 3; ++n) {
        frames.push_back(FrameWithTimecode(n));
        // The sample is gone after this iteration, so the buffer can't go back to it once Add
        // returns.
        Sample sample(frames.back().data(), static_cast<LONG>(frames.back().size()));
        buffer.Add(&sample, 100 + n, static_cast<uint8_t>(n % 2));
    }
    for (int n = 0; n < 3; ++n) {
        // Taking passes ownership to the caller, hence the unique_ptr. Both queues are emptied in
        // step, so the two numbers must agree.
        std::unique_ptr<metaBufferEntry> entry(buffer.TakeEntry());
        std::unique_ptr<frameNumBufferEntry> number(buffer.TakeFrameNumber());
        ASSERT_TRUE(entry && number);
        EXPECT_EQ(entry->frameNumber, 100 + n);
        EXPECT_EQ(number->frameNumber, 100 + n);
        EXPECT_EQ(entry->flag, n % 2);
        EXPECT_EQ(number->flag, n % 2);
        ASSERT_TRUE(entry->packs.Has(0x13));
        // The low six bits of this byte hold the frame number in BCD, with flags above them. For 0
        // to 2 the BCD value equals the plain number.
        EXPECT_EQ(entry->packs.Find(0x13)[1] & 0x3F, n);
        EXPECT_TRUE(entry->packs.Has(0x62));
        EXPECT_TRUE(entry->packs.Has(0x70));
        // Sequences 10 and 11 are not read.
        EXPECT_FALSE(entry->packs.Has(0x14));
        EXPECT_FALSE(entry->packs.Has(0x65));
        EXPECT_FALSE(entry->packs.Has(0x00));
    }
    EXPECT_EQ(buffer.TakeEntry(), nullptr);
    EXPECT_EQ(buffer.TakeFrameNumber(), nullptr);
}

// A sample shorter than a frame gives the packs of its whole sequences and nothing past its end.
TEST(MetaBuffer, ShortSamplesGiveTheirWholeSequencesOnly)
{
    CMetaBuffer buffer;
    DvFrameDesc desc;
    desc.system = DvSystem::Ntsc;
    // Sequence 1 carries pack 0x13 and sequence 2 carries 0x70. The sample below holds sequences 0
    // and 1 whole and only 100 bytes of sequence 2, so 0x13 must be found and 0x70 must not.
    desc.extra = {{1, DvArea::Subcode, 0, {0x13, 0x05, 0x80, 0x80, 0xC0}}, {2, DvArea::Vaux, 0, {0x70, 1, 2, 3, 4}}};
    std::vector<uint8_t> frame = MakeDvFrame(desc);
    // The sample's memory ends where the sample does, so a read past it would be caught.
    const size_t length = 2 * kDifSequenceSize + 100;
    std::unique_ptr<BYTE[]> exact(new BYTE[length]);
    std::memcpy(exact.get(), frame.data(), length);
    Sample sample(exact.get(), static_cast<LONG>(length));
    buffer.Add(&sample, 7, 1);
    // An empty sample still gets an entry, one without packs, so frame numbers are not skipped.
    Sample empty(exact.get(), 0);
    buffer.Add(&empty, 8, 0);
    std::unique_ptr<metaBufferEntry> entry(buffer.TakeEntry());
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->packs.Has(0x13));
    EXPECT_FALSE(entry->packs.Has(0x70));
    // Reset frees the first entry as it takes the second.
    entry.reset(buffer.TakeEntry());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->frameNumber, 8);
    for (int id = 0; id < 256; ++id)
        EXPECT_FALSE(entry->packs.Has(static_cast<BYTE>(id)));
    // The two adds also queued two frame numbers, which belong to whoever takes them and are freed
    // here.
    delete buffer.TakeFrameNumber();
    delete buffer.TakeFrameNumber();
}

// Flush drops both waiting frames, and an add made after it yields nothing either, so a flushed
// buffer cannot be used again.
TEST(MetaBuffer, FlushEndsTakingForGood)
{
    CMetaBuffer buffer;
    auto frame = FrameWithTimecode(0);
    // This overload takes the frame's bytes directly, without a media sample.
    buffer.Add(frame.data(), frame.size(), 1, 0);
    buffer.Add(frame.data(), frame.size(), 2, 0);
    buffer.Flush();
    EXPECT_EQ(buffer.TakeEntry(), nullptr);
    EXPECT_EQ(buffer.TakeFrameNumber(), nullptr);
    buffer.Add(frame.data(), frame.size(), 3, 0);
    EXPECT_EQ(buffer.TakeEntry(), nullptr);
    EXPECT_EQ(buffer.TakeFrameNumber(), nullptr);
}

TEST(MetaBuffer, OneThreadAddsWhileAnotherTakes)
{
    CMetaBuffer buffer;
    const auto frame = FrameWithTimecode(0);
    constexpr int kFrames = 500;
    std::thread producer([&] {
        for (int n = 0; n < kFrames; ++n)
            buffer.Add(frame.data(), frame.size(), n, 0);
    });
    int next = 0;
    while (next < kFrames) {
        if (std::unique_ptr<metaBufferEntry> e{buffer.TakeEntry()}) {
            // Once an entry can be taken, its frame number must be available too, even while the
            // producer is in the middle of another add. A miss here would mean the queues had come
            // apart.
            std::unique_ptr<frameNumBufferEntry> f{buffer.TakeFrameNumber()};
            ASSERT_TRUE(f);
            EXPECT_EQ(e->frameNumber, next);
            EXPECT_EQ(f->frameNumber, next);
            ++next;
        } else {
            // An empty buffer returns null without waiting, so the taker gives up its time slice
            // and tries again.
            std::this_thread::yield();
        }
    }
    // By now all 500 frames have been taken, so the producer has nothing left to add and the join
    // ends promptly.
    producer.join();
}
