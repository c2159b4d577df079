// The sample grabber: accepted types, the callback, held delivery and the owner's buffer.

#include "dshow/testsupport/ScriptedFilters.h"
#include "dv/SampleGrabber.h"

#include <gtest/gtest.h>

using namespace scripted;

namespace {

KOBU_FOURCC_GUID(SUBTYPE_X, 0x58585858);

// What Callback recorded, one entry per call in each vector, so the same index means the same
// sample. The answer is what Callback returns to the grabber.
struct Seen {
    std::vector<REFERENCE_TIME> starts;
    std::vector<BOOL> changed;
    std::vector<BYTE*> pointers;
    HRESULT answer = S_OK;
};
// Global because Callback is a plain function with no context argument. The GrabberGraph
// constructor resets it, so a test must set the answer after building its graph.
Seen g_seen;

// Keeps the sample's address for comparison only; the bytes behind it may belong to a later sample
// by the time a test looks.
HRESULT Callback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME*, BOOL typeChanged)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    g_seen.pointers.push_back(p);
    g_seen.starts.push_back(*start);
    g_seen.changed.push_back(typeChanged);
    return g_seen.answer;
}

// Major type, subtype and format type are all set, so a test can change one and know which field
// caused a refusal. SetFormat copies the block, so the local DVINFO may go out of scope.
CMediaType DvType()
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&MEDIASUBTYPE_dvsd);
    mt.SetFormatType(&FORMAT_DvInfo);
    DVINFO info{};
    mt.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof(info));
    return mt;
}

// Frame i is filled with the byte i and lasts 400000 units of 100 ns, or 40 ms. Frame 1 is all
// ones and runs from 400000 to 800000.
std::vector<Sample> Frames(int n, size_t size = 64)
{
    std::vector<Sample> s;
    for (int i = 0; i < n; ++i)
        s.push_back(Timed(std::vector<BYTE>(size, static_cast<BYTE>(i)), i * 400000LL, (i + 1) * 400000LL));
    return s;
}

// A source, the grabber and a renderer, added but left unconnected, so that a test can first set
// the accepted type, the callback or the delivery buffer.
struct GrabberGraph {
    Graph g;
    HRESULT hr = S_OK;
    ScriptSource* source;
    CSampleGrabber* grabber;
    CaptureRenderer* renderer;
    CComPtr<IKobuGrabberSample> control;

    explicit GrabberGraph(std::vector<Sample> script, LONG bufferSize = 65536)
    {
        g_seen = Seen{};
        source = new ScriptSource(&hr, DvType(), std::move(script), 1, bufferSize);
        grabber = new CSampleGrabber(nullptr, &hr);
        renderer = new CaptureRenderer(&hr);
        g.Add(source, "Source");
        g.Add(grabber, "DV Grabber");
        g.Add(renderer, "Null Renderer");
        grabber->QueryInterface(IID_PPV_ARGS(&control));
    }
    HRESULT Connect()
    {
        // The input goes first, so the stream's type is settled before the output is connected.
        // The first failure is returned.
        HRESULT r = g.Connect(source->Output(), PinOf(grabber, PINDIR_INPUT));
        return FAILED(r) ? r : g.Connect(PinOf(grabber, PINDIR_OUTPUT), renderer->Input());
    }
};

}  // namespace

TEST(SampleGrabber, AcceptedTypeChecksOnlyTheFieldsItSets)
{
    HRESULT hr = S_OK;
    // The smart pointer owns the filter; the raw pointer below only reaches members that
    // IBaseFilter lacks.
    CComPtr<IBaseFilter> hold(new CSampleGrabber(nullptr, &hr));
    auto* grabber = static_cast<CSampleGrabber*>(hold.p);
    CMediaType dv = DvType();
    CMediaType other = dv;
    other.SetSubtype(&SUBTYPE_X);
    EXPECT_EQ(S_OK, grabber->CheckInputType(&other));  // empty: everything

    // Subtype and format type stay GUID_NULL, which leaves them out of the check: the foreign
    // subtype passes and only another major type is refused.
    CMediaType majorOnly;
    majorOnly.SetType(&MEDIATYPE_Interleaved);
    ASSERT_EQ(S_OK, grabber->SetAcceptedMediaType(&majorOnly));
    EXPECT_EQ(S_OK, grabber->CheckInputType(&other));
    CMediaType video = dv;
    video.SetType(&MEDIATYPE_Video);
    EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, grabber->CheckInputType(&video));

    // With all three fields set, a mismatch in the subtype or in the format type alone is enough
    // for a refusal.
    ASSERT_EQ(S_OK, grabber->SetAcceptedMediaType(&dv));
    EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, grabber->CheckInputType(&other));
    CMediaType noFormat = dv;
    noFormat.SetFormatType(&FORMAT_None);
    EXPECT_EQ(VFW_E_INVALID_MEDIA_TYPE, grabber->CheckInputType(&noFormat));
    CMediaType otherBlock = dv;
    // Cuts the format block from the size of a DVINFO to 8 bytes while the format type stays the
    // same.
    otherBlock.ReallocFormatBuffer(8);
    EXPECT_EQ(S_OK, grabber->CheckInputType(&otherBlock));  // the block itself is not compared
    EXPECT_EQ(E_POINTER, grabber->CheckInputType(nullptr));

    // A null type clears the filter, so the video type refused above is accepted.
    ASSERT_EQ(S_OK, grabber->SetAcceptedMediaType(nullptr));
    EXPECT_EQ(S_OK, grabber->CheckInputType(&video));
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(VFW_E_NOT_CONNECTED, grabber->GetConnectedMediaType(&mt));
}

