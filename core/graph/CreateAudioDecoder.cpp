/*
 * Makes an audio decoder filter from its class id and hands the caller one reference, or leaves a
 * user-readable reason in failure when that pointer is given.
 */
#include "core/graph/CreateAudioDecoder.h"

#include "com/ComPtr.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/text/StatusText.h"

#include <new>

HRESULT CreateAudioDecoder(const CLSID& decoderId, const char* decoderName, IBaseFilter** decoder,
                           std::string* failure)
{
    *decoder = nullptr;
    if (decoderId == CLSID_MFTAudioDecoderFilter) {
        HRESULT made = S_OK;
        auto* mft = new (std::nothrow) CMFTAudioDecoderFilter(&made);
        // Holds a reference before the checks, so a filter whose constructor failed is released on
        // return; Detach passes that reference to the caller.
        CComPtr<IBaseFilter> held(mft);
        if (!mft || FAILED(made)) {
            if (failure)
                *failure = "The Microsoft AC-3 audio decoder is not available on this computer";
            return mft && FAILED(made) ? made : E_FAIL;
        }
        *decoder = held.Detach();
        return S_OK;
    }
    const HRESULT hr = CoCreateInstance(decoderId, nullptr, CLSCTX_ALL, IID_PPV_ARGS(decoder));
    if (FAILED(hr) && failure)
        *failure = FormatThirdPartyLoadError(decoderId, decoderName, "audio decoder");
    return hr;
}
