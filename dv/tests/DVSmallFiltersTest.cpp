// The DV timestamp filter and the DV type connector, alone and in graphs with scripted samples and
// the system DV splitter.

#include "DvSourceTestSupport.h"

#include "dv/DVTimestampFix.h"
#include "dv/DVTypeConnector.h"

using namespace scripted;

namespace {

KOBU_FOURCC_GUID(SUBTYPE_dv25, 0x35327664);  // 'dv25'

// Builds an interleaved DV type whose DVINFO is all ones except for one byte. SetFormat copies the
// block, so the local structure may go out of scope.
CMediaType InterleavedDv(const GUID& subtype, BYTE audioModeByte = 0xD0)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Interleaved);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_DvInfo);
    DVINFO info;
    std::memset(&info, 0xFF, sizeof info);
    // The second byte of the first audio source pack holds the audio mode in its low four bits:
    // 0xD0 is mode 0, and 0xDF has no mode.
    reinterpret_cast<BYTE*>(&info)[1] = audioModeByte;
    mt.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    mt.SetSampleSize(1);
    return mt;
}

// Makes one sample of 16 dummy bytes for each pair of times, since the tests that use it look at
// times only. With timed false the pairs are ignored and only their number counts.
std::vector<Sample> Script(const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>& times, bool timed = true)
{
    std::vector<Sample> s;
    for (auto [start, stop] : times)
        s.push_back(timed ? Timed(std::vector<BYTE>(16, 1), start, stop) : Untimed(std::vector<BYTE>(16, 1)));
    return s;
}

// Sends the script through source, timestamp filter and renderer, and returns the start times that
// arrive, in order. The typed pointers serve the calls outside IBaseFilter, and the references
// beside them keep the filters alive until the samples are read.
std::vector<REFERENCE_TIME> RunThroughTimestampFix(std::vector<Sample> script)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, InterleavedDv(MEDIASUBTYPE_dvsd), std::move(script));
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> fix(new CDVTimestampFix(&hr));
    auto* renderer = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> rendererRef(renderer);
    g.Add(source, "Source");
    g.Add(fix, "DV TS");
    g.Add(renderer, "Renderer");
    EXPECT_EQ(g.Connect(source->Output(), PinOf(fix, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(g.Connect(PinOf(fix, PINDIR_OUTPUT), renderer->Input()), S_OK);
    EXPECT_EQ(g.RunToEnd(), EC_COMPLETE);
    std::vector<REFERENCE_TIME> starts;
    for (const auto& r : renderer->Samples())
        starts.push_back(r.timeResult == S_OK ? r.start : -1);
    return starts;
}

} // namespace

TEST(DVTimestampFix, AcceptsDvsdVideoAndInterleavedOnly)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CDVTimestampFix(&hr));
    auto* fix = static_cast<CDVTimestampFix*>(hold.p);
    CMediaType interleaved = InterleavedDv(MEDIASUBTYPE_dvsd);
    // Copied from the interleaved type and changed only in its major type, so the subtype and
    // format stay the same and both major types are tested on equal terms.
    CMediaType video = interleaved;
    video.SetType(&MEDIATYPE_Video);
    CMediaType dv25 = InterleavedDv(SUBTYPE_dv25);
    CMediaType audio = scripted::PcmType(2, 48000, 16);
    EXPECT_EQ(fix->CheckInputType(&interleaved), S_OK);
    EXPECT_EQ(fix->CheckInputType(&video), S_OK);
    EXPECT_EQ(fix->CheckInputType(&dv25), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(fix->CheckInputType(&audio), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(fix->CheckInputType(nullptr), E_POINTER);
}

TEST(DVTimestampFixGraph, NtscTimesBecomeAnUnbrokenRun)
{
    // Gaps and jitter at 29.97 frames a second.
    const auto starts = RunThroughTimestampFix(
        Script({{0, 333667}, {333667, 667333}, {1000000, 1333667}, {1400000, 1733556}}));
    // The starts become multiples of one frame duration: 2 * 333667 = 667334 replaces 1000000, and
    // 3 * 333667 = 1001001 replaces 1400000.
    EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{0, 333667, 667334, 1001001}));
}

// Sample durations of 400000 and 333333 are not those of 29.97 frames a second, so the times are
// left alone. The gap before the second sample of each script must still be there at the output.
TEST(DVTimestampFixGraph, PalAndThirtyFramesPassUnchanged)
{
    EXPECT_EQ(RunThroughTimestampFix(Script({{0, 400000}, {500000, 900000}})),
              (std::vector<REFERENCE_TIME>{0, 500000}));
    EXPECT_EQ(RunThroughTimestampFix(Script({{0, 333333}, {400000, 733333}})),
              (std::vector<REFERENCE_TIME>{0, 400000}));
}

// The later samples have NTSC durations and a gap that the filter would otherwise close. Coming
// after a first sample without times, they must keep it: the last still starts at 900000 and not
// at 667334.
TEST(DVTimestampFixGraph, AnUntimedFirstSampleLeavesItPassingThrough)
{
    auto script = Script({{0, 0}}, false);
    auto rest = Script({{333667, 667334}, {900000, 1233667}});
    script.insert(script.end(), rest.begin(), rest.end());
    const auto starts = RunThroughTimestampFix(std::move(script));
    EXPECT_EQ(starts, (std::vector<REFERENCE_TIME>{-1, 333667, 900000}));
}

