// Building the program-stream playback graph: the parts of the panel players, then the reader, the
// sound of its audio kind and its panel.

#include "mpegps/PSPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/graph/CreateAudioDecoder.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"

#include <cstdio>

namespace {

// Builds the playback graph from the renderer back to the file and then out to sound and panel.
// Build creates the graph, video renderer and decoder, loads the reader, and takes from it the
// time origin, the length and the audio kind on which the later steps depend. Video is connected
// first, then BuildAudio adds the branch for that audio kind and BuildPanel the metadata branch.
// Most failures go through Fail with a message, while an absent decoder is reported through the
// missing argument. The two text helpers serve the AC-3 compatibility message.
std::string ClsidText(const CLSID& clsid)
{
    // A GUID in braces takes 38 characters and a terminator, so 40 bytes are enough; the zero fill
    // leaves an empty string if nothing is written.
    char text[40] = {};
    StringFromGUID2(clsid, text, int(sizeof text));
    return text;
}

// The format must contain exactly two %s, the name first and the GUID second. A null name prints
// as nothing, and text beyond 1023 bytes is cut.
std::string DecoderText(const char* format, const char* name, const CLSID& clsid)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, name ? name : "", ClsidText(clsid).c_str());
    return text;
}
} // namespace

HRESULT CPSPlayGraph::Build(const char* path, int32_t rendererKind, const CLSID& videoDecoder,
                            const char* videoDecoderName, const CLSID& audioDecoder, const char* audioDecoderName,
                            int32_t panelWidth, int32_t panelHeight, int32_t* missing)
{
    // Gives the code below a valid target when the caller does not ask which decoder is missing.
    int32_t ignored = 0;
    if (!missing)
        missing = &ignored;
    // With neither picture nor sound wanted, the build ends before any graph exists.
    if (!m_wantVideo && !m_wantAudio)
        return E_FAIL;
    m_path = path ? path : "";
    *missing = MissingNone;
    HRESULT hr;
    if (FAILED(hr = CreateGraph("Could not create the Media Event object")) || FAILED(hr = AddVideoRenderer(rendererKind)))
        return hr;
    // GUID_NULL stands for no decoder chosen; the caller learns the cause from *missing, as no
    // message is set here.
    if (videoDecoder == GUID_NULL) {
        *missing = MissingMpeg2;
        return E_FAIL;
    }
    if (FAILED(hr = AddVideoDecoder(videoDecoder, videoDecoderName)))
        return hr;

    m_pReader = new (std::nothrow) PSDemultiplexor();
    if (!m_pReader)
        return Fail(E_FAIL, "Could not create the PS reader");
    m_pReaderFilter = m_pReader;
    // Load reports its outcome through reason, so that is what decides whether the build goes on.
    int32_t reason = 0;
    m_pReader->Load(path, &reason);
    if (reason != PsLoaded)
        return Fail(E_FAIL, PsLoadFailureText(reason));
    // Both values are in 90 kHz ticks and must be set before ResolveDateSource, which subtracts
    // them from the file's date.
    m_firstPts = m_pReader->FirstVideoPts();
    m_length = m_pReader->LastGopLargestPts() - m_firstPts;
    ResolveDateSource();

    // Only the loaded reader knows the audio kind, so this check cannot stand beside the MPEG-2
    // one above. It applies only when sound is wanted.
    if (m_wantAudio && m_pReader->AudioKind() == PsAudioAc3 && audioDecoder == GUID_NULL) {
        *missing = MissingAc3;
        return E_FAIL;
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "PS Reader")))
        return Fail(hr, "Could not add PS reader");
    {
        // The pin is looked up only to prove the reader offers an output; the reference is dropped
        // at the end of the block.
        CComPtr<IPin> first;
        if (FAILED(hr = FindFilterPin(m_pReader, PINDIR_OUTPUT, &first)))
            return Fail(hr, "Could not get PS reader pin");
    }
    // The || chain fixes the order: video, then duration, then audio, and the first failure skips
    // the rest.
    if (FAILED(hr = ConnectVideoChain(m_pReader, videoDecoder, videoDecoderName)) || FAILED(hr = ReadDuration()) ||
        FAILED(hr = BuildAudio(audioDecoder, audioDecoderName)))
        return hr;
    if (m_wantPanel && FAILED(hr = BuildPanel(panelWidth, panelHeight)))
        return hr;
    return FinishBuild();
}

