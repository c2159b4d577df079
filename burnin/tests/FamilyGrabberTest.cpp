// The two grabbers on their own: what they store of each sample, what they leave alone, and that
// short or garbled samples are read no further than they reach.

#include "burnin/AVCGrabberTrans.h"
#include "burnin/MP4GrabberTrans.h"

#include "avchd/AvcFrameMeta.h"
#include "com/ComPtr.h"
#include "dshow/base/Allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fixtures/AvchdClipWriter.h"
#include "fixtures/MdpmWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SampleTimes {
    std::optional<REFERENCE_TIME> start, stop;
    std::optional<LONGLONG> mediaStart, mediaStop;
};

// Runs one sample of exactly these bytes (nothing readable past them) through the filter.
HRESULT Feed(CTransInPlaceFilter& filter, Bytes bytes, const SampleTimes& t, SampleTimes* after = nullptr)
{
    HRESULT hr = S_OK;
    auto buffer = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    CMediaSample sample("test", nullptr, &hr, buffer.get(), LONG(bytes.size()));
    sample.SetActualDataLength(LONG(bytes.size()));
    REFERENCE_TIME s = t.start.value_or(0), e = t.stop.value_or(0);
    if (t.start)
        sample.SetTime(&s, t.stop ? &e : nullptr);
    LONGLONG ms = t.mediaStart.value_or(0), me = t.mediaStop.value_or(0);
    if (t.mediaStart)
        sample.SetMediaTime(&ms, &me);
    hr = filter.Transform(&sample);
    if (after) {
        LONGLONG a = 0, b = 0;
        *after = {};
        if (sample.GetMediaTime(&a, &b) == S_OK) {
            after->mediaStart = a;
            after->mediaStop = b;
        }
    }
    return hr;
}

Bytes Nal(std::initializer_list<uint8_t> bytes) { return Bytes(bytes); }

// An access unit as the AVCHD reader delivers it: delimiter, the camera's SEI when given, a slice.
Bytes AccessUnit(int pictureType, const std::optional<fixtures::CameraValues>& camera)
{
    Bytes unit = {0, 0, 0, 1, 0x09, uint8_t(pictureType << 5 | 0x10)};
    if (camera) {
        const fixtures::Bytes sei = fixtures::MdpmSeiNal(fixtures::MdpmEntries(*camera));
        unit.insert(unit.end(), sei.begin(), sei.end());
    }
    const Bytes slice = {0, 0, 1, 0x65, 0x88, 0x84};
    unit.insert(unit.end(), slice.begin(), slice.end());
    unit.resize(unit.size() + 64, 0x5A);
    return unit;
}

bool Stored(FrameMetaMap& map, uint64_t time, AvcRecordFields* fields, MetaTagTable* tags)
{
    const AvcFrameRecord* record = nullptr;
    if (!map.Lookup(time, &record) || !record || record->streamTime != time)
        return false;
    ReadAvcFrameRecord(*record, fields, tags);
    return true;
}

TEST(FamilyGrabber, TheAvcGrabberKeepsEachUnitsCameraDataUnderItsTime)
{
    HRESULT hr = S_OK;
    CComPtr<CAVCGrabberTrans> grab(new CAVCGrabberTrans(&hr));
    FrameMetaMap map;
    grab->m_pMetaMap = &map;
    grab->m_llFrameDuration = 1000;
    fixtures::CameraValues camera;
    camera.make = 0x0108;

    // A key picture with its camera data, then a B picture without: the values carry over.
    ASSERT_EQ(Feed(*grab, AccessUnit(0, camera), {0, 1, 5000, 63000}), S_OK);
    SampleTimes after;
    ASSERT_EQ(Feed(*grab, AccessUnit(2, std::nullopt), {333667, 333668, 6000, 66003}, &after), S_OK);
    EXPECT_FALSE(after.mediaStart) << "the decoder gets the sample without the reader's media times";
    AvcRecordFields f;
    MetaTagTable tags;
    ASSERT_TRUE(Stored(map, 0, &f, &tags));
    EXPECT_EQ(f.position, 5000);
    EXPECT_EQ(f.frameNumber, 5);
    EXPECT_EQ(f.pts90k, 63000);
    EXPECT_EQ(f.pictureType, 0);
    ASSERT_NE(tags.Find(0x18), nullptr);
    ASSERT_NE(tags.Find(0xE0), nullptr);
    EXPECT_EQ(tags.Find(0xE0)->data[1], 0x08);
    ASSERT_TRUE(Stored(map, 333667, &f, &tags));
    EXPECT_EQ(f.pictureType, 2);
    EXPECT_EQ(f.pts90k, 66003);
    EXPECT_NE(tags.Find(0x18), nullptr) << "the key picture's values carry over";

    // The next key picture without camera data: the values stay until a list replaces them.
    ASSERT_EQ(Feed(*grab, AccessUnit(0, std::nullopt), {667334, 667335}), S_OK);
    ASSERT_TRUE(Stored(map, 667334, &f, &tags));
    EXPECT_EQ(f.position, -1) << "no media times";
    EXPECT_NE(tags.Find(0x18), nullptr);

    // The first record of a time stays.
    fixtures::CameraValues other = camera;
    other.make = 0x0103;
    ASSERT_EQ(Feed(*grab, AccessUnit(0, other), {667334, 667335}), S_OK);
    ASSERT_TRUE(Stored(map, 667334, &f, &tags));
    EXPECT_EQ(tags.Find(0xE0)->data[1], 0x08);
    EXPECT_EQ(grab->SamplesSeen(), 4);
}

