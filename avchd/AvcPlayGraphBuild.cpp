// Building the AVCHD playback graph.

#include "avchd/AVCPlayGraph.h"

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecs.h"
#include "core/graph/GraphPins.h"
#include "core/graph/PCMAudioTrans.h"
#include "core/graph/PlayerRenderers.h"
#include "core/text/StatusText.h"
#include "dshow/DmoWrapper.h"
#include "dshow/Errors.h"
#include "dshow/Guids.h"
#include "ui/WinUser.h"

#include <cstdio>

namespace {

std::string DecoderText(const char* format, const char* name, const CLSID& clsid)
{
    char guid[40] = {};
    StringFromGUID2(clsid, guid, int(sizeof guid));
    char text[1024];
    std::snprintf(text, sizeof text, format, name ? name : "", guid);
    return text;
}


} // namespace

HRESULT CAVCPlayGraph::Fail(HRESULT hr, const std::string& text)
{
    m_lastError = text;
    return hr;
}

HRESULT CAVCPlayGraph::CreateVideoRenderer(IBaseFilter** renderer, int32_t type)
{
    return CreateRendererOfKind(m_pGraph, type, renderer);
}

HRESULT CAVCPlayGraph::ConfigureRenderer(int32_t type, IBaseFilter* renderer, bool panel)
{
    return ConfigureRendererOfKind(*this, type, renderer, panel);
}

HRESULT CAVCPlayGraph::SetUpWindowed(IBaseFilter* renderer, bool panel)
{
    std::string error;
    const HRESULT hr = SetUpWindowedRenderer(*this, renderer, panel, m_hNotifyWnd, &error);
    return FAILED(hr) ? Fail(hr, error) : hr;
}

HRESULT CAVCPlayGraph::SetAspectMode(bool panel)
{
    return SetRendererAspectMode(*this, m_rendererType, panel ? m_pPanelRenderer : m_pVideoRenderer, panel,
                                 panel || !m_forceAspect ? 1 : 0);
}

HRESULT CAVCPlayGraph::CreateVideoDecoder(const CLSID& clsid, const char* name)
{
    if (clsid == CLSID_QsvAvcDecoder) {
        m_quickSync = true;
        const HRESULT hr = CreateMakerCodec(clsid, &m_pDecoder);
        return FAILED(hr) ? Fail(hr, "Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.") : hr;
    }
    m_quickSync = false;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
    if (hr == REGDB_E_CLASSNOTREG)
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&m_pDecoder));
    if (hr == E_NOINTERFACE) {
        // A DirectX media object: through the DMO wrapper filter.
        CComPtr<IBaseFilter> wrapper;
        if (SUCCEEDED(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)))) {
            CComQIPtr<IDMOWrapperFilter> init(wrapper);
            if (init && SUCCEEDED(init->Init(clsid, DMOCATEGORY_VIDEO_DECODER))) {
                m_pDecoder = wrapper.Detach();
                hr = S_OK;
            }
        }
    }
    if (FAILED(hr))
        m_lastError = FormatThirdPartyLoadError(clsid, name, "AVC video decoder");
    return hr;
}

HRESULT CAVCPlayGraph::CreateAudioRenderer(IBaseFilter** renderer)
{
    if (SUCCEEDED(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer))))
        return S_OK;
    return CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(renderer));
}