TEST(SampleGrabber, DeliveryBufferNeedsOneBufferAMemoryAndUnconnectedPins)
{
    GrabberGraph gg(Frames(1));
    BYTE buffer[256];
    // The fields are buffer count, size, alignment and prefix. Two buffers are refused even though
    // 2 x 128 bytes would fit in the 256 here.
    ALLOCATOR_PROPERTIES two{2, 128, 1, 0};
    EXPECT_EQ(E_INVALIDARG, gg.control->SetDeliveryBuffer(two, buffer));
    ALLOCATOR_PROPERTIES one{1, 128, 1, 0};
    EXPECT_EQ(E_POINTER, gg.control->SetDeliveryBuffer(one, nullptr));
    ASSERT_EQ(S_OK, gg.Connect());
    // The count is 1 and the memory is real, so the connection is what causes this refusal.
    EXPECT_EQ(E_INVALIDARG, gg.control->SetDeliveryBuffer(one, buffer));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, gg.control->GetConnectedMediaType(&mt));
    EXPECT_EQ(MEDIASUBTYPE_dvsd, mt.subtype);
    // The caller owns the format block of the returned type and has to free it.
    FreeMediaType(mt);
}

TEST(SampleGrabber, PrivateAllocatorTakesOnlyWhatFitsTheBuffer)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CSampleGrabber(nullptr, &hr));
    auto* grabber = static_cast<CSampleGrabber*>(hold.p);
    BYTE buffer[4096];
    // The limit is the 1024 bytes declared here, not the 4096 of the array.
    ASSERT_EQ(S_OK, grabber->SetDeliveryBuffer(ALLOCATOR_PROPERTIES{1, 1024, 16, 0}, buffer));
    CComPtr<IMemInputPin> input;
    PinOf(grabber, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&input));
    ALLOCATOR_PROPERTIES needs{};
    ASSERT_EQ(S_OK, input->GetAllocatorRequirements(&needs));
    EXPECT_EQ(1024, needs.cbBuffer);
    CComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, input->GetAllocator(&allocator));
    ALLOCATOR_PROPERTIES actual{};
    ALLOCATOR_PROPERTIES wrongAlign{1, 1024, 32, 0};
    EXPECT_EQ(VFW_E_BADALIGN, allocator->SetProperties(&wrongAlign, &actual));
    ALLOCATOR_PROPERTIES tooBig{1, 2048, 16, 0};
    EXPECT_EQ(E_FAIL, allocator->SetProperties(&tooBig, &actual));
    // 2 x 512 is exactly 1024 bytes, yet it is refused: the count has to stay at one whatever the
    // total.
    ALLOCATOR_PROPERTIES tooMany{2, 512, 16, 0};
    EXPECT_EQ(E_FAIL, allocator->SetProperties(&tooMany, &actual));
    // A smaller request is granted, but the size reported back is the owner's full 1024, not 512.
    ALLOCATOR_PROPERTIES fits{1, 512, 16, 0};
    ASSERT_EQ(S_OK, allocator->SetProperties(&fits, &actual));
    EXPECT_EQ(1024, actual.cbBuffer);
    // Another allocator is refused.
    CComPtr<IMemAllocator> other;
    CreateMemoryAllocator(&other);
    // Samples from a foreign allocator would not lie in the owner's buffer.
    EXPECT_EQ(E_FAIL, input->NotifyAllocator(other, FALSE));
}

