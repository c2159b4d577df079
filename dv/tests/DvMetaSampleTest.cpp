// The DV metadata sample: its rate type, the record built from a video sample and the sample
// filled from the record.

#include "DvSourceTestSupport.h"

#include "core/text/TimeCode.h"
#include "dv/DvMetaSample.h"

namespace {

// A sample of a committed memory allocator holding the bytes.
struct HeldSample {
    // The allocator is held for as long as the sample, because the sample's memory belongs to it.
    CComPtr<IMemAllocator> allocator;
    IMediaSample* sample = nullptr;
    // A size of 0 makes the buffer just as large as the bytes. Any other size must be at least
    // that large, since the copy below is bounded by the bytes alone.
    explicit HeldSample(const std::vector<BYTE>& bytes, LONG size = 0)
    {
        CreateMemoryAllocator(&allocator);
        ALLOCATOR_PROPERTIES want{1, size ? size : LONG(bytes.size()), 1, 0}, got{};
        allocator->SetProperties(&want, &got);
        allocator->Commit();
        allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        std::memcpy(p, bytes.data(), bytes.size());
        // The length set is that of the bytes, not of the buffer. A sample made with 16 bytes and
        // a larger size therefore starts at 16, and a filler has to set the length itself.
        sample->SetActualDataLength(LONG(bytes.size()));
    }
    ~HeldSample()
    {
        // GetBuffer handed over a reference in a plain pointer, so it is given back by hand, and
        // before the allocator is decommitted.
        sample->Release();
        allocator->Decommit();
    }
};

// One row: the system, which packs the frame carries and the drop flag of its timecode, then the
// rate type expected from them.
struct RateCase {
    const char* name;
    fixtures::DvSystem system;
    bool vauxSource;
    bool timecode;
    bool drop;
    int32_t rateType;
};
void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

// PAL gives FrameRate25 with or without the source pack. NTSC gives FrameRate30 only when the
// source pack is there and the timecode is non-drop; without either pack it falls back to
// FrameRate2997Drop, as the last row shows with a non-drop timecode.
const RateCase kRates[] = {
    {"Pal", fixtures::DvSystem::Pal, true, true, false, FrameRate25},
    {"NtscWithoutTimecode", fixtures::DvSystem::Ntsc, true, false, false, FrameRate2997Drop},
    {"NtscNonDropTimecode", fixtures::DvSystem::Ntsc, true, true, false, FrameRate30},
    {"NtscDropTimecode", fixtures::DvSystem::Ntsc, true, true, true, FrameRate2997Drop},
    {"PalWithoutVauxSource", fixtures::DvSystem::Pal, false, true, false, FrameRate25},
    {"NtscWithoutVauxSource", fixtures::DvSystem::Ntsc, false, true, false, FrameRate2997Drop},
};

class DvMetaSampleRate : public testing::TestWithParam<RateCase> {};

} // namespace

TEST_P(DvMetaSampleRate, FollowsTheSourcePackAndTheTimecode)
{
    const RateCase& c = GetParam();
    fixtures::DvFrameDesc desc;
    desc.system = c.system;
    desc.vauxSource = c.vauxSource;
    if (c.timecode)
        desc.timecode = fixtures::DvTimecode{1, 2, 3, 4, c.drop};
    const auto frame = fixtures::MakeDvFrame(desc);
    HeldSample held(frame);
    // The caller owns the record that comes back, so it goes straight into a unique_ptr.
    std::unique_ptr<DvMetaRecord> record(BuildDvMetaRecord(held.sample, false));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sample.rateType, c.rateType);
}