TEST(FamilyGrabber, ShortAndGarbledSamplesAreReadNoFurtherThanTheyReach)
{
    fixtures::CameraValues camera;
    Bytes whole = AccessUnit(0, camera);
    Bytes garbledSei = whole;
    for (size_t i = 12; i < 40 && i < garbledSei.size(); ++i)
        garbledSei[i] = 0xFF;
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"a start code", {0, 0, 1}},
        {"a delimiter alone", Nal({0, 0, 0, 1, 0x09})},
        {"cut inside the SEI", Bytes(whole.begin(), whole.begin() + 30)},
        {"cut before the last 48 bytes", Bytes(whole.begin(), whole.end() - 60)},
        {"SEI with a huge payload size", [] {
             Bytes b = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x06, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
             b.resize(b.size() + 49, 0x22);
             return b;
         }()},
        {"garbled SEI", garbledSei},
        {"all ones", Bytes(300, 0xFF)},
        {"start codes only", [] {
             Bytes b;
             for (int i = 0; i < 40; ++i)
                 b.insert(b.end(), {0, 0, 1});
             return b;
         }()},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        CComPtr<CAVCGrabberTrans> grab(new CAVCGrabberTrans(&hr));
        FrameMetaMap map;
        grab->m_pMetaMap = &map;
        EXPECT_EQ(Feed(*grab, c.bytes, {1000, 1001, 0, 0}), S_OK) << c.name;
        EXPECT_EQ(map.Size(), 1u) << c.name << ": every timed sample leaves its record";
    }
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        CComPtr<CMP4GrabberTrans> grab(new CMP4GrabberTrans(&hr));
        FrameMetaMap map;
        grab->m_pMetaMap = &map;
        EXPECT_EQ(Feed(*grab, c.bytes, {1000, 1001}), S_OK) << c.name;
        const AvcFrameRecord* record = nullptr;
        ASSERT_TRUE(map.Lookup(1000, &record)) << c.name;
        const size_t taken = std::min<size_t>(c.bytes.size(), 208);
        EXPECT_TRUE(std::equal(c.bytes.begin(), c.bytes.begin() + ptrdiff_t(taken), record->items)) << c.name;
        for (size_t i = taken; i < 208; ++i)
            ASSERT_EQ(record->items[i], 0xFF) << c.name << ": byte " << i << " is not the sample's";
    }
}

TEST(FamilyGrabber, TheMp4GrabberStoresTimedSamplesOnceEach)
{
    HRESULT hr = S_OK;
    CComPtr<CMP4GrabberTrans> grab(new CMP4GrabberTrans(&hr));
    FrameMetaMap map;
    grab->m_pMetaMap = &map;
    Bytes first(300), second(208, 0x22);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = uint8_t(i);
    EXPECT_EQ(Feed(*grab, first, {400000, 800000}), S_OK);
    EXPECT_EQ(Feed(*grab, second, {400000, 800000}), S_OK);
    EXPECT_EQ(Feed(*grab, second, {800000, std::nullopt}), S_OK) << "a sample without a stop time passes";
    EXPECT_EQ(Feed(*grab, second, {}), S_OK);
    EXPECT_EQ(map.Size(), 1u);
    const AvcFrameRecord* record = nullptr;
    ASSERT_TRUE(map.Lookup(400000, &record));
    EXPECT_EQ(record->streamTime, 400000u);
    EXPECT_EQ(std::memcmp(record->items, first.data(), 208), 0) << "the first 208 bytes of the first sample";

    CMediaType video, stream;
    video.SetType(&MEDIATYPE_Video);
    stream.SetType(&MEDIATYPE_Stream);
    EXPECT_EQ(grab->CheckInputType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(grab->CheckInputType(&stream), S_OK);
    HRESULT made = S_OK;
    CComPtr<CAVCGrabberTrans> avc(new CAVCGrabberTrans(&made));
    EXPECT_EQ(avc->CheckInputType(&stream), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(avc->CheckInputType(&video), S_OK);
}

} // namespace
