// Building the program-stream playback graph.

#include "mpegps/PSPlayGraph.h"

#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PlayerRenderers.h"
#include "core/text/StatusText.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "ui/WinUser.h"

#include <cstdio>

namespace {

std::string ClsidText(const CLSID& clsid)
{
    char text[40] = {};
    StringFromGUID2(clsid, text, int(sizeof text));
    return text;
}

std::string DecoderText(const char* format, const char* name, const CLSID& clsid)
{
    char text[1024];
    std::snprintf(text, sizeof text, format, name ? name : "", ClsidText(clsid).c_str());
    return text;
}
} // namespace

HRESULT CPSPlayGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text;
    return hr;
}

HRESULT CPSPlayGraph::CreateVideoRenderer(int32_t kind, IBaseFilter** renderer)
{
    return CreateRendererOfKind(m_pGraph, kind, renderer);
}

HRESULT CPSPlayGraph::SetUpRenderer(int32_t kind, IBaseFilter* renderer, bool panel)
{
    HWND window = panel ? m_hPanelWnd : m_hVideoWnd;
    switch (kind) {
    case RendererVmr7Windowless: return ConfigureVmr7Windowless(window, renderer, panel ? &m_pPanelWC7 : &m_pVideoWC7);
    case RendererVmr9Windowless: return ConfigureVmr9Windowless(window, renderer, panel ? &m_pPanelWC9 : &m_pVideoWC9);
    case RendererVmr7Windowed: return ConfigureVmr7Windowed(renderer);
    case RendererVmr9Windowed: return ConfigureVmr9Windowed(renderer);
    case RendererEvr: return ConfigureEvr(window, renderer, panel ? &m_pPanelDisplay : &m_pVideoDisplay);
    default: return E_INVALIDARG;
    }
}

HRESULT CPSPlayGraph::SetUpWindowed(IBaseFilter* renderer, bool panel)
{
    IVideoWindow*& window = panel ? m_pPanelWindow : m_pVideoWindow;
    IBasicVideo*& basic = panel ? m_pPanelBasic : m_pVideoBasic;
    const char* prefix = panel ? "meta " : "";
    HRESULT hr = renderer->QueryInterface(IID_PPV_ARGS(&window));
    if (FAILED(hr))
        return Fail(hr, std::string("Could not get ") + prefix + "IVideoWindow");
    window->put_Visible(OAFALSE);
    window->put_AutoShow(OAFALSE);
    if (FAILED(hr = window->put_Owner(reinterpret_cast<OAHWND>(m_hNotifyWnd))))
        return Fail(hr, std::string("Could not set ") + prefix + "IVideoWindow owner");
    if (FAILED(hr = window->put_WindowStyle(LONG(WS_CHILD | WS_CLIPSIBLINGS))))
        return Fail(hr, std::string("Could not set ") + prefix + "IVideoWindow style");
    RECT client{};
    if (m_hNotifyWnd)
        GetClientRect(m_hNotifyWnd, &client);
    window->SetWindowPosition(0, 0, client.right - client.left, client.bottom - client.top);
    if (FAILED(hr = renderer->QueryInterface(IID_PPV_ARGS(&basic))))
        return Fail(hr, std::string("Could not get ") + prefix + "IBasicVideo");
    return S_OK;
}

