// The source side's steps that the four family burners share: the video decoder, the colour-space
// converter between it and the overlay, the family's layer, and the metadata branch into a null
// renderer.

#include "burnin/Burner.h"

#include "core/base/RegistryQueries.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/graph/GraphPins.h"
#include "core/graph/LayerOverlayTrans.h"
#include "core/text/Printf.h"

#include "codecs/CodecIds.h"
#include "com/ComPtr.h"
#include "com/ObjBase.h"
#include "dshow/base/DmoWrapper.h"
#include "writers/YUY2toRGB.h"

#include <new>
#include <string>

namespace {

// Our libavcodec decoder that stands in for a QuickSync decoder where there is no QuickSync.
const CLSID& SoftwareDecoderFor(REFCLSID quickSync)
{
    // Any id other than the MPEG-2 one yields the H.264 decoder, so the caller must pass one of
    // the two QuickSync ids, as CreateVideoDecoder does.
    return quickSync == CLSID_QsvMpeg2Decoder ? CLSID_KobuMpeg2VideoDecoder : CLSID_KobuH264VideoDecoder;
}

// Both codes mean that the pins found no common type, which another input format may cure. Other
// errors are not worth a second try.
bool ConverterRefused(HRESULT hr) { return hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES; }

} // namespace

// On success the decoder is in the graph and the caller holds a reference it must release. On
// failure the output pointer is null.
HRESULT CBurner::CreateVideoDecoder(const BurnInDecoderChoice& choice, const std::string& failureText,
                                    const char* filterName, const char* addFailure, IBaseFilter** decoder)
{
    *decoder = nullptr;
    CComPtr<IBaseFilter> made;
    HRESULT hr = S_OK;
    if (choice.clsid == CLSID_QsvAvcDecoder || choice.clsid == CLSID_QsvMpeg2Decoder) {
        if (FAILED(hr = CreateMakerFilter(choice.clsid, &made)))
            return Fail("Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.", hr);
        CComPtr<IQuickSyncInfo> info;
        // Starts at 0, so a decoder that lacks the interface or does not answer the query is
        // treated as having no QuickSync.
        DWORD implementation = 0;
        if (SUCCEEDED(made->QueryInterface(IID_PPV_ARGS(&info))))
            info->GetImplementation(&implementation);
        if (implementation == 0) {
            // Without QuickSync that decoder would refuse to start: libavcodec decodes instead.
            made.Release();
            if (FAILED(hr = CreateComponent(SoftwareDecoderFor(choice.clsid), DMOCATEGORY_VIDEO_DECODER, &made)))
                return Fail("Failed to load Intel QuickSync video decoder. Try reinstalling KOBU Pro.", hr);
        }
    } else if (FAILED(hr = CreateComponent(choice.clsid, DMOCATEGORY_VIDEO_DECODER, &made)) || !made) {
        // A success code that comes with no filter is turned into E_FAIL, so the caller cannot
        // take the missing decoder for a success.
        return Fail(failureText.c_str(), FAILED(hr) ? hr : E_FAIL);
    }
    if (FAILED(hr = m_pGraph->AddFilter(made, filterName)))
        return Fail(addFailure, hr);
    // Records the decoder that was chosen, even when the libavcodec one was loaded in its place.
    m_videoDecoderClsid = choice.clsid;
    *decoder = made.Detach();
    return S_OK;
}