TEST(SampleGrabber, InputOffersOneTypeUntilTheOutputIsConnected)
{
    GrabberGraph gg(Frames(1));
    CMediaType accepted;
    accepted.SetType(&MEDIATYPE_Interleaved);
    gg.control->SetAcceptedMediaType(&accepted);
    CComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, PinOf(gg.grabber, PINDIR_INPUT)->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* pmt[2] = {};
    ULONG fetched = 0;
    // Two types are asked for and one exists, hence S_FALSE with a count of 1. Its subtype is null
    // because the accepted type left it unset.
    EXPECT_EQ(S_FALSE, types->Next(2, pmt, &fetched));
    ASSERT_EQ(1u, fetched);
    EXPECT_EQ(MEDIATYPE_Interleaved, pmt[0]->majortype);
    EXPECT_EQ(GUID_NULL, pmt[0]->subtype);
    DeleteMediaType(pmt[0]);
}

TEST(SampleGrabberGraph, CallbackSeesEverySampleWithStreamTimes)
{
    GrabberGraph gg(Frames(3));
    gg.control->SetCallback(Callback);
    ASSERT_EQ(S_OK, gg.Connect());
    ASSERT_EQ(EC_COMPLETE, gg.g.RunToEnd());
    ASSERT_EQ(3u, g_seen.starts.size());
    EXPECT_EQ(400000, g_seen.starts[1]);
    // The type was set at connection: the first call says so, the next do not.
    EXPECT_TRUE(g_seen.changed[0]);
    EXPECT_FALSE(g_seen.changed[1]);
    EXPECT_EQ(3u, gg.renderer->Samples().size());
}

TEST(SampleGrabberGraph, CallbackRefusalStopsDeliveryOfThatSample)
{
    GrabberGraph gg(Frames(3));
    gg.control->SetCallback(Callback);
    ASSERT_EQ(S_OK, gg.Connect());
    // Set after the graph is built, since the constructor clears g_seen.
    g_seen.answer = S_FALSE;
    ASSERT_TRUE(SUCCEEDED(gg.g.control->Run()));
    // Waits for the first call, at most 500 x 10 ms, or 5 seconds.
    for (int i = 0; i < 500 && g_seen.starts.empty(); ++i)
        Sleep(10);
    // The source hears S_FALSE and delivers nothing more.
    Sleep(50);
    // Stopping ends the streaming before the results are counted.
    gg.g.control->Stop();
    EXPECT_EQ(1u, g_seen.starts.size());
    EXPECT_TRUE(gg.renderer->Samples().empty());
}

TEST(SampleGrabberGraph, HeldDeliveryStillCallsBack)
{
    GrabberGraph gg(Frames(4));
    gg.control->SetCallback(Callback);
    // The low byte of 0x101 is 1, so delivery is held. The end of the stream still gets through,
    // as EC_COMPLETE below shows.
    gg.control->SetHoldDelivery(0x100 | 1);
    ASSERT_EQ(S_OK, gg.Connect());
    ASSERT_EQ(EC_COMPLETE, gg.g.RunToEnd());
    EXPECT_EQ(4u, g_seen.starts.size());
    EXPECT_TRUE(gg.renderer->Samples().empty());

    // Only the low eight bits count.
    gg.g.control->Stop();
    // The low byte is now 0, so samples flow again. The first run left the renderer empty, so the
    // four counted below all come from the second.
    gg.control->SetHoldDelivery(0x100);
    g_seen = Seen{};
    ASSERT_EQ(EC_COMPLETE, gg.g.RunToEnd());
    EXPECT_EQ(4u, gg.renderer->Samples().size());
}

TEST(SampleGrabberGraph, SamplesLiveInTheOwnersBuffer)
{
    std::vector<BYTE> buffer(256, 0);
    GrabberGraph gg(Frames(2, 100), 200);
    gg.control->SetCallback(Callback);
    // Must come before Connect, as connected pins refuse a buffer. The source was given the same
    // size of 200, and its frames of 100 bytes fit in it.
    ASSERT_EQ(S_OK, gg.control->SetDeliveryBuffer(ALLOCATOR_PROPERTIES{1, 200, 1, 0}, buffer.data()));
    ASSERT_EQ(S_OK, gg.Connect());
    ASSERT_EQ(EC_COMPLETE, gg.g.RunToEnd());
    ASSERT_EQ(2u, g_seen.pointers.size());
    EXPECT_EQ(buffer.data(), g_seen.pointers[0]);
    // With a single buffer both samples have the same address, and the second overwrites the
    // first.
    EXPECT_EQ(buffer.data(), g_seen.pointers[1]);
    EXPECT_EQ(1, buffer[0]);  // the last frame's bytes are in the owner's memory
    EXPECT_EQ(2u, gg.renderer->Samples().size());
}
