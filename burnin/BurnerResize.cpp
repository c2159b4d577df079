// The output chain's resize step: the video resizer before the overlay filter, so that the text
// is drawn at the output size, or the decimator where DVD output halves the rate without resizing.

#include "burnin/Burner.h"
#include "burnin/CopyTransform.h"

#include "core/graph/GraphPins.h"
#include "core/text/Printf.h"

#include "com/ComPtr.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/DspProperties.h"
#include "dshow/base/MediaObject.h"
#include "dshow/base/PropertyStore.h"
#include "dshow/base/VideoFormats.h"
#include "writers/PreResizerDMOTrans.h"

#include <new>

namespace {

// Turns a padded coded height into the picture height: 1088 becomes 1080 for any family, 2176
// becomes 2160 only where uhd is set, and other heights pass unchanged. InsertResizer uses the
// result for the source crop, so padding rows are not scaled into the picture.
int32_t CountedHeight(int32_t height, bool uhd)
{
    if (height == 1088)
        return 1080;
    return uhd && height == 2176 ? 2160 : height;
}

// The resizer's output type: its input type at the target size (each side down to a multiple of
// 4), in whichever video header the input has.
bool ResizedType(const AM_MEDIA_TYPE& input, int32_t width, int32_t height, bool rgb32, CMediaType* out)
{
    *out = CMediaType(input);
    // Rounds down, so 854 becomes 852. With a width divisible by 4, a 24-bit row needs no padding
    // (852 * 3 = 2556, already a multiple of 4), which lets the size below be a plain product.
    width = width / 4 * 4;
    height = height / 4 * 4;
    BITMAPINFOHEADER* header = nullptr;
    // The length is checked before the cast, so a short format block is never read as a full
    // header. A type with neither header ends in false, which the caller reports as a failure.
    if (out->formattype == FORMAT_VideoInfo && out->cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out->pbFormat);
        // Empty rectangles stand for the whole picture. The copied ones could still describe the
        // input's size.
        vih->rcSource = vih->rcTarget = RECT{0, 0, 0, 0};
        header = &vih->bmiHeader;
    } else if (out->formattype == FORMAT_VideoInfo2 && out->cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(out->pbFormat);
        vih->rcSource = vih->rcTarget = RECT{0, 0, 0, 0};
        header = &vih->bmiHeader;
    } else {
        return false;
    }
    // A 1280x720 picture takes 2764800 bytes at 3 bytes a pixel and 3686400 at 4. Subtype and bit
    // count stay as copied from the input, so rgb32 has to agree with the subtype the pre-resizer
    // accepts.
    const ULONG size = ULONG(rgb32 ? 4 : 3) * ULONG(width) * ULONG(height);
    header->biWidth = width;
    header->biHeight = height;
    header->biSizeImage = size;
    out->SetSampleSize(size);
    return true;
}

// A VT_I4 value owns no memory, so the variant needs no clearing. The result of SetValue is not
// passed back to the caller.
void SetRectangleProperty(IPropertyStore* store, const PROPERTYKEY& key, LONG value)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    store->SetValue(key, v);
}

} // namespace

