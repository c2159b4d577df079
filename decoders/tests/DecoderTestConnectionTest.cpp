// The test connection: the installed decoders of each kind pass it, and a candidate is judged by
// the types its output proposes.

#include "decoders/DecoderSelectDialog.h"
#include "decoders/DecoderTestConnection.h"

#include "FakeDecoders.h"
#include "codecs/CodecIds.h"
#include "com/ComPtr.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

using fakedec::Behaviour;
using fakedec::FakeDecoder;
using fakedec::Output;

namespace {

// Counts by walking the graph's own enumerator, so filters left behind by a connection test show
// up as well as the source.
int FilterCount(IGraphBuilder* graph)
{
    CComPtr<IEnumFilters> filters;
    graph->EnumFilters(&filters);
    int n = 0;
    // Next writes a raw pointer into f.p, so f is set to null between rounds to release the filter
    // just counted. Without that each round would overwrite a held reference and leak it.
    for (CComPtr<IBaseFilter> f; filters->Next(1, &f.p, nullptr) == S_OK; f = nullptr)
        ++n;
    return n;
}

// The pin is asked itself, and the peer reference it hands out is released when the function
// returns.
bool SourceConnected(IPin* pin)
{
    CComPtr<IPin> peer;
    return pin->ConnectedTo(&peer) == S_OK;
}

// The behaviour is copied into a shared_ptr of the decoder's own. A caller can pass the same
// Behaviour twice and get two independent decoders, but won't see the connects count rise in its
// copy.
CComPtr<IBaseFilter> Fake(Behaviour behaviour)
{
    CComPtr<IBaseFilter> filter;
    filter.Attach(new FakeDecoder(fakedec::TestClsid(1), std::make_shared<Behaviour>(behaviour)));
    // Attach takes the pointer without adding a reference and a new filter starts with a count of
    // zero, so this AddRef supplies the one that the smart pointer later releases.
    filter->AddRef();
    return filter;
}

struct InstalledCase {
    DecoderStreamKind kind;
    const CLSID* decoder;
};

} // namespace

// Runs real registered decoders, two for most kinds, through the whole connection. Each case gets
// its own dialog and so a fresh graph, and the decoder is tested twice to show that the first test
// undid its connections.
TEST(DecoderTestConnectionGraph, InstalledDecodersOfEachKindPass)
{
    const InstalledCase cases[] = {
        {DecoderStreamKind::Aac, &CLSID_KobuAacAudioDecoder},    {DecoderStreamKind::Aac, &CLSID_DtvDvdAudioDecoder},
        {DecoderStreamKind::Ac3, &CLSID_KobuAc3AudioDecoder},    {DecoderStreamKind::Ac3, &CLSID_DtvDvdAudioDecoder},
        {DecoderStreamKind::Avc, &CLSID_KobuH264VideoDecoder},   {DecoderStreamKind::Avc, &CLSID_DtvDvdVideoDecoder},
        {DecoderStreamKind::Hevc, &CLSID_KobuHevcVideoDecoder},  {DecoderStreamKind::Mpeg4, &CLSID_KobuMpeg4VideoDecoder},
        {DecoderStreamKind::Mpeg4, &CLSID_Mpeg4sDecoder},        {DecoderStreamKind::Mpeg2, &CLSID_KobuMpeg2VideoDecoder},
        {DecoderStreamKind::Mpeg2, &CLSID_DtvDvdVideoDecoder},
    };
    for (const InstalledCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        DecoderSelectDialog dialog(c.kind, nullptr);
        ASSERT_TRUE(dialog.BuildTestGraph());
        CComPtr<IBaseFilter> decoder;
        // A decoder that can't be created ends the test here, as the calls below would have
        // nothing to connect.
        ASSERT_EQ(decoder.CoCreateInstance(*c.decoder), S_OK);
        EXPECT_TRUE(dialog.TestDecoderConnection(decoder, nullptr));
        // Ready for the next candidate: only the source, its pin free.
        EXPECT_EQ(FilterCount(dialog.m_graph), 1);
        EXPECT_FALSE(SourceConnected(dialog.m_sourcePin));
        // And again with the same graph.
        EXPECT_TRUE(dialog.TestDecoderConnection(decoder, nullptr));
    }
    // The system's own AC-3 decoder filter passes the AC-3 test too.
    CAC3DecoderSelect ac3;
    ASSERT_TRUE(ac3.BuildTestGraph());
    HRESULT hr = E_FAIL;
    CComPtr<IBaseFilter> mft;
    mft.Attach(new CMFTAudioDecoderFilter(&hr));
    mft->AddRef();
    // hr began as E_FAIL, so this holds only if the constructor itself wrote S_OK.
    ASSERT_EQ(hr, S_OK);
    EXPECT_TRUE(ac3.TestDecoderConnection(mft, nullptr));
}

