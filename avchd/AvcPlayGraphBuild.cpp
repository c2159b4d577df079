// Building the AVCHD playback graph: the parts of the panel players, then the AVCHD reader, its
// AC-3 or LPCM sound and its panel.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/graph/CreateAudioDecoder.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PCMAudioTrans.h"
#include "dshow/base/Errors.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr PlayGraphVideoCodec kAvcCodec{&CLSID_QsvAvcDecoder, "AVC", "AVC Decoder", "AVC Decoder"};

// Fills a format that must take exactly two strings, the name first and the GUID second. A null
// name becomes an empty one, and text beyond 1023 characters is cut off.
std::string DecoderText(const char* format, const char* name, const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    char guid[40] = {};
    StringFromGUID2(clsid, guid, int(sizeof guid));
    char text[1024];
    std::snprintf(text, sizeof text, format, name ? name : "", guid);
    return text;
}

} // namespace

CAVCPlayGraph::CAVCPlayGraph() : CPanelPlayGraph(kAvcCodec) {}

// Builds the graph in a fixed order: the graph and renderers, the video decoder, the reader, the
// video chain, then sound and panel. Later steps use what earlier ones stored, above all m_pGraph,
// m_pDemux and the picture size and rate. A failed step ends the build with its code, except the
// creation of the audio renderer.
HRESULT CAVCPlayGraph::Build(const char* path, int32_t rendererType, const CLSID& videoDecoder,
                             const char* videoDecoderName, const CLSID& audioDecoder, const char* audioDecoderName,
                             int32_t panelWidth, int32_t panelHeight)
{
    if (!m_wantVideo && !m_wantAudio)
        return E_FAIL;
    m_path = path ? path : "";
    HRESULT hr;
    // The || stops at the first failure, so hr holds the code of the step that failed and the
    // renderer is not added without a graph.
    if (FAILED(hr = CreateGraph("Could not create the Seek object")) || FAILED(hr = AddVideoRenderer(rendererType)))
        return hr;

    // No sound device: the clip plays silently.
    CComPtr<IBaseFilter> audioRenderer;
    // Clearing the flag also skips the audio clock and BuildAudio below, neither of which could do
    // anything without a renderer.
    if (FAILED(CreateAudioRenderer(&audioRenderer)))
        m_wantAudio = false;
    if (m_wantAudio) {
        if (FAILED(hr = m_pGraph->AddFilter(audioRenderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        if (FAILED(hr = UseAudioClock(audioRenderer)))
            return hr;
    }

    if (FAILED(hr = AddVideoDecoder(videoDecoder, videoDecoderName)))
        return hr;

    m_pDemux = new (std::nothrow) AVCDemultiplexor();
    if (!m_pDemux)
        return Fail(E_FAIL, "Could not create the AVC reader");
    m_pReaderFilter = m_pDemux;
    // The time stamps and stream information below come from the loaded clip, so nothing is asked
    // of the reader until Load has succeeded.
    if (const int32_t reason = m_pDemux->Load(m_path.c_str()); reason != AvcLoaded)
        return Fail(E_FAIL, AvcLoadFailureText(reason));
    m_pDemux->SetTimestampBias(4);
    m_firstPts = m_pDemux->FirstVideoPts();
    // The span runs from the clip's first time stamp, not from the first video one kept in
    // m_firstPts; the two can differ.
    m_ptsSpan = m_pDemux->LastPts() - m_pDemux->ClipFirstPts();
    ResolveDateSource();
    int32_t aspectX = 1, aspectY = 1, interlace = 0;
    // Only the size and the rate are kept, for the panel; the aspect and interlace values are
    // dropped when Build returns.
    m_pDemux->GetStreamInfo(&m_width, &m_height, &aspectX, &aspectY, &m_rateNum, &m_rateDen, &interlace);

    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC Reader")))
        return Fail(hr, "Could not add AVC reader");
    {
        // The pin is looked up only to report a reader without outputs under its own message; the
        // reference goes at the end of the block.
        CComPtr<IPin> first;
        if (FAILED(hr = FindFilterPin(m_pDemux, PINDIR_OUTPUT, &first)))
            return Fail(hr, "Could not get AVC reader pin");
    }
    if (FAILED(hr = ConnectVideoChain(m_pDemux, videoDecoder, videoDecoderName)) || FAILED(hr = ReadDuration()))
        return hr;
    if (m_wantAudio && FAILED(hr = BuildAudio(audioRenderer, audioDecoder, audioDecoderName)))
        return hr;
    if (m_wantPanel && FAILED(hr = BuildPanel(panelWidth, panelHeight)))
        return hr;
    return FinishBuild();
}

// Connects the reader's sound to the renderer, through a decoder for AC-3 or a byte-swapping
// transform for LPCM. For any other audio type it adds nothing and returns S_OK, so the build goes
// on without sound.
HRESULT CAVCPlayGraph::BuildAudio(IBaseFilter* renderer, const CLSID& clsid, const char* name)
{
    HRESULT hr = S_OK;
    if (m_pDemux->AudioType() == AvcAudioAc3) {
        CComPtr<IBaseFilter> decoder;
        std::string failure;
        if (FAILED(hr = CreateAudioDecoder(clsid, name, &decoder, &failure)))
            return Fail(hr, failure);
        if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
            return Fail(hr, "Could not add Audio decoder");
        CComPtr<IPin> out, decoderOut;
        // The lookup names no stream type, yet its result is taken as the audio pin. Keep this
        // call after ConnectVideoChain, which Build runs first.
        if (FAILED(hr = FindFilterPin(m_pDemux, PINDIR_OUTPUT, &out)))
            return Fail(hr, "Could not get audio output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, out, decoder)))
            return Fail(hr, "Could not connect to audio decoder");
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
            return Fail(hr, "Could not get audio decoder output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, renderer)))
            return Fail(hr, "Could not render audio output");
        CComPtr<IPin> a, b;
        // Once the whole chain is made, both output pins are asked whether they still have a
        // partner. A connection that did not last is thus reported here with the decoder's name
        // and GUID, and not found as silence during playback.
        HRESULT check = out->ConnectedTo(&a);
        if (SUCCEEDED(check))
            check = decoderOut->ConnectedTo(&b);
        // VFW_E_NOT_CONNECTED is turned into a plain E_FAIL; other codes are passed on as they
        // are.
        if (FAILED(check))
            return Fail(check == VFW_E_NOT_CONNECTED ? E_FAIL : check,
                        DecoderText("Third-party AVCHD audio decoder filter is not compatible with KOBU Pro player:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    name, clsid));
    } else if (m_pDemux->AudioType() == AvcAudioLpcm) {
        // Big-endian HDMV LPCM becomes little-endian PCM on its way to the renderer.
        HRESULT made = S_OK;
        // The constructor reports through made, so a non-null object can still have failed and
        // both are tested. transform takes its reference before that test, so the early return
        // releases the object.
        auto* swap = new (std::nothrow) CPCMAudioTrans(nullptr, &made);
        CComPtr<IBaseFilter> transform;
        if (swap)
            transform = swap;
        if (!swap || FAILED(made))
            return Fail(E_FAIL, "Could not create PCM Transform");
        if (FAILED(hr = m_pGraph->AddFilter(transform, "PCM Trans")))
            return Fail(hr, "Could not add PCM Transform");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pDemux, transform)))
            return Fail(hr, "Could not connect PCM to transform");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, transform, renderer)))
            return Fail(hr, "Could not render PCM output");
    }
    return S_OK;
}

// Creates the panel, gives it the clip's format and the user's settings, and only then adds it to
// the graph and connects it, so the settings are in place before the first sample can arrive.
HRESULT CAVCPlayGraph::BuildPanel(int32_t panelWidth, int32_t panelHeight)
{
    m_pPanel = new (std::nothrow) CAVCVideoMetaTrans();
    if (!m_pPanel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    m_pPanelFilter = m_pPanel;
    m_pPanel->SetVideoFormat(m_width, m_height, m_rateNum, m_rateDen);
    // The earlier of the two time stamps becomes zero, so neither falls before the origin: with
    // 90000 and 87000 it is 87000.
    m_pPanel->SetTimeOrigin(std::min(m_firstPts, m_pDemux->ClipFirstPts()));
    m_pPanel->SetPanelSize(panelWidth, panelHeight);
    m_pPanel->SetPanelLayout();
    m_pPanel->SetDateTimeFormat(m_dateFormat, m_timeFormat);
    m_pPanel->SetDropNotation(m_dropNotation);
    m_pPanel->SetDecimalDegrees(m_decimalDegrees);
    m_pPanel->SetImperialUnits(m_imperialUnits);
    PushDateSource();
    PushTimeOffset();
    m_pPanel->SetPanelMode(m_panelMode);
    // The layout is worked out from the panel's current mode, so it has to be repeated after
    // SetPanelMode; without this call the items would keep the places of the previous mode.
    m_pPanel->SetPanelLayout();
    HRESULT hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pPanel, "AVC Metadata")))
        return Fail(hr, "Could not add Meta filter");
    CComPtr<IPin> meta;
    // The camera data pin is found by its major type, so it depends on no other output of the
    // reader offering MEDIATYPE_Stream ahead of it.
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Stream, &meta)))
        return Fail(hr, "Could not get Meta pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pPanel)))
        return Fail(hr, "Could not connect to Meta filter");
    return ConnectPanelRenderer("Could not add Meta renderer");
}