// Works on the finished link into the overlay's input: it finds the pin upstream, breaks the link
// and fills the gap with either the resizer chain or a lone decimator. When neither is needed the
// link stays as it is. It therefore has to run after ConnectDecoderToOverlay and before anything
// that relies on the final picture size.
HRESULT CBurner::InsertOutputResizer()
{
    const BurnInOutputTypeRow& type = OutputTypeRow();
    // The WMV writer and the maker encoders resize themselves.
    const BurnInOutputSize* size = type.resizeBy == BurnInResizeBy::Chain ? OutputSize() : nullptr;
    // An enabled size equal to the source counts as no resize. As resize implies a non-null size,
    // the code below reads size without testing it again.
    const bool resize =
        size && size->enable && (size->width != m_nSourceWidth || size->height != m_nSourceHeight);
    const bool mpg = type.container == BurnInContainer::ProgramStream;

    // Stays null when there is no overlay, so both later uses test it first.
    CComPtr<IPin> overlayIn;
    if (m_pOverlay)
        GetConnectedInputPin(m_pOverlay, &overlayIn);
    if (!resize) {
        // The type at the overlay's input is kept only for families that ask for it. An earlier
        // copy is deleted before it is replaced, and CreateMediaType makes its own format block,
        // so the local one is freed here.
        if (!mpg && type.container != BurnInContainer::Asf && m_traits.readsUnresizedOverlayType) {
            AM_MEDIA_TYPE input{};
            if (!overlayIn || FAILED(overlayIn->ConnectionMediaType(&input)))
                return Fail("Could not get layer input media type", E_FAIL);
            if (m_pOverlayInputType)
                DeleteMediaType(m_pOverlayInputType);
            m_pOverlayInputType = CreateMediaType(&input);
            FreeMediaType(input);
        }
        // Only DVD output with decimation goes on from here without a resize. In other cases the
        // existing link is left untouched.
        if (!(type.mpeg2 == BurnInMpeg2Rules::Dvd && m_bDecimate))
            return S_OK;
    } else if (!m_bVistaOrLater) {
        // Tested before any pin is disconnected, so a refusal leaves the graph connected. The text
        // names the container twice, hence the repeated argument.
        return Fail(Printf("Resizing of the %s output file type uses components that are only available on Windows "
                           "Vista and later versions of Windows. Your computer appears to be running an earlier "
                           "version of Windows, so resizing is not currently available for the %s output file type.",
                           type.containerName, type.containerName)
                        .c_str(),
                    E_FAIL);
    }

    // The upstream pin has to be fetched while the link exists, because ConnectedTo has nothing to
    // return after the disconnect.
    CComPtr<IPin> upstream;
    if (!overlayIn || FAILED(overlayIn->ConnectedTo(&upstream)))
        return Fail("Failed to get layer connection", E_FAIL);
    // The graph's Disconnect breaks one side only, so it is called for each of the two pins.
    HRESULT hr = m_pGraph->Disconnect(upstream);
    if (SUCCEEDED(hr))
        hr = m_pGraph->Disconnect(overlayIn);
    if (FAILED(hr))
        return Fail("Failed to disconnect layer", hr);

    if (resize) {
        // Decimation joins the resizer chain only for program streams and only in families without
        // the plain resizer.
        const bool decimate = mpg && m_bDecimate && !m_traits.plainResizer;
        // Detach hands both references to InsertResizer, which releases them on success and
        // failure alike. Neither pointer may be used after this call.
        return InsertResizer(upstream.Detach(), overlayIn.Detach(), m_nSourceWidth, m_nSourceHeight, size->width,
                             size->height, m_nInterlace == 1, m_nRateNumerator, m_nRateDenominator, decimate,
                             OverlayTakesRgb32(), OverlayTakesVideoInfoOnly());
    }
    // DVD at half the rate, at the size it has.
    CComPtr<IBaseFilter> decimator;
    auto* copy = new (std::nothrow) CCopyTransform("Decimate");
    if (!copy)
        return Fail("Could not create Decimator", E_OUTOFMEMORY);
    // Must be set before the pins connect, since the doubled frame duration is part of the types
    // the filter offers and checks.
    copy->m_bDecimate = true;
    decimator = copy;
    hr = m_pGraph->AddFilter(decimator, "Decimate");
    if (FAILED(hr))
        return Fail("Could not add Decimator", hr);
    // The input goes first: the copy filter answers E_UNEXPECTED when asked for an output type
    // while its input is unconnected.
    hr = ConnectPinToFilterDirect(m_pGraph, upstream, decimator);
    if (FAILED(hr))
        return Fail("Could not connect video to Decimator", hr);
    CComPtr<IPin> out;
    hr = FindFilterPin(decimator, PINDIR_OUTPUT, &out);
    if (SUCCEEDED(hr))
        hr = m_pGraph->ConnectDirect(out, overlayIn, nullptr);
    if (FAILED(hr))
        return Fail("Could not connect video from Decimator", hr);
    return S_OK;
}