HRESULT CAVCPlayGraph::Build(const char* path, int32_t rendererType, const CLSID& videoDecoder,
                             const char* videoDecoderName, const CLSID& audioDecoder, const char* audioDecoderName,
                             int32_t panelWidth, int32_t panelHeight)
{
    if (!m_wantVideo && !m_wantAudio)
        return E_FAIL;
    m_path = path ? path : "";

    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pGraph));
    if (FAILED(hr))
        return Fail(hr, "Could not create the Filter Graph Manager");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pControl))))
        return Fail(hr, "Could not create the Media Control object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pEvents))))
        return Fail(hr, "Could not create the Media Event object");
    if (FAILED(hr = m_pGraph->QueryInterface(IID_PPV_ARGS(&m_pSeeking))))
        return Fail(hr, "Could not create the Seek object");

    if (m_wantVideo) {
        if (FAILED(hr = CreateVideoRenderer(&m_pVideoRenderer, rendererType)))
            return Fail(hr, "Could not add renderer");
        m_rendererType = rendererType;
        if (FAILED(hr = ConfigureRenderer(rendererType, m_pVideoRenderer, false)))
            return Fail(hr, "Could not initialise video renderer");
    }
    m_rendererType = rendererType;

    // No sound device: the clip plays silently.
    CComPtr<IBaseFilter> audioRenderer;
    if (FAILED(CreateAudioRenderer(&audioRenderer)))
        m_wantAudio = false;
    if (m_wantAudio) {
        if (FAILED(hr = m_pGraph->AddFilter(audioRenderer, nullptr)))
            return Fail(hr, "Could not add Audio renderer");
        CComQIPtr<IReferenceClock> clock(audioRenderer);
        CComQIPtr<IMediaFilter> filter(m_pGraph);
        hr = clock && filter ? filter->SetSyncSource(clock) : E_NOINTERFACE;
        if (FAILED(hr))
            return Fail(hr, "Could not set the reference clock");
    }

    if (FAILED(hr = CreateVideoDecoder(videoDecoder, videoDecoderName)))
        return hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pDecoder, "AVC Decoder")))
        return Fail(hr, "Could not add third-party AVC video decoder");

    m_pDemux = new (std::nothrow) AVCDemultiplexor();
    if (!m_pDemux)
        return Fail(E_FAIL, "Could not create the AVC reader");
    m_pDemux->NonDelegatingAddRef();
    if (const int32_t reason = m_pDemux->Load(m_path.c_str()); reason != AvcLoaded) {
        char text[64];
        std::snprintf(text, sizeof text, "Could not load AVC file (reason %d)", reason);
        return Fail(E_FAIL, text);
    }
    m_pDemux->SetTimestampBias(4);
    m_firstPts = m_pDemux->FirstVideoPts();
    m_ptsSpan = m_pDemux->LastPts() - m_pDemux->ClipFirstPts();
    ResolveDateSource();
    int32_t aspectX = 1, aspectY = 1, interlace = 0;
    m_pDemux->GetStreamInfo(&m_width, &m_height, &aspectX, &aspectY, &m_rateNum, &m_rateDen, &interlace);

    if (FAILED(hr = m_pGraph->AddFilter(m_pDemux, "AVC Reader")))
        return Fail(hr, "Could not add AVC reader");
    {
        CComPtr<IPin> first;
        if (FAILED(hr = FindFilterPin(m_pDemux, PINDIR_OUTPUT, &first)))
            return Fail(hr, "Could not get AVC reader pin");
    }

    if (m_wantVideo) {
        if (FAILED(hr = ConnectFiltersDirect(m_pGraph, m_pDemux, m_pDecoder)))
            return Fail(hr, DecoderText("Could not connect video to third-party AVC video decoder filter:\r\n\r\n"
                                        "Name:\t%s\r\nGUID:\t%s",
                                        videoDecoderName, videoDecoder));
        if (FAILED(hr = FindFilterPin(m_pDecoder, PINDIR_OUTPUT, &m_pDecoderOut)))
            return Fail(hr, DecoderText("Could not find an output pin for third-party AVC video decoder filter:"
                                        "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                        videoDecoderName, videoDecoder));
        hr = ConnectPinToFilterDirect(m_pGraph, m_pDecoderOut, m_pVideoRenderer);
        if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES) {
            if (IsVmr7Renderer(rendererType))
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
    if (m_wantVideo && IsWindowedRenderer(rendererType) && FAILED(hr = SetUpWindowed(m_pVideoRenderer, false)))
        return hr;

    if (m_wantAudio && FAILED(hr = BuildAudio(audioRenderer, audioDecoder, audioDecoderName)))
        return hr;

    if (m_wantPanel && FAILED(hr = BuildPanel(panelWidth, panelHeight)))
        return hr;

    if (FAILED(hr = SetAspectMode(false)) || FAILED(hr = SetAspectMode(true)))
        return Fail(hr, "Could not set aspect ratio mode");
    if (FAILED(hr = m_pEvents->SetNotifyWindow(reinterpret_cast<OAHWND>(m_hNotifyWnd), LONG(m_notifyMessage), 0)))
        return Fail(hr, "Could not set notify hwnd");
    return m_pEvents->CancelDefaultHandling(EC_DISPLAY_CHANGED);
}

HRESULT CAVCPlayGraph::BuildAudio(IBaseFilter* renderer, const CLSID& clsid, const char* name)
{
    HRESULT hr = S_OK;
    if (m_pDemux->AudioType() == AvcAudioAc3) {
        CComPtr<IBaseFilter> decoder;
        if (clsid == CLSID_MFTAudioDecoderFilter) {
            HRESULT made = S_OK;
            auto* mft = new (std::nothrow) CMFTAudioDecoderFilter(&made);
            if (mft)
                decoder = mft;
            if (!mft || FAILED(made))
                return Fail(mft && FAILED(made) ? made : E_FAIL,
                            "The Microsoft AC-3 audio decoder is not available on this computer");
        } else if (FAILED(hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&decoder)))) {
            m_lastError = FormatThirdPartyLoadError(clsid, name, "audio decoder");
            return hr;
        }
        if (FAILED(hr = m_pGraph->AddFilter(decoder, "Audio Decoder")))
            return Fail(hr, "Could not add Audio decoder");
        CComPtr<IPin> out, decoderOut;
        if (FAILED(hr = FindFilterPin(m_pDemux, PINDIR_OUTPUT, &out)))
            return Fail(hr, "Could not get audio output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, out, decoder)))
            return Fail(hr, "Could not connect to audio decoder");
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &decoderOut)))
            return Fail(hr, "Could not get audio decoder output pin");
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoderOut, renderer)))
            return Fail(hr, "Could not render audio output");
        CComPtr<IPin> a, b;
        HRESULT check = out->ConnectedTo(&a);
        if (SUCCEEDED(check))
            check = decoderOut->ConnectedTo(&b);
        if (FAILED(check))
            return Fail(check == VFW_E_NOT_CONNECTED ? E_FAIL : check,
                        DecoderText("Third-party AVCHD audio decoder filter is not compatible with KOBU Pro player:"
                                    "\r\n\r\nName:\t%s\r\nGUID:\t%s",
                                    name, clsid));
    } else if (m_pDemux->AudioType() == AvcAudioLpcm) {
        // Big-endian HDMV LPCM becomes little-endian PCM on its way to the renderer.
        HRESULT made = S_OK;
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

HRESULT CAVCPlayGraph::BuildPanel(int32_t panelWidth, int32_t panelHeight)
{
    m_pPanel = new (std::nothrow) CAVCVideoMetaTrans();
    if (!m_pPanel)
        return Fail(E_FAIL, "Could not create the Meta Filter");
    m_pPanelFilter = m_pPanel;
    m_pPanelFilter->AddRef();
    m_pPanel->SetVideoFormat(m_width, m_height, m_rateNum, m_rateDen);
    m_pPanel->SetPanelSize(panelWidth, panelHeight);
    m_pPanel->SetPanelLayout();
    m_pPanel->SetDateTimeFormat(m_dateFormat, m_timeFormat);
    m_pPanel->SetDropNotation(m_dropNotation);
    m_pPanel->SetDecimalDegrees(m_decimalDegrees);
    m_pPanel->SetImperialUnits(m_imperialUnits);
    PushDateSource();
    m_pPanel->SetTimeOffset(m_adjust, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3],
                            m_adjustment[4], m_adjustment[5]);
    m_pPanel->SetPanelMode(m_panelMode);
    m_pPanel->SetPanelLayout();
    HRESULT hr;
    if (FAILED(hr = m_pGraph->AddFilter(m_pPanel, "AVC Metadata")))
        return Fail(hr, "Could not add Meta filter");
    CComPtr<IPin> meta;
    if (FAILED(hr = GetOutputPinByMajorType(m_pDemux, MEDIATYPE_Stream, &meta)))
        return Fail(hr, "Could not get Meta pin");
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, meta, m_pPanel)))
        return Fail(hr, "Could not connect to Meta filter");
    return ConnectPanelRenderer("Could not add Meta renderer");
}

