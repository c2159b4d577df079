// The decoder test sources: the one type each offers, its buffers, and that it never delivers.

#include "decoders/DecoderTestSource.h"

#include "codecs/CodecIds.h"
#include "codecs/testsupport/AvStreamSource.h"
#include "com/ComPtr.h"
#include "core/graph/GraphPins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// What a media type of one kind must hold, field by field; both the type test and the graph test
// run over these rows.
struct TypeCase {
    DecoderStreamKind kind;
    const GUID* major;
    const GUID* subtype;
    BOOL fixed;
    BOOL temporal;
    const GUID* format;
    // Size of the whole format block, fixed header plus codec data: for Avc 132 + 139 = 271, for
    // Hevc 132 + 123 = 255, for Aac 18 + 2 = 20.
    ULONG length;
};

const TypeCase kTypes[] = {
    {DecoderStreamKind::Aac, &MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, TRUE, FALSE, &FORMAT_WaveFormatEx, 20},
    {DecoderStreamKind::Ac3, &MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3, TRUE, FALSE, &FORMAT_WaveFormatEx, 18},
    {DecoderStreamKind::Avc, &MEDIATYPE_Video, &MEDIASUBTYPE_H264, TRUE, FALSE, &FORMAT_MPEG2Video, 271},
    {DecoderStreamKind::Hevc, &MEDIATYPE_Video, &MEDIASUBTYPE_HVC1, FALSE, TRUE, &FORMAT_MPEG2Video, 255},
    {DecoderStreamKind::Mpeg4, &MEDIATYPE_Video, &MEDIASUBTYPE_MP4V, TRUE, FALSE, &FORMAT_VideoInfo, 119},
    {DecoderStreamKind::Mpeg2, &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, TRUE, FALSE, &FORMAT_MPEG2Video, 286},
};

// A failed fill is recorded without stopping the test, and the type is returned as it stands.
CMediaType TypeOf(DecoderStreamKind kind)
{
    CMediaType mt;
    EXPECT_TRUE(FillDecoderTestType(kind, &mt));
    return mt;
}

// Nothing is checked against cbFormat, so from + count must stay within the block.
std::vector<BYTE> Bytes(const CMediaType& mt, size_t from, size_t count)
{
    return std::vector<BYTE>(mt.Format() + from, mt.Format() + from + count);
}

// An allocator that grants at most the given buffer size.
class SmallAllocator : public CMemAllocator {
public:
    SmallAllocator(LONG largest, HRESULT* phr) : CMemAllocator("small", nullptr, phr), m_largest(largest) {}
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        ALLOCATOR_PROPERTIES capped = *request;
        // The cap is put on a copy, so the caller's request keeps its size and the base class
        // succeeds with less. Only the granted properties reveal the shortfall.
        capped.cbBuffer = std::min(capped.cbBuffer, m_largest);
        return CMemAllocator::SetProperties(&capped, actual);
    }

private:
    LONG m_largest;
};

} // namespace

TEST(DecoderTestSource, EachKindOffersItsOneType)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const CMediaType mt = TypeOf(c.kind);
        EXPECT_EQ(mt.majortype, *c.major);
        EXPECT_EQ(mt.subtype, *c.subtype);
        EXPECT_EQ(mt.bFixedSizeSamples, c.fixed);
        EXPECT_EQ(mt.bTemporalCompression, c.temporal);
        // A sample size of 1 is expected even for Hevc, whose samples aren't marked as fixed in
        // size.
        EXPECT_EQ(mt.lSampleSize, 1u);
        EXPECT_EQ(mt.formattype, *c.format);
        EXPECT_EQ(mt.cbFormat, c.length);
        EXPECT_EQ(mt.pUnk, nullptr);
    }
}