INSTANTIATE_TEST_SUITE_P(Rates, DvMetaSampleRate, testing::ValuesIn(kRates),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DvMetaSample, RecordCarriesThePacksTimesAndFlagsOfTheVideoSample)
{
    const auto frame = fixtures::MakeDvFrame(
        fixtures::RecordingFrame(fixtures::DvSystem::Pal, 3, {10, 0, 0, 0, false}, 2004, 7, 1, 12, 0, 0));
    HeldSample held(frame);
    REFERENCE_TIME start = 1200000, stop = 1600000;
    held.sample->SetTime(&start, &stop);
    // The media time is one frame long, so the 4 expected back from the filled sample is also the
    // record's mediaTime plus one.
    LONGLONG mediaStart = 3, mediaStop = 4;
    held.sample->SetMediaTime(&mediaStart, &mediaStop);
    held.sample->SetSyncPoint(TRUE);
    held.sample->SetDiscontinuity(TRUE);
    // The second argument is true here and must come out as lastFrame 1.
    std::unique_ptr<DvMetaRecord> record(BuildDvMetaRecord(held.sample, true));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->lastFrame, 1);
    EXPECT_EQ(record->start, start);
    EXPECT_EQ(record->stop, stop);
    EXPECT_EQ(record->mediaTime, 3);
    EXPECT_TRUE(record->syncPoint);
    EXPECT_TRUE(record->discontinuity);
    // This flag was not set on the sample. It shows that the flags are read one by one and not all
    // raised together.
    EXPECT_FALSE(record->preroll);
    // The same frame is gathered a second time without the record. The comparison covers the whole
    // table, so entries without a pack must match as well.
    DvPackTable expected;
    expected.Reset();
    GatherDvPacks(expected, frame.data(), frame.size());
    EXPECT_EQ(std::memcmp(&record->sample.packs, &expected, sizeof expected), 0);
    // Two empty tables would also compare equal; this makes sure that packs were really found.
    ASSERT_TRUE(record->sample.packs.Has(DvPackTimecode));

    // The sample made from the record.
    HeldSample out(std::vector<BYTE>(16), kDvMetaSampleSize);
    ASSERT_EQ(FillDvMetaSample(out.sample, *record), S_OK);
    EXPECT_EQ(out.sample->GetActualDataLength(), kDvMetaSampleSize);
    REFERENCE_TIME s = 0, e = 0;
    EXPECT_EQ(out.sample->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, start);
    EXPECT_EQ(e, stop);
    LONGLONG ms = 0, me = 0;
    ASSERT_EQ(out.sample->GetMediaTime(&ms, &me), S_OK);
    EXPECT_EQ(ms, 3);
    EXPECT_EQ(me, 4);
    EXPECT_EQ(out.sample->IsDiscontinuity(), S_OK);
    BYTE* p = nullptr;
    out.sample->GetPointer(&p);
    int32_t rate = 0;
    // The sample's layout is four bytes of rate type followed directly by the pack table, which is
    // why the next comparison starts at p + 4.
    std::memcpy(&rate, p, 4);
    EXPECT_EQ(rate, FrameRate25);
    EXPECT_EQ(std::memcmp(p + 4, &expected, sizeof expected), 0);
}

TEST(DvMetaSample, AVideoSampleWithoutMediaTimeGivesAMetaSampleWithoutOne)
{
    HeldSample held(fixtures::MakeDvFrame(fixtures::DvFrameDesc{}));
    std::unique_ptr<DvMetaRecord> record(BuildDvMetaRecord(held.sample, false));
    // In the record -1 means that there is no media time, as 0 is a valid first frame.
    EXPECT_EQ(record->mediaTime, -1);
    HeldSample out(std::vector<BYTE>(16), kDvMetaSampleSize);
    LONGLONG ms = 7, me = 8;
    // The target gets an old media time first, so the test passes only if the filling clears it,
    // not if it merely leaves it alone.
    out.sample->SetMediaTime(&ms, &me);
    FillDvMetaSample(out.sample, *record);
    EXPECT_NE(out.sample->GetMediaTime(&ms, &me), S_OK);
}

TEST(DvMetaSample, TheStreamTypeIsAPlainFixedSizeStream)
{
    CMediaType mt = DvMetaMediaType();
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Stream);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_None);
    EXPECT_EQ(*mt.FormatType(), FORMAT_None);
    EXPECT_TRUE(mt.IsFixedSize());
    // The type counts in single bytes, as usual for a stream; the samples themselves are
    // kDvMetaSampleSize long.
    EXPECT_EQ(mt.GetSampleSize(), 1u);
}