// Builds upstream, pre-resizer, resizer, copy filter, downstream, connecting from the source side
// down because each output type follows from the input before it. A failure returns at once and
// leaves the filters added so far in the graph.
HRESULT CBurner::InsertResizer(IPin* upstreamPin, IPin* downstreamPin, int32_t sourceWidth, int32_t sourceHeight,
                               int32_t targetWidth, int32_t targetHeight, bool interlaced, int32_t rateNumerator,
                               int32_t rateDenominator, bool decimate, bool rgb32, bool videoInfoOnly)
{
    // Both pins are released when done.
    CComPtr<IPin> upstream, downstream;
    // Attach takes over the caller's references without adding any, so the early returns below
    // release the pins too.
    upstream.Attach(upstreamPin);
    downstream.Attach(downstreamPin);
    const bool plain = m_traits.plainResizer;

    CComPtr<IBaseFilter> resizer;
    HRESULT hr = CreateComponent(CLSID_CResizerDMO, DMOCATEGORY_VIDEO_EFFECT, &resizer);
    if (FAILED(hr))
        return Fail("Could not create resizer", hr);
    hr = m_pGraph->AddFilter(resizer, "Resizer");
    if (FAILED(hr))
        return Fail("Could not add Resizer", hr);
    CComPtr<IPin> resizerIn, resizerOut;
    if (FAILED(hr = FindFilterPin(resizer, PINDIR_INPUT, &resizerIn)))
        return Fail(plain ? "Could not get Resizer in pin" : "Could not get Resizer pin", hr);
    if (FAILED(hr = FindFilterPin(resizer, PINDIR_OUTPUT, &resizerOut)))
        return Fail(plain ? "Could not get Resizer out pin" : "Could not get Resizer pin", hr);

    CComPtr<IWMResizerProps> props;
    hr = resizer->QueryInterface(IID_PPV_ARGS(&props));
    if (FAILED(hr))
        return Fail("Could not query Resizer properties", hr);
    // For a 1920x1088 source the crop ends at row 1080, and the remaining 8 rows stay out of the
    // scaled picture.
    const int32_t countedHeight = CountedHeight(sourceHeight, m_traits.uhdPaddedHeight);
    if (FAILED(hr = props->SetInterlaceMode(interlaced ? 1 : 0)) || FAILED(hr = props->SetResizerQuality(1)) ||
        FAILED(hr = props->SetFullCropRegion(0, 0, sourceWidth, countedHeight, 0, 0, targetWidth, targetHeight)))
        return Fail("Could not configure Resizer", hr);
    CComPtr<IPropertyStore> store;
    // The destination rectangle is stated again through the property store. A resizer without that
    // interface is accepted and works from the crop region set above.
    if (SUCCEEDED(resizer->QueryInterface(IID_PPV_ARGS(&store)))) {
        SetRectangleProperty(store, MFPKEY_RESIZE_DST_LEFT, 0);
        SetRectangleProperty(store, MFPKEY_RESIZE_DST_TOP, 0);
        SetRectangleProperty(store, MFPKEY_RESIZE_DST_WIDTH, targetWidth);
        SetRectangleProperty(store, MFPKEY_RESIZE_DST_HEIGHT, targetHeight);
    }

    HRESULT created = S_OK;
    auto* pre = new (std::nothrow) CPreResizerDMOTrans(&created);
    // Allocation and construction can fail separately. No counted pointer holds the object yet, so
    // it is deleted by hand; deleting null does nothing.
    if (!pre || FAILED(created)) {
        delete pre;
        return Fail("Could not create the pre-resizer", pre ? created : E_OUTOFMEMORY);
    }
    // From here the reference count owns the filter, and the early returns must not delete it.
    CComPtr<IBaseFilter> preRef(pre);
    pre->m_bRefuseVideoInfo2 = videoInfoOnly;
    // Follows the same rgb32 flag that gives ResizedType its bytes per pixel. The two must change
    // together, or the stated image size would not fit the pixels.
    pre->m_acceptedSubtype = rgb32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    // Plain families hand over the frame duration itself, the others the rate as a fraction.
    if (plain)
        pre->m_rtFrameDuration = m_llFrameDuration;
    else
        pre->SetFrameRate(rateNumerator, rateDenominator);
    hr = m_pGraph->AddFilter(preRef, "Pre-resizer");
    if (FAILED(hr))
        return Fail("Could not add pre-resizer", hr);
    hr = ConnectPinToFilterDirect(m_pGraph, upstream, preRef);
    if (FAILED(hr))
        return Fail("Could not connect pre-resizer input", hr);
    CComPtr<IPin> preOut;
    hr = FindFilterPin(preRef, PINDIR_OUTPUT, &preOut);
    if (SUCCEEDED(hr))
        hr = m_pGraph->ConnectDirect(preOut, resizerIn, nullptr);
    if (FAILED(hr))
        return Fail("Could not connect Resizer input", hr);

    AM_MEDIA_TYPE input{};
    // Readable only once the pre-resizer is connected, as this is the type the two filters agreed
    // on. ResizedType copies it, so the local type is freed right after, whether or not the copy
    // could be adapted.
    hr = resizerIn->ConnectionMediaType(&input);
    if (FAILED(hr))
        return Fail("Could not get Resizer media type", hr);
    CMediaType output;
    const bool made = ResizedType(input, targetWidth, targetHeight, rgb32, &output);
    FreeMediaType(input);
    if (!made)
        return Fail("Could not get Resizer media type", E_FAIL);
    CComPtr<IMediaObject> object;
    hr = resizer->QueryInterface(IID_PPV_ARGS(&object));
    if (FAILED(hr))
        return Fail("Could not query Resizer media object", hr);
    // The flag clears the object's type: it comes with the connection below.
    hr = object->SetOutputType(0, reinterpret_cast<const DMO_MEDIA_TYPE*>(static_cast<AM_MEDIA_TYPE*>(&output)), 2);
    if (FAILED(hr))
        return Fail("Could not set Resizer output type", hr);

    auto* copy = new (std::nothrow) CCopyTransform("Copy");
    if (!copy)
        return Fail(plain ? "Could not create CT" : "Could not create Copytrans", E_OUTOFMEMORY);
    // A plain family does not decimate here even if the caller asks for it.
    copy->m_bDecimate = decimate && !plain;
    CComPtr<IBaseFilter> copyRef(copy);
    hr = m_pGraph->AddFilter(copyRef, "Copy");
    if (FAILED(hr))
        return Fail(plain ? "Could not add CT" : "Could not add Copytrans", hr);
    CComPtr<IPin> copyIn, copyOut;
    if (FAILED(hr = FindFilterPin(copyRef, PINDIR_INPUT, &copyIn)))
        return Fail("Could not get CT in pin", hr);
    // The connection is given the very type that was tested on the object above, so the pins
    // cannot settle on another size.
    hr = m_pGraph->ConnectDirect(resizerOut, copyIn, &output);
    if (FAILED(hr))
        return Fail("Could not connect Resizer output", hr);
    if (FAILED(hr = FindFilterPin(copyRef, PINDIR_OUTPUT, &copyOut)))
        return Fail("Could not get CT out pin", hr);
    // With its input connected, the copy filter offers the input's own header first and, for a
    // VIDEOINFOHEADER2, a VIDEOINFOHEADER second. That second offer lets a downstream pin that
    // takes only the older header connect.
    hr = m_pGraph->ConnectDirect(copyOut, downstream, nullptr);
    if (FAILED(hr))
        return Fail("Could not connect CT output", hr);
    return S_OK;
}