HRESULT CAVCPlayGraph::ConnectPanelRenderer(const char* addText)
{
    HRESULT hr;
    if (FAILED(hr = CreateVideoRenderer(&m_pPanelRenderer, m_rendererType)))
        return Fail(hr, addText);
    if (FAILED(hr = ConfigureRenderer(m_rendererType, m_pPanelRenderer, true)))
        return Fail(hr, "Could not initialise Meta renderer");
    // The panel is text: no deinterlacing.
    GUID none = GUID_NULL;
    if (IsVmr7Renderer(m_rendererType)) {
        if (CComQIPtr<IVMRDeinterlaceControl> control{m_pPanelRenderer})
            control->SetDeinterlaceMode(0xFFFFFFFF, &none);
    } else if (m_rendererType != RendererEvr) {
        if (CComQIPtr<IVMRDeinterlaceControl9> control{m_pPanelRenderer})
            control->SetDeinterlaceMode(0xFFFFFFFF, &none);
    }
    CComPtr<IBaseFilter> converter;
    if (FAILED(hr = CoCreateInstance(CLSID_Colour, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&converter))))
        return Fail(hr, "Could not create Color Space Converter");
    if (FAILED(hr = m_pGraph->AddFilter(converter, "Color Space Converter")))
        return Fail(hr, "Could not add Color Space Converter");
    CComPtr<IPin> converterOut;
    if (FAILED(hr = FindFilterPin(converter, PINDIR_OUTPUT, &converterOut)))
        return Fail(hr, "Could not get Color Space Converter input");
    if (FAILED(hr = ConnectFilters(m_pGraph, m_pPanel, m_pPanelRenderer)))
        return Fail(hr, "Could not connect meta to renderer");
    CComPtr<IPin> peer;
    if (FAILED(converterOut->ConnectedTo(&peer)))
        m_pGraph->RemoveFilter(converter);
    if (IsWindowedRenderer(m_rendererType) && FAILED(hr = SetUpWindowed(m_pPanelRenderer, true)))
        return hr;
    return S_OK;
}
