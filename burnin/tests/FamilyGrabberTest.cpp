// The grabbers on their own: what they store of each sample, what they leave alone, and that
// short or garbled samples are read no further than they reach.

#include "burnin/AVCGrabberTrans.h"
#include "burnin/M2TGrabberTrans.h"
#include "burnin/MP4GrabberTrans.h"

#include "avchd/AvcFrameMeta.h"
#include "com/ComPtr.h"
#include "dshow/base/Allocator.h"
#include "hdv/M2TFrameMetaMap.h"
#include "hdv/M2TMetaSample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/MdpmWriter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An empty member means the time is not set on the sample at all, which is different from a time
// of 0. The tests fill it by position: {0, 1, 5000, 63000} is start, stop, media start, media
// stop.
struct SampleTimes {
    std::optional<REFERENCE_TIME> start{}, stop{};
    std::optional<LONGLONG> mediaStart{}, mediaStop{};
};

// Runs one sample of exactly these bytes (nothing readable past them) through the filter.
HRESULT Feed(CTransInPlaceFilter& filter, Bytes bytes, const SampleTimes& t, SampleTimes* after = nullptr)
{
    HRESULT hr = S_OK;
    // The block is as long as the data, so a memory checker can notice a read past the end; spare
    // room would hide it. An empty sample still gets one byte, to have an address to point at,
    // while its stated length stays 0.
    auto buffer = std::make_unique<uint8_t[]>(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty())
        std::memcpy(buffer.get(), bytes.data(), bytes.size());
    // The sample and its buffer last for this one call, so a filter under test must copy what it
    // wants to keep.
    CMediaSample sample("test", nullptr, &hr, buffer.get(), LONG(bytes.size()));
    sample.SetActualDataLength(LONG(bytes.size()));
    REFERENCE_TIME s = t.start.value_or(0), e = t.stop.value_or(0);
    // A stop without a start is dropped, and a start without a stop is passed on with a null stop,
    // which gives the case of a sample that has no end time.
    if (t.start)
        sample.SetTime(&s, t.stop ? &e : nullptr);
    LONGLONG ms = t.mediaStart.value_or(0), me = t.mediaStop.value_or(0);
    if (t.mediaStart)
        sample.SetMediaTime(&ms, &me);
    // Transform is called directly, without pins or a running graph, so the result is the filter's
    // own verdict on the sample.
    hr = filter.Transform(&sample);
    if (after) {
        LONGLONG a = 0, b = 0;
        *after = {};
        // Only media times are reported back. If the filter removed them, GetMediaTime does not
        // return S_OK and both members stay empty; start and stop are not filled in.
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
    // The picture type sits in the top three bits of the byte after the delimiter's 0x09, followed
    // by the stop bit: type 0 gives 0x10, type 2 gives 0x50.
    Bytes unit = {0, 0, 0, 1, 0x09, uint8_t(pictureType << 5 | 0x10)};
    if (camera) {
        const fixtures::Bytes sei = fixtures::MdpmSeiNal(fixtures::MdpmEntries(*camera));
        unit.insert(unit.end(), sei.begin(), sei.end());
    }
    // The slice starts with 0x65 whichever type is asked for, so a test that sees different
    // picture types is seeing what the delimiter said.
    const Bytes slice = {0, 0, 1, 0x65, 0x88, 0x84};
    unit.insert(unit.end(), slice.begin(), slice.end());
    // 64 filler bytes without a start code lengthen the last unit; the cut cases below rely on
    // this tail.
    unit.resize(unit.size() + 64, 0x5A);
    return unit;
}

bool Stored(FrameMetaMap& map, uint64_t time, AvcRecordFields* fields, MetaTagTable* tags)
{
    const AvcFrameRecord* record = nullptr;
    // Finding a record is not enough: it must carry exactly the time asked for. On false, fields
    // and tags are left untouched, so callers assert before reading them.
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
    // With 1000 to a frame, the first sample's position of 5000 has to come out as frame number 5.
    grab->m_llFrameDuration = 1000;
    fixtures::CameraValues camera;
    camera.make = 0x0108;

    // A key picture with its camera data, then a B picture without: the values carry over.
    ASSERT_EQ(Feed(*grab, AccessUnit(0, camera), {0, 1, 5000, 63000}), S_OK);
    // Two things are checked with this sample: what is stored for it, and that its media times are
    // gone afterwards although the record still holds them.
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
    // The two makes differ in their low byte, 0x08 against 0x03, which is data[1] of entry 0xE0.
    // Reading 0x08 after this feed shows the later sample did not overwrite the record.
    other.make = 0x0103;
    ASSERT_EQ(Feed(*grab, AccessUnit(0, other), {667334, 667335}), S_OK);
    ASSERT_TRUE(Stored(map, 667334, &f, &tags));
    EXPECT_EQ(tags.Find(0xE0)->data[1], 0x08);
    // Four samples were fed for three distinct times; the repeated one is counted though it stores
    // nothing.
    EXPECT_EQ(grab->SamplesSeen(), 4);
}

TEST(FamilyGrabber, ShortAndGarbledSamplesAreReadNoFurtherThanTheyReach)
{
    fixtures::CameraValues camera;
    Bytes whole = AccessUnit(0, camera);
    Bytes garbledSei = whole;
    // Bytes 12 to 39 lie behind the six-byte delimiter, so the unit still begins properly and the
    // damage is met further in.
    for (size_t i = 12; i < 40 && i < garbledSei.size(); ++i)
        garbledSei[i] = 0xFF;
    // Cutting 60 bytes off the end leaves 4 of the 64 filler bytes, so that unit is whole up to
    // its slice but has almost nothing after it.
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
             // An SEI size is the sum of its 0xFF bytes and the byte that ends them: 4 x 255 + 127
             // = 1147 bytes claimed, with 49 present.
             Bytes b = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x06, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
             b.resize(b.size() + 49, 0x22);
             return b;
         }()},
        {"garbled SEI", garbledSei},
        {"all ones", Bytes(300, 0xFF)},
        {"start codes only", [] {
             // Gives 120 bytes in which each start code is followed directly by another, so the
             // units between them are empty.
             Bytes b;
             for (int i = 0; i < 40; ++i)
                 b.insert(b.end(), {0, 0, 1});
             return b;
         }()},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        CComPtr<CAVCGrabberTrans> grab(new CAVCGrabberTrans(&hr));
        // A fresh map for each case, so the size of 1 below can only be that case's own record.
        FrameMetaMap map;
        grab->m_pMetaMap = &map;
        EXPECT_EQ(Feed(*grab, c.bytes, {1000, 1001, 0, 0}), S_OK) << c.name;
        EXPECT_EQ(map.Size(), 1u) << c.name << ": every timed sample leaves its record";
    }
    // The same bytes go through the MP4 grabber, which copies the head of the sample instead of
    // parsing it, so here the stored bytes themselves can be compared.
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        CComPtr<CMP4GrabberTrans> grab(new CMP4GrabberTrans(&hr));
        FrameMetaMap map;
        grab->m_pMetaMap = &map;
        EXPECT_EQ(Feed(*grab, c.bytes, {1000, 1001}), S_OK) << c.name;
        const AvcFrameRecord* record = nullptr;
        ASSERT_TRUE(map.Lookup(1000, &record)) << c.name;
        // At most 208 bytes are kept. A 300-byte sample fills the record; the 120 bytes of start
        // codes leave bytes 120 to 207, which must read 0xFF.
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
    // The first sample counts upwards, so its first 208 bytes are all different and a copy from
    // the wrong offset would show. The second is a constant, to be told apart from it.
    Bytes first(300), second(208, 0x22);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = uint8_t(i);
    EXPECT_EQ(Feed(*grab, first, {400000, 800000}), S_OK);
    EXPECT_EQ(Feed(*grab, second, {400000, 800000}), S_OK);
    EXPECT_EQ(Feed(*grab, second, {800000, std::nullopt}), S_OK) << "a sample without a stop time passes";
    EXPECT_EQ(Feed(*grab, second, {}), S_OK);
    // Four samples, one record: the second repeats a time, the third has no stop and the fourth
    // has no times.
    EXPECT_EQ(map.Size(), 1u);
    const AvcFrameRecord* record = nullptr;
    ASSERT_TRUE(map.Lookup(400000, &record));
    EXPECT_EQ(record->streamTime, 400000u);
    EXPECT_EQ(std::memcmp(record->items, first.data(), 208), 0) << "the first 208 bytes of the first sample";

    // The two grabbers sit on different kinds of stream: each must accept the major type that the
    // other turns down.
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