// Creates the panel filter, hands it the settings stored so far, and connects it to the reader's
// stream pin and its own renderer. The settings go in before the filter joins the graph, so it
// never runs there without them.
HRESULT CPSPlayGraph::BuildPanel(int32_t panelWidth, int32_t panelHeight)
{
    m_pPanel = new (std::nothrow) CPSVideoMetaTrans();
    if (!m_pPanel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    m_pPanelFilter = m_pPanel;
    m_pPanel->SetPanelSize(panelWidth, panelHeight);
    m_pPanel->SetDateTimeFormat(m_dateOrder, m_clockMode);
    m_pPanel->SetDecimalDegrees(m_decimalDegrees);
    m_pPanel->SetImperialUnits(m_imperialUnits);
    m_pPanel->SetPanelMode(m_panelMode);
    // Both pushes do nothing while m_pPanel is null, so they must follow its creation.
    PushDateSource();
    PushTimeOffset();
    HRESULT hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pPanel, "PS Metadata")))
        return Fail(hr, "Could not add Meta filter");
    // The reader's metadata output is told from its other pins by its major type,
    // MEDIATYPE_Stream.
    CComPtr<IPin> meta;
    if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Stream, &meta)))
        return Fail(hr, "Could not get Meta pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pPanel)))
        return Fail(hr, "Could not connect to Meta filter");
    return ConnectPanelRenderer("Could not add Meta renderer");
}

// Connects the reader's sound to a renderer by a route chosen from the audio kind. S_OK does not
// promise sound: a missing device, an unsupported sample size or an unhandled kind also return it,
// and the graph then keeps its clock. The decoder arguments matter only for AC-3.
HRESULT CPSPlayGraph::BuildAudio(const CLSID& clsid, const char* name)
{
    // No sound device: the recording plays silently.
    CComPtr<IBaseFilter> renderer;
    // The member itself is cleared, so code that runs later also sees sound as not wanted.
    if (FAILED(CreateAudioRenderer(&renderer)))
        m_wantAudio = false;
    if (!m_wantAudio)
        return S_OK;
    HRESULT hr = S_OK;
    switch (m_pReader->AudioKind()) {
    // Samples of a size other than 16 bits leave the recording silent; the renderer has not joined
    // the graph yet and is simply released.
    case PsAudioLpcm: {
        // Big-endian DVD LPCM becomes PCM in a byte-swapping sizer on its way to the renderer.
        if (m_pReader->AudioParams().bitsPerSample != 16)
            return S_OK;
        HRESULT made = S_OK;
        CComPtr<IBaseFilter> sizer(new CAudioSizerTrans(nullptr, &made));
        // Set before the sizer is connected, so swapping is on from the first sample.
        static_cast<CAudioSizerTrans*>(sizer.p)->m_bByteSwap = 1;
        if (FAILED(hr = m_pGraph->AddFilter(sizer, "Audio Sizer")))
            return Fail(hr, "Could not add Audio renderer");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pReader, sizer)))
            return Fail(hr, "Could not render PCM audio output");
        if (FAILED(hr = m_pGraph->AddFilter(renderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, sizer, renderer)))
            return Fail(hr, "Could not render PCM audio output");
        break;
    }
    case PsAudioMpeg: {
        CComPtr<IBaseFilter> decoder;
        // MPEG audio uses the decoder that comes with Windows, not the one passed in.
        if (FAILED(hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder))))
            return Fail(hr, "Could not create Audio decoder");
        if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
            return Fail(hr, "Could not add Audio decoder");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pReader, decoder)))
            return Fail(hr, "Could not connect to audio decoder");
        if (FAILED(hr = m_pGraph->AddFilter(renderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, decoder, renderer)))
            return Fail(hr, "Could not render audio output");
        break;
    }
    case PsAudioAc3: {
        CComPtr<IBaseFilter> decoder;
        std::string failure;
        if (FAILED(hr = CreateAudioDecoder(clsid, name, &decoder, &failure)))
            return Fail(hr, failure);
        if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
            return Fail(hr, "Could not add Audio decoder");
        CComPtr<IPin> out, decoderOut;
        if (FAILED(hr = FindFilterPin(m_pReader, PINDIR_OUTPUT, &out)))
            return Fail(hr, "Could not get audio output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, out, decoder)))
            return Fail(hr, "Could not connect to audio decoder");
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
            return Fail(hr, "Could not get audio decoder output pin");
        if (FAILED(hr = m_pGraph->AddFilter(renderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        // The result is held back until both pins have been asked for their peers, so that a
        // decoder that lost or refused a connection gets the message naming it instead of the
        // general one.
        hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, renderer);
        CComPtr<IPin> a, b;
        const HRESULT readerPeer = out->ConnectedTo(&a);
        const HRESULT decoderPeer = decoderOut->ConnectedTo(&b);
        if (FAILED(readerPeer) || FAILED(decoderPeer)) {
            // The reader's side is reported first if both failed. VFW_E_NOT_CONNECTED only says
            // that the pin has no peer, so it is returned as E_FAIL.
            const HRESULT failure = FAILED(readerPeer) ? readerPeer : decoderPeer;
            return Fail(failure == VFW_E_NOT_CONNECTED ? E_FAIL : failure,
                        DecoderText("Third-party AC-3 audio decoder filter is not compatible with KOBU Pro player:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    name, clsid));
        }
        // Reached with both pins connected, so an error left here is not blamed on the decoder.
        if (FAILED(hr))
            return Fail(hr, "Could not render audio output");
        break;
    }
    default:
        return S_OK;
    }
    // The audio renderer's clock runs the graph.
    return UseAudioClock(renderer);
}
