/*
 * Puts the job's MPEG-2 decoder behind the reader's video pin: the filter is created, connected,
 * checked for an output and handed back with the family's converter texts.
 */
#include "burnin/Mpeg2SourceBurner.h"

#include "core/text/Printf.h"
#include "core/text/StatusText.h"

namespace {

// The text needs two %s: the name fills the first and the class id the second.
std::string DecoderText(const char* text, const BurnInDecoderChoice& d)
{
    return Printf(text, d.name.c_str(), KobuGuidText(d.clsid).c_str());
}

} // namespace

HRESULT CMpeg2SourceBurner::AddVideoDecoder(IPin* video, BurnInVideoDecoder* decoder)
{
    const BurnInDecoderChoice mpeg2 = !m_request.decoders.empty() ? m_request.decoders[0] : BurnInDecoderChoice{};
    const VideoPathTexts& texts = VideoTexts();
    CComPtr<IBaseFilter> made;
    HRESULT hr = CreateVideoDecoder(mpeg2, FormatThirdPartyLoadError(mpeg2.clsid, mpeg2.name.c_str(), "MPEG-2 video decoder"),
                                    "MPEG Decoder Filter", texts.addDecoder, &made);
    if (FAILED(hr))
        return hr;
    if (texts.noDecoderInput) {
        CComPtr<IPin> in;
        if (FAILED(hr = FindFilterPin(made, PINDIR_INPUT, &in)))
            return Fail(DecoderText(texts.noDecoderInput, mpeg2).c_str(), hr);
    }
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, video, made)))
        return Fail(DecoderText("Could not connect to third-party Decoder filter:\r\n\r\nName:\t%s\r\nGUID:\t%s", mpeg2)
                        .c_str(),
                    hr);
    // The pin itself is dropped, as only its existence matters here. *decoder is filled after this
    // last check, so a failure leaves it untouched.
    CComPtr<IPin> out;
    if (FAILED(hr = FindFilterPin(made, PINDIR_OUTPUT, &out)))
        return Fail(DecoderText(texts.noDecoderOutput, mpeg2).c_str(), hr);
    decoder->filter = made;
    decoder->choice = mpeg2;
    decoder->texts = texts.converter;
    return S_OK;
}
