/*
 * Supplies the separate steps from which an overlay AVI graph is put together around a multiplexer
 * the caller already made and added. The video path is connected first, straight or through a
 * compressor; interleaving and the info property are then set on the multiplexer through
 * interfaces queried from it. No state is kept between calls: each step works on the filters
 * handed in and reports by HRESULT, some with a text for the user as well.
 */
#include "core/graph/OverlayAviSteps.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "core/base/CompressorLookup.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "core/text/Printf.h"
#include "dshow/base/MediaPropertyBag.h"
#include "dshow/filters/AviMux.h"

#include <filesystem>
#include <system_error>

namespace {

HRESULT Fail(std::string* failure, HRESULT hr, const std::string& text)
{
    if (failure)
        *failure = text;
    // A success code handed in still comes back as E_FAIL, so a caller that tests only FAILED
    // cannot miss the failure.
    return FAILED(hr) ? hr : E_FAIL;
}

} // namespace

HRESULT ConnectOverlayCompressor(IGraphBuilder* graph, IBaseFilter* overlay, IBaseFilter* mux,
                                 const std::string& compressorName, std::string* failure)
{
    HRESULT hr;
    if (compressorName.empty() || compressorName == "Uncompressed") {
        if (FAILED(hr = ConnectFiltersDirect(graph, overlay, mux)))
            return Fail(failure, hr, "Could not connect uncompressed video to AVI Mux");
        return S_OK;
    }
    CComPtr<IBaseFilter> compressor;
    // The lookup gives no HRESULT, only yes or no, so its failure is reported as E_FAIL.
    if (!CreateVideoCompressorByName(compressorName.c_str(), &compressor.p))
        return Fail(failure, E_FAIL, "Could not create AVI Compressor");
    if (FAILED(hr = graph->AddFilter(compressor, "Compressor")))
        return Fail(failure, hr, "Could not add AVI Compressor");
    // Directly: a converter put in between would drop the alpha without a word.
    hr = ConnectFiltersDirect(graph, overlay, compressor);
    // These two codes mean that the filters found no common media type, which here points to the
    // alpha format, so the user is told to choose another compressor. Other failures keep their
    // own code and the general text below.
    if (hr == VFW_E_CANNOT_CONNECT || hr == VFW_E_NO_ACCEPTABLE_TYPES)
        return Fail(failure, E_FAIL,
                    Printf("Your selected AVI Compressor does not support the alpha channel that is necessary for "
                           "creating transparent metadata frames:\r\n\r\nName:\t%s\r\n\r\nPlease select another "
                           "\"AVI Compressor\" in the Tools>Options>Burn-in>Output menu.",
                           compressorName.c_str()));
    if (FAILED(hr))
        return Fail(failure, hr, "Could not connect meta layer to Compressor");
    if (FAILED(hr = ConnectFiltersDirect(graph, compressor, mux)))
        return Fail(failure, hr, "Could not connect compressor to AVI mux");
    return S_OK;
}

HRESULT InterleaveOverlayAvi(IBaseFilter* mux, REFERENCE_TIME frameDuration)
{
    CComPtr<IConfigInterleaving> interleaving;
    HRESULT hr = mux->QueryInterface(IID_PPV_ARGS(&interleaving.p));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = interleaving->put_Mode(INTERLEAVE_FULL)))
        return hr;
    // Durations are in 100 ns units. At 50 frames a second a frame lasts 200000, below 222222, so
    // the turn is 500000 (50 ms); at 25 it lasts 400000 and the turn is 1000000 (100 ms). A zero
    // or negative duration also takes 100 ms.
    const REFERENCE_TIME turn = frameDuration > 0 && frameDuration < 222222 ? 500000 : 1000000;
    const REFERENCE_TIME preroll = 0;
    return interleaving->put_Interleaving(&turn, &preroll);
}

HRESULT WriteKobuInfoPlaceholder(IBaseFilter* mux, std::string* failure)
{
    CComPtr<IPersistMediaPropertyBag> persist;
    HRESULT hr = mux->QueryInterface(IID_PPV_ARGS(&persist.p));
    if (FAILED(hr))
        return Fail(failure, hr, "Could not query IPersistMediaPropertyBag");
    CComPtr<IMediaPropertyBag> bag;
    if (FAILED(hr = CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bag.p))))
        return Fail(failure, hr, "Could not create property bag");
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = KobuBstrFromUtf8(std::string(87, '*').c_str());
    if (!value.bstrVal)
        return Fail(failure, E_OUTOFMEMORY, "Could not allocate property bag string");
    hr = bag->Write("INFO/KoBu", &value);
    // Cleared before the result is tested, so the string is freed whether or not the write
    // succeeded.
    VariantClear(&value);
    // Writing only fills the bag; it is Load that hands the property to the multiplexer. The null
    // second argument means that no error log is kept.
    if (FAILED(hr) || FAILED(hr = persist->Load(bag, nullptr)))
        return Fail(failure, hr, "Could not allocate property bag buffer");
    return S_OK;
}

HRESULT CreateOverlayAudioSizer(bool byteSwap, IBaseFilter** sizer)
{
    *sizer = nullptr;
    HRESULT made = S_OK;
    auto* filter = new (std::nothrow) CAudioSizerTrans(nullptr, &made);
    // Holding the new filter at once lets the early return below release it when its constructor
    // reported a failure. On success Detach passes this one reference to the caller, who must
    // release it.
    CComPtr<IBaseFilter> held(filter);
    if (!filter || FAILED(made))
        return filter ? made : E_OUTOFMEMORY;
    filter->m_bByteSwap = byteSwap ? 1 : 0;
    *sizer = held.Detach();
    return S_OK;
}

bool IsSameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    std::error_code ec;
    // This finds one file under two names, such as a hard link, but only where the files exist. An
    // error is no answer, so the paths themselves are compared next.
    if (std::filesystem::equivalent(a, b, ec) && !ec)
        return true;
    // A file not written yet may still be named through a linked folder.
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec)
        return a == b;
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    return ec ? a == b : ca == cb;
}