// Each fake accepts exactly the input its kind's source offers, so the result depends on the
// proposed outputs alone. The rows pin the rules on subtype, format block and picture height, and
// the checks after each row show that a refused decoder is removed just like an accepted one.
TEST(DecoderTestConnectionGraph, OutputIsJudgedAsTheDecoderProposesIt)
{
    struct Case {
        const char* what;
        DecoderStreamKind kind;
        // Proposed in this order; an empty list makes the fake answer VFW_S_NO_MORE_ITEMS at
        // position 0.
        std::vector<Output> outputs;
        bool passes;
    };
    const GUID* h264 = &MEDIASUBTYPE_H264;
    const GUID* mp4v = &MEDIASUBTYPE_MP4V;
    const GUID* vih = &FORMAT_VideoInfo;
    const GUID* vih2 = &FORMAT_VideoInfo2;
    // The FOURCC is stored low byte first: 0x30323449 is the bytes 49 34 32 30, which read "I420".
    const GUID kI420 = KobuFourccGuid(0x30323449);
    // The height needed follows the kind: 720 lines fail for Avc but pass for Mpeg4. The sign only
    // tells the row order, so -1080 passes as 1080 does. Avc also refuses a plain FORMAT_VideoInfo
    // block, which Mpeg4 takes.
    const Case cases[] = {
        {"NV12 of 1088 lines", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_NV12, vih2, 1088}}, true},
        {"NV12 only in VIDEOINFOHEADER", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_NV12, vih, 1080}}, false},
        {"the same for MPEG-4", DecoderStreamKind::Mpeg4, {{&MEDIASUBTYPE_NV12, vih, 1080}}, true},
        {"top-down 1080", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_NV12, vih2, -1080}}, true},
        {"720 lines for 1080", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_YUY2, vih2, 720}}, false},
        {"720 lines for 720", DecoderStreamKind::Mpeg4, {{&MEDIASUBTYPE_YUY2, vih2, 720}}, true},
        {"719 lines", DecoderStreamKind::Mpeg4, {{&MEDIASUBTYPE_UYVY, vih, -719}}, false},
        {"RGB24 only", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_RGB24, vih2, 1080}}, false},
        {"RGB24 only for MPEG-4", DecoderStreamKind::Mpeg4, {{&MEDIASUBTYPE_RGB24, vih, 720}}, false},
        {"I420 only", DecoderStreamKind::Avc, {{&kI420, vih2, 1080}}, false},
        {"a good type after a bad one", DecoderStreamKind::Avc,
         {{&MEDIASUBTYPE_RGB24, vih2, 1080}, {&MEDIASUBTYPE_RGB32, vih2, 1080}}, true},
        {"UYVY", DecoderStreamKind::Avc, {{&MEDIASUBTYPE_UYVY, vih2, 1080}}, true},
        {"nothing until the output connects", DecoderStreamKind::Avc, {}, false},
        {"PCM", DecoderStreamKind::Aac, {{&MEDIASUBTYPE_PCM, &FORMAT_WaveFormatEx}}, true},
        {"video for audio", DecoderStreamKind::Aac, {{&MEDIASUBTYPE_NV12, vih2, 1080}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Behaviour b;
        b.major = c.kind == DecoderStreamKind::Aac ? &MEDIATYPE_Audio : &MEDIATYPE_Video;
        // The fake compares both GUIDs with the source's type. A wrong subtype here would fail the
        // input, and the rows expecting false would then pass without their output being looked
        // at. Kinds other than Aac and Mpeg4 fall to H.264, so a row for a further kind needs its
        // own branch.
        b.subtype = c.kind == DecoderStreamKind::Aac ? &MEDIASUBTYPE_RAW_AAC1
                    : c.kind == DecoderStreamKind::Mpeg4 ? mp4v
                                                          : h264;
        b.outputs = c.outputs;
        DecoderSelectDialog dialog(c.kind, nullptr);
        ASSERT_TRUE(dialog.BuildTestGraph());
        EXPECT_EQ(dialog.TestDecoderConnection(Fake(b), "Fake"), c.passes);
        EXPECT_EQ(FilterCount(dialog.m_graph), 1);
        EXPECT_FALSE(SourceConnected(dialog.m_sourcePin));
    }
    // A null type has to be refused rather than read.
    EXPECT_FALSE(IsAcceptableDecoderOutput(nullptr, DecoderOutputCheck::Audio));
}