// Links decoder, converter and overlay. The overlay must already be in the graph, so
// ConfigureLayer has to run first.
HRESULT CBurner::ConnectDecoderToOverlay(IBaseFilter* decoder, const BurnInDecoderChoice& choice,
                                         const BurnInConverterTexts& texts)
{
    bool mmx = false;
    GetCpuFeatures(&mmx, nullptr);
    if (!mmx)
        return Fail("Color Space Conversion failed - MMX support required", E_FAIL);
    HRESULT hr = S_OK;
    auto* csc = new (std::nothrow) CYUY2toRGB(&hr);
    if (!csc)
        return Fail("Could not create CSC", E_FAIL);
    // The counted pointer owns the converter from here, so a constructor failure in hr and the
    // later returns release it. The bare pointer stays valid meanwhile for the settings below.
    CComPtr<IBaseFilter> converter(csc);
    if (FAILED(hr))
        return Fail("Could not create CSC", hr);
    csc->SetSourceSubtype(choice.clsid);
    csc->m_bSourceOrder = OutputTypeRow().sourceRowOrder;
    // The maker encoder takes the rows the layer did not draw on straight from the decoder's YUY2;
    // RGBtoNV12 (engineering mode) does not.
    csc->m_bDeferRows = csc->m_bSourceOrder && !IsEngineeringModeSet();
    if (FAILED(hr = m_pGraph->AddFilter(converter, "CSC")))
        return Fail("Could not add CSC", hr);
    hr = ConnectFiltersDirect(m_pGraph, decoder, converter);
    // The same converter is tried twice: first with its default input, then with NV12 switched on
    // if the decoder's types were refused. Another kind of error skips the retry and is reported
    // further down.
    if (ConverterRefused(hr)) {
        csc->m_bNv12Input = true;
        hr = ConnectFiltersDirect(m_pGraph, decoder, converter);
    }
    // Reached with a refusal only after both formats failed, so the message blames the decoder and
    // gives its name and GUID.
    if (ConverterRefused(hr))
        return Fail(Printf(texts.unsuitableDecoder, choice.name.c_str(), KobuGuidText(choice.clsid).c_str()).c_str(),
                    E_FAIL);
    if (FAILED(hr))
        return Fail(texts.decoderToConverter, hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, converter, m_pOverlay)))
        return Fail(texts.converterToOverlay, hr);
    return S_OK;
}

// Creates the family's layer, gives it its settings and adds it to the graph, without connecting
// it.
HRESULT CBurner::ConfigureLayer()
{
    const std::string name = LayerName();
    CLayerOverlayTrans* layer = MakeLayer();
    if (!layer)
        return Fail(("Could not create the " + name).c_str(), E_FAIL);
    m_pLayer = layer;
    m_pOverlay = layer;
    // This reference is taken by hand and belongs to m_pOverlay, which points at the same object
    // as m_pLayer.
    m_pOverlay->AddRef();
    layer->SetTextLayout(m_nTextMode, m_pPositionTable, m_bTextModeFlag);
    layer->SetDisplayItems(uint32_t(m_nItemMask), m_bFramePosition);
    // A step the family fills in. It may rely on the layer that MakeLayer has just stored.
    SetUpLayerTexts();
    HRESULT hr = m_pGraph->AddFilter(m_pOverlay, name.c_str());
    if (FAILED(hr))
        return Fail(("Could not add " + name).c_str(), hr);
    CComPtr<IPin> in;
    // Looked up only to prove that the layer has an input; the pin is released on return.
    if (FAILED(hr = FindFilterPin(m_pOverlay, PINDIR_INPUT, &in)))
        return Fail("Could not get layer input", hr);
    return S_OK;
}

HRESULT CBurner::BuildLayerToEncoder(IBaseFilter* decoder, const BurnInDecoderChoice& choice,
                                     const BurnInConverterTexts& texts)
{
    HRESULT hr;
    // The order matters: the converter connects to the overlay that ConfigureLayer made, and the
    // resizer step splits the link that the converter step made. The chain stops at the first
    // failure, and hr then holds that step's code.
    if (FAILED(hr = ConfigureLayer()) || FAILED(hr = ConnectDecoderToOverlay(decoder, choice, texts)) ||
        FAILED(hr = InsertOutputResizer()) || FAILED(hr = AddMultiplexer()) || FAILED(hr = ConnectVideoEncoder()))
        return hr;
    return S_OK;
}

// Runs metadata pin, grabber, null renderer. The renderer discards what it gets and is there to
// give the branch an end. The caller keeps its own reference to the grabber.
HRESULT CBurner::AddMetadataBranch(IPin* metaPin, IBaseFilter* grabber, const char* grabberName,
                                   const char* addFailure)
{
    HRESULT hr = m_pGraph->AddFilter(grabber, grabberName);
    if (FAILED(hr))
        return Fail(addFailure, hr);
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, metaPin, grabber)))
        return Fail(Printf("Could not connect to %s", m_traits.metaBranch.grabberName).c_str(), hr);
    CComPtr<IBaseFilter> null;
    if (FAILED(hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null))))
        return Fail("Could not create null renderer", hr);
    if (FAILED(hr = m_pGraph->AddFilter(null, "Null Renderer")))
        return Fail("Could not add null renderer", hr);
    if (FAILED(hr = ConnectFiltersDirect(m_pGraph, grabber, null)))
        return Fail(m_traits.metaBranch.toRenderer, hr);
    return S_OK;
}