HRESULT CPSPlayGraph::SetAspectMode(bool panel)
{
    IBaseFilter* renderer = panel ? m_pPanelRenderer : m_pVideoRenderer;
    if (!renderer)
        return S_OK;
    const DWORD mode = panel || !m_forceAspect ? 1 : 0;
    switch (m_rendererKind) {
    case RendererVmr7Windowless:
    case RendererVmr7Windowed: {
        CComQIPtr<IVMRAspectRatioControl> control(renderer);
        return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    case RendererEvr: {
        IMFVideoDisplayControl* display = panel ? m_pPanelDisplay : m_pVideoDisplay;
        return display ? display->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    default: {
        CComQIPtr<IVMRAspectRatioControl9> control(renderer);
        return control ? control->SetAspectRatioMode(mode) : E_NOINTERFACE;
    }
    }
}

HRESULT CPSPlayGraph::CreateVideoDecoder(const CLSID& clsid, const char* name, IBaseFilter** decoder)
{
    *decoder = nullptr;
    if (clsid == CLSID_QsvMpeg2Decoder) {
        m_quickSync = true;
        const HRESULT hr = CreateMakerCodec(clsid, decoder);
        if (FAILED(hr))
            return Fail(hr, "Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.");
        return hr;
    }
    m_quickSync = false;
    HRESULT first = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(decoder));
    if (first == REGDB_E_CLASSNOTREG)
        first = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(decoder));
    if (SUCCEEDED(first))
        return first;
    if (first == E_NOINTERFACE) {
        // A DMO: through the DMO Wrapper Filter.
        CComPtr<IBaseFilter> wrapper;
        if (SUCCEEDED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)))) {
            CComQIPtr<IDMOWrapperFilter> init(wrapper);
            if (init && SUCCEEDED(init->Init(clsid, DMOCATEGORY_VIDEO_DECODER))) {
                *decoder = wrapper.Detach();
                return S_OK;
            }
        }
    }
    m_lastError = FormatThirdPartyLoadError(clsid, name, "MPEG-2 video decoder");
    return first;
}