// An HDV "Meta" sample as the readers send it: the header, then the payload it states.
Bytes HdvSample(const M2TMetaHeader& header, const Bytes& payload)
{
    // The length is always written from the payload, over whatever the caller's header says. A
    // test that wants a false length has to patch the finished bytes.
    M2TMetaHeader h = header;
    h.payloadLength = int32_t(payload.size());
    Bytes b(sizeof h);
    std::memcpy(b.data(), &h, sizeof h);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Hdv1080Payload(int firstFrame)
{
    // Three consecutive frames at 25 a second, beginning with firstFrame, go into one payload, as
    // a 1080 pack list describes three frames.
    const fixtures::HdvCameraValues start;
    const fixtures::HdvCameraValues f[3] = {fixtures::HdvCameraAt(start, firstFrame, 25, 1),
                                            fixtures::HdvCameraAt(start, firstFrame + 1, 25, 1),
                                            fixtures::HdvCameraAt(start, firstFrame + 2, 25, 1)};
    return fixtures::Hdv1080PackPayload(f, 1, 90000, false, 3, true, true);
}

const M2TFrameMeta* StoredHdv(M2TFrameMetaMap& map, int64_t time)
{
    const M2TFrameMeta* record = nullptr;
    // Unlike Stored(), this does not compare times: the map is keyed by the sample's start, while
    // streamTime comes from the header (400000 and 90000 in the test below). A negative streamTime
    // counts as nothing stored. The pointer leads into the map's record, so the map must outlive
    // it.
    return map.Lookup(time, &record) && record && record->streamTime >= 0 ? record : nullptr;
}

TEST(FamilyGrabber, TheM2TGrabberKeepsEachSamplesPacksUnderItsTime)
{
    HRESULT hr = S_OK;
    CComPtr<CM2TGrabberTrans> grab(new CM2TGrabberTrans(&hr));
    M2TFrameMetaMap map;
    map.SetEnabled(true);
    map.SetDateSourceMode(2);
    grab->m_pMetaMap = &map;
    M2TMetaHeader h{};
    h.streamTime = 90000;
    h.position = 4512;
    h.pictureType = 1;
    h.place = 2;
    ASSERT_EQ(Feed(*grab, HdvSample(h, Hdv1080Payload(0)), {400000, 800000}), S_OK);
    const M2TFrameMeta* r = StoredHdv(map, 400000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->streamTime, 90000);
    EXPECT_EQ(r->position, 4512);
    EXPECT_EQ(r->pictureType, 1);
    EXPECT_EQ(r->rateType, 2) << "25 frames a second from record 0x44";
    EXPECT_EQ(r->date[0], 0x62);
    EXPECT_EQ(r->date[1], 0x09) << "the time zone";
    EXPECT_EQ(r->time[0], 0x63);
    EXPECT_EQ(r->timecode[0], 0x13);
    EXPECT_EQ(r->frameCamera1[0], 0x70) << "the frame's own pack list";

    // The same time again keeps the first record; a sample without camera data still gives one,
    // without packs, and the rate carries over.
    M2TMetaHeader other = h;
    // Both the position and the packs differ from the first sample's, so the old position of 4512
    // shows that the repeat was ignored.
    other.position = 9999;
    ASSERT_EQ(Feed(*grab, HdvSample(other, Hdv1080Payload(3)), {400000, 800000}), S_OK);
    ASSERT_EQ(StoredHdv(map, 400000)->position, 4512);
    M2TMetaHeader empty = h;
    empty.noMetadata = 1;
    // 3600 further on, which is 40 ms at 90 kHz and matches the step of 400000 units of 100 ns
    // between the sample times.
    empty.streamTime = 93600;
    ASSERT_EQ(Feed(*grab, HdvSample(empty, {}), {800000, 1200000}), S_OK);
    r = StoredHdv(map, 800000);
    ASSERT_NE(r, nullptr);
    // 0xFF marks a pack that was not there. The earlier sample's date must not leak into this
    // record, whereas the rate does carry over.
    EXPECT_EQ(r->date[0], 0xFF);
    EXPECT_EQ(r->timecode[0], 0xFF);
    EXPECT_EQ(r->rateType, 2);
    EXPECT_EQ(grab->SamplesSeen(), 3);

    // 720p: packs from payload byte 5, dates as 0x92 and 0x93.
    CComPtr<CM2TGrabberTrans> grab720(new CM2TGrabberTrans(&hr));
    M2TFrameMetaMap map720;
    map720.SetEnabled(true);
    map720.SetDateSourceMode(2);
    grab720->m_pMetaMap = &map720;
    // Selects the 720p payload layout and so has to be set before the first sample arrives.
    grab720->m_b720 = true;
    M2TMetaHeader h720{};
    h720.streamTime = 90000;
    h720.rateCode = 7;
    h720.pictureType = 1;
    ASSERT_EQ(Feed(*grab720, HdvSample(h720, fixtures::Hdv720PackPayload(fixtures::HdvCameraValues{}, true)),
                   {166833, 333666}),
              S_OK);
    r = StoredHdv(map720, 166833);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->date[0], 0x62);
    EXPECT_EQ(r->time[0], 0x63);
    EXPECT_EQ(r->timecode[0], 0x13);
    EXPECT_EQ(r->camera1[0], 0x70);

    CMediaType video, stream;
    video.SetType(&MEDIATYPE_Video);
    stream.SetType(&MEDIATYPE_Stream);
    stream.SetSubtype(&MEDIASUBTYPE_None);
    EXPECT_EQ(grab->CheckInputType(&video), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(grab->CheckInputType(&stream), S_OK);
    EXPECT_EQ(grab->CheckInputType(nullptr), E_POINTER);
}

TEST(FamilyGrabber, ShortAndGarbledHdvSamplesAreReadNoFurtherThanTheyReach)
{
    M2TMetaHeader h{};
    h.streamTime = 90000;
    h.pictureType = 1;
    const Bytes whole = HdvSample(h, Hdv1080Payload(0));
    const Bytes whole720 = HdvSample(h, fixtures::Hdv720PackPayload(fixtures::HdvCameraValues{}, true));
    Bytes overstated = whole;
    // Patched after building, since HdvSample() would have put the true length back.
    reinterpret_cast<M2TMetaHeader*>(overstated.data())->payloadLength = 188;
    Bytes negative = whole;
    // The field is signed; taken as an unsigned size, -5 would become an enormous length.
    reinterpret_cast<M2TMetaHeader*>(negative.data())->payloadLength = -5;
    Bytes longRecord = whole;
    // The second payload byte is the first record's length; 0xFE makes it claim 254 bytes.
    longRecord[kM2TMetaHeaderBytes + 1] = 0xFE;
    // The record announces 0x29, that is 41 bytes, and 3 follow. The header's payload length is
    // correct here, so the record's own length is what must be checked.
    Bytes cutRecord = HdvSample(h, Bytes{0x44, 0x29, 1, 2, 3});
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"half a header", Bytes(whole.begin(), whole.begin() + 30)},
        {"a header alone", HdvSample(h, {})},
        {"payload cut short of what the header states", Bytes(whole.begin(), whole.end() - 20)},
        {"payload length beyond the sample", overstated},
        {"negative payload length", negative},
        {"a record longer than the payload", longRecord},
        {"record 0x44 cut after its length", cutRecord},
        {"720p payload cut inside a pack", Bytes(whole720.begin(), whole720.end() - 3)},
        {"all ones", Bytes(300, 0xFF)},
    };
    // Every case runs under both layouts, so each parser also meets payloads written for the other
    // one.
    for (const bool hd720 : {false, true})
        for (const auto& c : cases) {
            HRESULT hr = S_OK;
            CComPtr<CM2TGrabberTrans> grab(new CM2TGrabberTrans(&hr));
            M2TFrameMetaMap map;
            map.SetEnabled(true);
            grab->m_pMetaMap = &map;
            grab->m_b720 = hd720;
            EXPECT_EQ(Feed(*grab, c.bytes, {1000, 1001}), S_OK) << c.name;
            // Even an empty sample or half a header gives a record: the sample's start time is
            // enough to file it under.
            EXPECT_EQ(map.Size(), 1u) << c.name << ": every timed sample leaves its record";
        }
}

} // namespace