TEST(DecoderTestSource, FormatBlocksDescribeHdStreams)
{
    const CMediaType aac = TypeOf(DecoderStreamKind::Aac);
    // A WAVEFORMATEX, low byte first: 80 BB 00 00 is 0xBB80 = 48000 samples per second. The size
    // field at offset 16 holds 2 and counts the two bytes after the 18-byte structure.
    EXPECT_EQ(Bytes(aac, 0, 20), (std::vector<BYTE>{0xFF, 0, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 1, 0, 16, 0, 2, 0,
                                                     0x11, 0x90}));
    const CMediaType ac3 = TypeOf(DecoderStreamKind::Ac3);
    // Here the size field is 0, so the block ends with the structure. The block alignment 00 06
    // reads 0x0600 = 1536.
    EXPECT_EQ(Bytes(ac3, 0, 18), (std::vector<BYTE>{0x00, 0x20, 6, 0, 0x80, 0xBB, 0, 0, 0x80, 0xBB, 0, 0, 0x00, 0x06,
                                                     0, 0, 0, 0}));

    const CMediaType avc = TypeOf(DecoderStreamKind::Avc);
    // The cast relies on the type being FORMAT_MPEG2Video, where the sequence header begins at
    // offset 132.
    const auto* avcInfo = reinterpret_cast<const MPEG2VIDEOINFO*>(avc.Format());
    EXPECT_EQ(avcInfo->hdr.rcSource.right, 1920);
    EXPECT_EQ(avcInfo->hdr.rcTarget.bottom, 1080);
    EXPECT_EQ(avcInfo->hdr.bmiHeader.biSize, 40u);
    EXPECT_EQ(avcInfo->hdr.bmiHeader.biPlanes, 0);
    EXPECT_EQ(avcInfo->cbSequenceHeader, 139u);
    EXPECT_EQ(avcInfo->dwProfile, 0u);
    EXPECT_EQ(Bytes(avc, 132, 6), (std::vector<BYTE>{0, 0, 0, 1, 0x27, 0x64}));
    // The last eight bytes, 263 + 8 = 271: a second start code opens another unit inside the same
    // header.
    EXPECT_EQ(Bytes(avc, 263, 8), (std::vector<BYTE>{0x00, 0x00, 0x00, 0x01, 0x28, 0xEA, 0x43, 0xCB}));

    const CMediaType hevc = TypeOf(DecoderStreamKind::Hevc);
    const auto* hevcInfo = reinterpret_cast<const MPEG2VIDEOINFO*>(hevc.Format());
    // The source rectangle stays empty for Hevc; the picture size is given by the bitmap header
    // alone.
    EXPECT_EQ(hevcInfo->hdr.rcSource.right, 0);
    EXPECT_EQ(hevcInfo->hdr.bmiHeader.biWidth, 1920);
    EXPECT_EQ(hevcInfo->hdr.bmiHeader.biHeight, 1080);
    EXPECT_EQ(hevcInfo->cbSequenceHeader, 123u);
    EXPECT_EQ(hevcInfo->dwProfile, 1u);
    EXPECT_EQ(hevcInfo->dwFlags, 4u);
    // Unlike the Avc data, this header doesn't begin with a start code.
    EXPECT_EQ(Bytes(hevc, 132, 3), (std::vector<BYTE>{0x01, 0x01, 0x60}));
    EXPECT_EQ(Bytes(hevc, 252, 3), (std::vector<BYTE>{0x84, 0x26, 0x24}));

    const CMediaType mp4v = TypeOf(DecoderStreamKind::Mpeg4);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mp4v.Format());
    // In units of 100 ns: 10,000,000 / 333666 is about 29.97 frames per second.
    EXPECT_EQ(vih->AvgTimePerFrame, 333666);
    EXPECT_EQ(vih->bmiHeader.biWidth, 1280);
    EXPECT_EQ(vih->bmiHeader.biHeight, 720);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    // Low byte first this is 4D 50 34 56, "MP4V".
    EXPECT_EQ(vih->bmiHeader.biCompression, 0x5634504Du);
    // 1280 * 720 * 3 bytes, matching the 24 bits per pixel above.
    EXPECT_EQ(vih->bmiHeader.biSizeImage, 2764800u);
    // VIDEOINFOHEADER has no field for a header length. The codec data simply follows its 88
    // bytes, and its size is cbFormat - 88 = 31.
    EXPECT_EQ(Bytes(mp4v, 88, 5), (std::vector<BYTE>{0, 0, 1, 0xB0, 0xF3}));
    EXPECT_EQ(Bytes(mp4v, 116, 3), (std::vector<BYTE>{0x42, 0x8C, 0x1F}));

    // The MPEG-2 header ends 4 bytes before the block: those are zero and not counted.
    const CMediaType mpeg2 = TypeOf(DecoderStreamKind::Mpeg2);
    const auto* m2 = reinterpret_cast<const MPEG2VIDEOINFO*>(mpeg2.Format());
    EXPECT_EQ(m2->hdr.rcSource.right, 1440);
    EXPECT_EQ(m2->hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(m2->hdr.dwPictAspectRatioY, 9u);
    EXPECT_EQ(m2->hdr.bmiHeader.biWidth, 1440);
    EXPECT_EQ(m2->cbSequenceHeader, 150u);
    EXPECT_EQ(m2->dwProfile, 4u);
    EXPECT_EQ(m2->dwLevel, 6u);
    EXPECT_EQ(Bytes(mpeg2, 132, 8), (std::vector<BYTE>{0, 0, 1, 0xB3, 0x5A, 0x04, 0x38, 0x33}));
    // The counted header ends at 132 + 150 = 282, so of these ten bytes the last four, 282 to 285,
    // are the padding.
    EXPECT_EQ(Bytes(mpeg2, 276, 10), (std::vector<BYTE>{0x14, 0x62, 0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(DecoderTestSource, PinOffersOnlyItsTypeAndChecksItsArguments)
{
    HRESULT hr = E_FAIL;
    CComPtr<IBaseFilter> source;
    source.Attach(new CDummyAVCSrc(&hr));
    source->AddRef();
    ASSERT_EQ(hr, S_OK);
    // The cast holds because the source is a CDecoderTestSource. No reference is taken on the pin,
    // so source has to stay alive while it is used.
    auto* pin = static_cast<CDecoderTestSource*>(source.p)->Pin();
    ASSERT_NE(pin, nullptr);
    EXPECT_STREQ(pin->Name(), "Out");
    // The null check is tried before the type is built, so it can't depend on BuildMediaType
    // having run.
    EXPECT_EQ(pin->GetMediaType(nullptr), E_POINTER);
    ASSERT_TRUE(pin->BuildMediaType());
    CMediaType offered;
    EXPECT_EQ(pin->GetMediaType(&offered), S_OK);
    EXPECT_TRUE(offered == TypeOf(DecoderStreamKind::Avc));
    CMediaType second;
    // Position 1 is already past the end. VFW_S_NO_MORE_ITEMS is a success code, so a SUCCEEDED
    // test wouldn't tell it from an offered type.
    EXPECT_EQ(pin->GetMediaType(1, &second), VFW_S_NO_MORE_ITEMS);

    ALLOCATOR_PROPERTIES request{};
    // The base allocator refuses an alignment of 0, which would fail the calls below for a reason
    // unrelated to the pin.
    request.cbAlign = 1;
    EXPECT_EQ(pin->DecideBufferSize(nullptr, &request), E_POINTER);
    HRESULT made = S_OK;
    CComPtr<IMemAllocator> allocator;
    allocator.Attach(new CMemAllocator("alloc", nullptr, &made));
    allocator->AddRef();
    EXPECT_EQ(pin->DecideBufferSize(allocator, nullptr), E_POINTER);
    // No count asked: one buffer; a count asked stays.
    EXPECT_EQ(pin->DecideBufferSize(allocator, &request), S_OK);
    EXPECT_EQ(request.cBuffers, 1);
    // The pin writes its choice back into the request, so the next call starts from these values
    // with only the count changed.
    EXPECT_EQ(request.cbBuffer, 8192);
    request.cBuffers = 3;
    EXPECT_EQ(pin->DecideBufferSize(allocator, &request), S_OK);
    ALLOCATOR_PROPERTIES granted{};
    // Asks the allocator itself, which shows that the decision was set there and not just noted in
    // the request.
    allocator->GetProperties(&granted);
    EXPECT_EQ(granted.cBuffers, 3);
    EXPECT_EQ(granted.cbBuffer, 8192);
    // An allocator that grants 4096-byte buffers fails the decision.
    CComPtr<IMemAllocator> small;
    small.Attach(new SmallAllocator(4096, &made));
    small->AddRef();
    ALLOCATOR_PROPERTIES smallRequest{};
    smallRequest.cbAlign = 1;
    // The allocator reports success with 4096 bytes, so the pin has to compare the grant with the
    // 8192 it needs.
    EXPECT_EQ(pin->DecideBufferSize(small, &smallRequest), E_FAIL);
}

// Runs each source against a grabbing renderer in a real graph: the type must arrive unchanged,
// and the stream must then end by itself with nothing delivered.
TEST(DecoderTestSourceGraph, ConnectsByteForByteAndEndsWithoutASample)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        CComPtr<IGraphBuilder> graph;
        ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
        HRESULT hr = S_OK;
        CDecoderTestSource* source = CreateDecoderTestSource(c.kind, &hr);
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(graph->AddFilter(source, "Src"), S_OK);
        ASSERT_TRUE(source->Pin()->BuildMediaType());
        int samples = 0;
        HRESULT made = S_OK;
        auto* sink = new codectest::CGrabRenderer(*c.major, GUID_NULL, [&](const codectest::GrabbedSample&,
                                                                          const CMediaType&) { ++samples; },
                                                  &made);
        ASSERT_EQ(graph->AddFilter(sink, "Sink"), S_OK);
        // ConnectDirect puts no other filter between the pins, so what the sink received is the
        // source's own type.
        ASSERT_EQ(graph->ConnectDirect(source->Pin(), sink->Input(), nullptr), S_OK);
        const CMediaType received = sink->Connected();
        EXPECT_TRUE(received == TypeOf(c.kind));
        // Must stop the test on a mismatch, since the memcmp below reads c.length bytes from both
        // blocks.
        ASSERT_EQ(received.cbFormat, c.length);
        EXPECT_EQ(std::memcmp(received.pbFormat, TypeOf(c.kind).pbFormat, c.length), 0);

        CComQIPtr<IMediaControl> control(graph.p);
        CComQIPtr<IMediaEvent> events(graph.p);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
        LONG code = 0;
        // The limit of ten seconds makes a source that never signals its end fail here instead of
        // hanging the test.
        EXPECT_EQ(events->WaitForCompletion(10000, &code), S_OK);
        // The graph reports EC_COMPLETE once its renderer has seen the end of the stream, so the
        // source did send one.
        EXPECT_EQ(code, EC_COMPLETE);
        control->Stop();
        // Read after Stop, when no more samples can arrive, so the count is final.
        EXPECT_EQ(samples, 0);
    }
}