HRESULT CPSPlayGraph::Build(const char* path, int32_t rendererKind, const CLSID& videoDecoder,
                            const char* videoDecoderName, const CLSID& audioDecoder, const char* audioDecoderName,
                            int32_t panelWidth, int32_t panelHeight, int32_t* missing)
{
    int32_t ignored = 0;
    if (!missing)
        missing = &ignored;
    if (!m_wantVideo && !m_wantAudio)
        return E_FAIL;
    m_path = path ? path : "";
    *missing = MissingNone;

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))) ||
        FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Media Event object");

    m_rendererKind = rendererKind;
    if (m_wantVideo) {
        if (FAILED(hr = CreateVideoRenderer(rendererKind, &m_pVideoRenderer)))
            return Fail(hr, "Could not add renderer");
        if (FAILED(hr = SetUpRenderer(rendererKind, m_pVideoRenderer, false)))
            return Fail(hr, "Could not initialise video renderer");
    }
    if (videoDecoder == GUID_NULL) {
        *missing = MissingMpeg2;
        return E_FAIL;
    }
    m_videoDecoder = videoDecoder;
    if (FAILED(hr = CreateVideoDecoder(videoDecoder, videoDecoderName, &m_pDecoder)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, "MPEG Decoder")))
        return Fail(hr, "Could not add third-party MPEG-2 video decoder");

    m_pReader = new (std::nothrow) PSDemultiplexor();
    if (!m_pReader)
        return Fail(E_FAIL, "Could not create the PS reader");
    m_pReader->NonDelegatingAddRef();
    int32_t reason = 0;
    m_pReader->Load(path, &reason);
    if (reason != PsLoaded) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not load PS file (reason %d)", reason);
        return Fail(E_FAIL, text);
    }
    m_firstPts = m_pReader->FirstVideoPts();
    m_length = m_pReader->LastGopLargestPts() - m_firstPts;
    ResolveDateSource();

    if (m_wantAudio && m_pReader->AudioKind() == PsAudioAc3 && audioDecoder == GUID_NULL) {
        *missing = MissingAc3;
        return E_FAIL;
    }
    if (FAILED(hr = m_pGraph->AddFilter(m_pReader, "PS Reader")))
        return Fail(hr, "Could not add PS reader");
    {
        CComPtr<IPin> first;
        if (FAILED(hr = FindFilterPin(m_pReader, PINDIR_OUTPUT, &first)))
            return Fail(hr, "Could not get PS reader pin");
    }

    if (m_wantVideo) {
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pReader, m_pDecoder)))
            return Fail(hr, DecoderText("Could not connect video to third-party MPEG-2 video decoder filter:\r\n\r\n"
                                        "Name:\t%s\r\nGUID:\t%s",
                                        videoDecoderName, videoDecoder));
        if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
            return Fail(hr, DecoderText("Could not find an output pin for third-party MPEG-2 video decoder filter:"
                                        "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                        videoDecoderName, videoDecoder));
        hr = ConnectPinToFilterDirect(m_pGraph, m_pDecoderOut, m_pVideoRenderer);
        if (hr == VFW_E_NO_ACCEPTABLE_TYPES || hr == VFW_E_CANNOT_CONNECT) {
            if (rendererKind == RendererVmr7Windowless || rendererKind == RendererVmr7Windowed)
                return Fail(E_FAIL, "The third-party video decoder and the VMR7 renderer could not find a mutually "
                                    "agreeable media type.\n\nThe VMR7 renderer is more limited and is not "
                                    "recommended, so the easiest solution is to select a different renderer in "
                                    "Tools>Options>Rendering.\n\nAlternatively, you could try selecting a different "
                                    "video decoder in Tools>Options>Video\xC2\xA0"
                                    "Decoders, or try checking the properties of the video decoder.");
            return Fail(E_FAIL, "The third-party video decoder and the renderer could not find a mutually agreeable "
                                "media type.\n\nThe easiest solution is to try selecting a different video decoder in "
                                "Tools>Options>Video\xC2\xA0"
                                "Decoders. Alternatively you could try checking the properties of the video "
                                "decoder but this usually requires more expertise.");
        }
        if (FAILED(hr))
            return Fail(hr, "Could not connect to video renderer.");
        if (FAILED(m_pDecoderOut->ConnectedTo(&m_pRendererIn)))
            m_pRendererIn = nullptr;
    }

    if (FAILED(hr = m_pSeeking->GetDuration(&m_duration)))
        return Fail(hr, "Could not get duration");
    if (m_wantVideo && IsWindowedRenderer(rendererKind) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;

    if (FAILED(hr = BuildAudio(audioDecoder, audioDecoderName)))
        return hr;

    if (m_wantPanel) {
        m_pPanel = new (std::nothrow) CPSVideoMetaTrans();
        if (!m_pPanel)
            return Fail(E_FAIL, "Could not create the Meta Filter");
        m_pPanel->NonDelegatingAddRef();
        m_pPanel->SetPanelSize(panelWidth, panelHeight);
        m_pPanel->SetDateTimeFormat(m_dateOrder, m_clockMode);
        m_pPanel->SetDecimalDegrees(m_decimalDegrees);
        m_pPanel->SetImperialUnits(m_imperialUnits);
        m_pPanel->SetPanelMode(m_panelMode);
        PushDateSource();
        m_pPanel->SetTimeOffset(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                                m_adjustment[4], m_adjustment[5]);
        if (FAILED(hr = m_pGraph->AddFilter(m_pPanel, "PS Metadata")))
            return Fail(hr, "Could not add Meta filter");
        CComPtr<IPin> meta;
        if (FAILED(hr = GetOutputPinByMajorType(m_pReader, MEDIATYPE_Stream, &meta)))
            return Fail(hr, "Could not get Meta pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pPanel)))
            return Fail(hr, "Could not connect to Meta filter");
        if (FAILED(hr = BuildPanelRenderer()))
            return hr;
    }

    if (FAILED(hr = SetAspectMode(false)) || FAILED(hr = SetAspectMode(true)))
        return Fail(hr, "Could not set aspect ratio mode");
    if (FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), LONG(m_notifyMessage), 0)))
        return Fail(hr, "Could not set notify hwnd");
    m_pEvents->CancelDefaultHandling(EC_DISPLAY_CHANGED);
    return hr;
}