TEST(DVTypeConnector, RelabelsDvTypesAndRefusesOthers)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CDVTypeConnector(&hr));
    auto* connector = static_cast<CDVTypeConnector*>(hold.p);
    ASSERT_EQ(hr, S_OK);
    CMediaType audio = scripted::PcmType(2, 48000, 16);
    EXPECT_EQ(connector->CheckInputType(&audio), VFW_E_TYPE_NOT_ACCEPTED);

    // The type carries both things the connector rewrites: a foreign subtype, and an audio mode
    // byte whose low four bits are all ones. The output pin then offers exactly one type, with
    // both replaced.
    CMediaType dv25 = InterleavedDv(SUBTYPE_dv25, 0xDF);
    ASSERT_EQ(connector->CheckInputType(&dv25), S_OK);
    CMediaType out;
    ASSERT_EQ(connector->GetPin(1)->GetMediaType(0, &out), S_OK);
    EXPECT_EQ(*out.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(out.Format()[1], 0xD0);   // no audio mode becomes mode 0
    EXPECT_EQ(connector->GetPin(1)->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);

    // The input offers the ten DV labels of the output type.
    CMediaType in;
    // The labels are looked at on either side of the change of major type: index 1 is still Video
    // and index 5 is Interleaved. Index 10 is the first past the end, and a negative index is an
    // invalid argument, not an end of the list.
    ASSERT_EQ(connector->GetPin(0)->GetMediaType(1, &in), S_OK);
    EXPECT_EQ(*in.Type(), MEDIATYPE_Video);
    // A subtype GUID made from a four-character code keeps the code in Data1 with its first
    // character in the lowest byte, so the value reads backwards.
    EXPECT_EQ(in.Subtype()->Data1, 0x43564443u);   // 'CDVC'
    ASSERT_EQ(connector->GetPin(0)->GetMediaType(5, &in), S_OK);
    EXPECT_EQ(*in.Type(), MEDIATYPE_Interleaved);
    EXPECT_EQ(*in.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(connector->GetPin(0)->GetMediaType(10, &in), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(connector->GetPin(0)->GetMediaType(-1, &in), E_INVALIDARG);

    // A bitmap header's compression is relabelled too.
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&SUBTYPE_dv25);
    video.SetFormatType(&FORMAT_VideoInfo);
    VIDEOINFOHEADER vih{};
    // The old code stands in the bitmap header as well as in the subtype. Both must agree after
    // relabelling, or a decoder reading the header would still see dv25; 0x64737664 is 'dvsd' with
    // its first character lowest.
    vih.bmiHeader.biCompression = 0x35327664;
    video.SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
    RelabelAsDvsd(&video);
    EXPECT_EQ(reinterpret_cast<VIDEOINFOHEADER*>(video.Format())->bmiHeader.biCompression, 0x64737664u);

    IPin* pin = nullptr;
    EXPECT_EQ(connector->FindPin("In", &pin), S_OK);
    // A successful FindPin hands over a reference, which is released each time. A failed one must
    // set the pointer to null instead of leaving the previous pin in it.
    pin->Release();
    EXPECT_EQ(connector->FindPin("Out", &pin), S_OK);
    pin->Release();
    EXPECT_EQ(connector->FindPin("Other", &pin), VFW_E_NOT_FOUND);
    EXPECT_EQ(pin, nullptr);
    EXPECT_EQ(connector->FindPin("In", nullptr), E_POINTER);
}

TEST(DVTypeConnectorGraph, ADv25SourceReachesTheDvSplitterAsDvsd)
{
    const auto path = dvtest::RawDvClip(true, 3);
    const auto frames = dvtest::ReadRawFrames(path);
    ASSERT_EQ(frames.size(), 3u);
    // Real PAL frames keep a correct DVINFO and change only in their subtype label, so the
    // splitter can parse them once the connector has relabelled the type.
    CMediaType dv25 = dvtest::InterleavedType(frames[0]);
    dv25.SetSubtype(&SUBTYPE_dv25);

    Graph g;
    HRESULT hr = S_OK;
    // Frames follow each other at 400000, the PAL duration, and 144000 bytes is the size of one
    // whole PAL frame.
    auto* source = new ScriptSource(&hr, dv25, dvtest::FrameScript(frames, 400000), 4, 144000);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> connector(new CDVTypeConnector(&hr));
    CComPtr<IBaseFilter> splitter;
    ASSERT_EQ(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter)), S_OK);
    auto* renderer = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> rendererRef(renderer);
    g.Add(source, "Source");
    g.Add(connector, "DV Subtype Filter");
    g.Add(splitter, "DV Splitter");
    g.Add(renderer, "Renderer");
    ASSERT_EQ(g.Connect(source->Output(), PinOf(connector, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.Connect(PinOf(connector, PINDIR_OUTPUT), PinOf(splitter, PINDIR_INPUT)), S_OK);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(PinOf(connector, PINDIR_INPUT)->ConnectionMediaType(&mt), S_OK);
    // The source proposed dv25, yet the connection on the connector's input already reads as dvsd.
    // Relabelling is thus visible on both sides of the filter, and the output keeps a full DVINFO
    // as its format.
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    // ConnectionMediaType allocates the format block for the caller, so it is freed here before mt
    // is filled again, and once more after the second use.
    FreeMediaType(mt);
    ASSERT_EQ(PinOf(connector, PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_dvsd);
    EXPECT_EQ(mt.cbFormat, sizeof(DVINFO));
    FreeMediaType(mt);
    // The splitter's output pin is looked up only now, after its input has been connected with a
    // DV type. All three frames must then reach the renderer.
    ASSERT_EQ(g.Connect(PinOf(splitter, PINDIR_OUTPUT), renderer->Input()), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(renderer->Samples().size(), 3u);
}