TEST(DecoderTestConnectionGraph, ReportsEachFailedStepOnceWhenAsked)
{
    // Drops boxes recorded by earlier tests, so that the counts of 1 and 2 below are exact.
    KobuClearRecordedMessageBoxes();
    CMpegDecoderSelect dialog;
    dialog.m_showTestReport = 1;
    ASSERT_TRUE(dialog.BuildTestGraph());
    Behaviour wrongInput;   // takes H.264, not MPEG-2
    // A full-size NV12 output, which leaves the input as the step that fails.
    wrongInput.outputs = {{&MEDIASUBTYPE_NV12, &FORMAT_VideoInfo2, 1080}};
    EXPECT_FALSE(dialog.TestDecoderConnection(Fake(wrongInput), "Picky Decoder"));
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Codec test results");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONINFORMATION);
    const std::string prefix = "Decoder:\tPicky Decoder\r\nStatus:\tFailed\r\nReason:\tInput connection 0x";
    // rfind from position 0 can only match at the start, so this is a "begins with" check.
    ASSERT_EQ(boxes[0].text.rfind(prefix, 0), 0u) << boxes[0].text;
    // The code follows as exactly eight hex digits.
    EXPECT_EQ(boxes[0].text.size(), prefix.size() + 8);
    // The upper half 8004 marks a failure of the interface facility, where the DirectShow errors
    // lie. The lower half is left open, so the test doesn't depend on which of them the connection
    // returns.
    EXPECT_EQ(boxes[0].text.substr(prefix.size(), 4), "8004");

    // The next candidate meets a free source pin.
    CComPtr<IBaseFilter> good;
    ASSERT_EQ(good.CoCreateInstance(CLSID_KobuMpeg2VideoDecoder), S_OK);
    EXPECT_TRUE(dialog.TestDecoderConnection(good, "Good"));

    Behaviour wrongOutput;
    // Now the input is accepted, which moves the failure on to the output: 576 lines are too few.
    wrongOutput.subtype = &MEDIASUBTYPE_MPEG2_VIDEO;
    wrongOutput.outputs = {{&MEDIASUBTYPE_NV12, &FORMAT_VideoInfo2, 576}};
    EXPECT_FALSE(dialog.TestDecoderConnection(Fake(wrongOutput), "Small Decoder"));
    // Without a name nothing is reported.
    EXPECT_FALSE(dialog.TestDecoderConnection(Fake(wrongOutput), nullptr));
    boxes = KobuRecordedMessageBoxes();
    // One box from each named failure; the decoder that passed and the unnamed one added none.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Decoder:\tSmall Decoder\r\nStatus:\tFailed\r\nReason:\tWrong output Media Type");
}