HRESULT CPSPlayGraph::BuildPanelRenderer()
{
    const HRESULT hr = CreateVideoRenderer(m_rendererKind, &m_pPanelRenderer);
    if (FAILED(hr))
        return Fail(hr, "Could not add Meta renderer");
    return ConnectPanelRenderer();
}

HRESULT CPSPlayGraph::ConnectPanelRenderer()
{
    HRESULT hr;
    if (FAILED(hr = SetUpRenderer(m_rendererKind, m_pPanelRenderer, true)))
        return Fail(hr, "Could not initialise Meta renderer");
    CComPtr<IBaseFilter> converter;
    if (FAILED(hr = CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&converter))))
        return Fail(hr, "Could not create Color Space Converter");
    if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Space Converter")))
        return Fail(hr, "Could not add Color Space Converter");
    CComPtr<IPin> converterIn;
    if (FAILED(hr = FindFilterPin(converter, PINDIR_INPUT, &converterIn)))
        return Fail(hr, "Could not get Color Space Converter input");
    if (FAILED(hr = ConnectFilters(m_pGraph, m_pPanel, m_pPanelRenderer)))
        return Fail(hr, "Could not connect meta to renderer");
    CComPtr<IPin> peer;
    if (FAILED(converterIn->ConnectedTo(&peer)))
        m_pGraph->RemoveFilter(converter);
    if (IsWindowedRenderer(m_rendererKind) && FAILED(hr = SetUpWindowed(m_pPanelRenderer, true)))
        return hr;
    return S_OK;
}

HRESULT CPSPlayGraph::BuildAudio(const CLSID& clsid, const char* name)
{
    CComPtr<IBaseFilter> renderer;
    if (FAILED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))) &&
        FAILED(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))))
        m_wantAudio = false;
    if (!m_wantAudio)
        return S_OK;
    HRESULT hr = S_OK;
    switch (m_pReader->AudioKind()) {
    case PsAudioLpcm: {
        // Big-endian DVD LPCM becomes PCM in a byte-swapping sizer on its way to the renderer.
        if (m_pReader->AudioParams().bitsPerSample != 16)
            return S_OK;
        HRESULT made = S_OK;
        CComPtr<IBaseFilter> sizer(new CAudioSizerTrans(nullptr, &made));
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
        if (clsid == CLSID_MFTAudioDecoderFilter) {
            HRESULT made = S_OK;
            auto* mft = new (std::nothrow) CMFTAudioDecoderFilter(&made);
            if (mft)
                decoder = mft;
            if (!mft || FAILED(made))
                return Fail(mft ? made : E_FAIL, "The Microsoft AC-3 audio decoder is not available on this computer");
        } else if (FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder)))) {
            m_lastError = FormatThirdPartyLoadError(clsid, name, "audio decoder");
            return hr;
        }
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
        hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, renderer);
        CComPtr<IPin> a, b;
        const HRESULT readerPeer = out->ConnectedTo(&a);
        const HRESULT decoderPeer = decoderOut->ConnectedTo(&b);
        if (FAILED(readerPeer) || FAILED(decoderPeer)) {
            const HRESULT failure = FAILED(readerPeer) ? readerPeer : decoderPeer;
            return Fail(failure == VFW_E_NOT_CONNECTED ? E_FAIL : failure,
                        DecoderText("Third-party AC-3 audio decoder filter is not compatible with KOBU Pro player:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    name, clsid));
        }
        if (FAILED(hr))
            return Fail(hr, "Could not render audio output");
        break;
    }
    default:
        return S_OK;
    }
    // The audio renderer's clock runs the graph.
    CComQIPtr<IReferenceClock> clock(renderer);
    CComQIPtr<IMediaFilter> filter(m_pGraph);
    if (clock && filter && FAILED(hr = filter->SetSyncSource(clock)))
        return Fail(hr, "Could not set the reference clock");
    return S_OK;
}
