// The output chain's audio: the branch from the reader's audio pin (decoder, AAC encoder or
// sizer), the resampler where a multiplexer refuses the sound, and the connection to the
// multiplexer.

#include "burnin/AudioDecoderSettings.h"
#include "burnin/Burner.h"
#include "burnin/MFTFilter.h"

#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/graph/AudioSizerTrans.h"
#include "core/graph/GraphPins.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"

#include "com/ComPtr.h"
#include "dshow/base/DmoWrapper.h"
#include "dshow/base/DspProperties.h"
#include "dshow/base/MediaObject.h"
#include "win32/Kernel.h"

#include <new>

namespace {

// A third-party AC-3 decoder whose output type is known only once the graph has paused.
KOBU_DEFINE_GUID(CLSID_LateTypeAc3Decoder, 0xA753A1EC, 0x973E, 0x4718, 0xAF, 0x8E, 0xA3, 0xF5, 0x54, 0xD4, 0x5C, 0x44);

// A true result also promises that the format block is present and at least as long as
// WAVEFORMATEX, so callers may read it through pbFormat without further checks.
bool IsPcmWave(const AM_MEDIA_TYPE& mt)
{
    return (mt.subtype == MEDIASUBTYPE_PCM || mt.subtype == MEDIASUBTYPE_IEEE_FLOAT) &&
           mt.formattype == FORMAT_WaveFormatEx && mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX);
}

// Makes no check of its own. The type must have passed IsPcmWave first, as
// ConnectAudioToMultiplexer does by testing pcm ahead of the channel count.
WORD Channels(const AM_MEDIA_TYPE& mt) { return reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->nChannels; }

// The first free input pin of a filter.
HRESULT FreeInput(IBaseFilter* filter, IPin** pin) { return FindFilterPin(filter, PINDIR_INPUT, pin); }

// Each GetState call waits up to 5 seconds, and the loop repeats while the transition is still
// under way, so there is no overall time limit. Any other result, failure included, ends the wait
// and is returned.
HRESULT WaitForState(IMediaControl* control)
{
    OAFilterState state = State_Stopped;
    HRESULT hr;
    do {
        hr = control->GetState(5000, &state);
    } while (hr == VFW_S_STATE_INTERMEDIATE);
    return hr;
}

} // namespace

// Touches only the one decoder class it knows. True means the class matched, even when the
// settings interface could not be had; false means the filter was left as it was.
bool CBurner::ConfigureAudioDecoder(IBaseFilter* decoder)
{
    CLSID clsid{};
    if (!decoder || FAILED(decoder->GetClassID(&clsid)) || clsid != CLSID_SettingsAudioDecoder)
        return false;
    CComPtr<IAudioDecoderSettings> settings;
    if (SUCCEEDED(decoder->QueryInterface(IID_PPV_ARGS(&settings)))) {
        settings->SetOption1(1);
        settings->SetOption24(1);
        settings->SetOption26(3);
        // Clears indexes 0 to 4 and then sets 0 again, so 0 ends as the only one of the five
        // switched on, whatever was set before.
        for (int n = 0; n <= 4; ++n)
            settings->SetOption21(n, FALSE);
        settings->SetOption21(0, TRUE);
    }
    return true;
}

// Builds the route from the reader's pin and leaves its last output pin in m_pAudioOut, holding a
// reference, for ConnectAudioToMultiplexer to use later. The container, the source audio type and
// the AAC request choose the route. Without requested audio it succeeds and adds nothing.
HRESULT CBurner::BuildAudioBranch(IPin* readerAudio, const BurnInDecoderChoice& ac3Decoder)
{
    if (!m_request.includeAudio)
        return S_OK;
    const BurnInOutputTypeRow& type = OutputTypeRow();
    const bool mp4 = type.container == BurnInContainer::Mp4;
    const bool mpg = type.container == BurnInContainer::ProgramStream;
    const bool ac3 = m_nSourceAudioType == 3;
    const bool lpcm = m_nSourceAudioType == 5;
    const bool aac = mp4 && m_request.encodeAac;
    HRESULT hr = S_OK;

    // The AC-3 decoder of the job, connected from the reader; its output pin.
    auto addAc3Decoder = [&](IPin** decoded) -> HRESULT {
        CComPtr<IBaseFilter> decoder;
        if (ac3Decoder.clsid == CLSID_MFTAudioDecoderFilter) {
            HRESULT made = S_OK;
            auto* own = new (std::nothrow) CMFTAudioDecoderFilter(&made);
            // The constructor reports trouble through made, so both the pointer and the code need
            // testing. When the allocation itself fails, made is still S_OK, hence the E_FAIL
            // below. Deleting a null pointer is harmless.
            if (!own || FAILED(made)) {
                delete own;
                return Fail("The Microsoft AC-3 audio decoder is not available on this computer",
                            FAILED(made) ? made : E_FAIL);
            }
            if (aac || mpg)
                own->SetForceStereo();
            // The smart pointer takes a reference here. Until this point a failure needs delete;
            // from here on releasing the pointer is what ends the object's life.
            decoder = static_cast<IBaseFilter*>(own);
        } else {
            const HRESULT made =
                CoCreateInstance(ac3Decoder.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
            if (FAILED(made))
                return Fail(FormatThirdPartyLoadError(ac3Decoder.clsid, ac3Decoder.name.c_str(), "audio decoder").c_str(),
                            made);
        }
        if (mpg)
            ConfigureAudioDecoder(decoder);
        HRESULT r = m_pGraph->AddFilter(decoder, "Audio Decoder");
        if (FAILED(r))
            return Fail("Could not add audio decoder", r);
        r = ConnectPinToFilterDirect(m_pGraph, readerAudio, decoder);
        if (FAILED(r))
            return Fail("Could not connect to audio decoder", r);
        r = FindFilterPin(decoder, PINDIR_OUTPUT, decoded);
        if (FAILED(r))
            return Fail("Could not find audio decoder output pin", r);
        // The member is replaced only after every step has succeeded, so a failed attempt leaves
        // the previous decoder in place. Detach moves the local reference into the member without
        // adding another.
        ReleaseInterface(m_pAudioDecoder);
        m_pAudioDecoder = decoder.Detach();
        return S_OK;
    };

    // The sizer between the reader and the multiplexer.
    auto addSizer = [&](IPin* from, bool gather) -> HRESULT {
        HRESULT made = S_OK;
        auto* sizer = new (std::nothrow) CAudioSizerTrans(nullptr, &made);
        if (!sizer || FAILED(made)) {
            delete sizer;
            // A null pointer means no memory; otherwise the constructor's own code is passed on.
            return Fail("Could not create audio sizer", sizer ? made : E_OUTOFMEMORY);
        }
        // Both switches are set before the sizer is connected. Gathering is asked for with LPCM
        // that goes to MP4 unencoded or to a program stream, but not when the sizer merely feeds
        // the AAC encoder.
        sizer->m_bLargeBlock = gather ? 1 : 0;
        sizer->m_bByteSwap = lpcm && m_traits.lpcmByteSwap ? 1 : 0;
        CComPtr<IBaseFilter> sizerRef(sizer);
        HRESULT r = m_pGraph->AddFilter(sizerRef, "Audio Sizer");
        if (FAILED(r))
            return Fail("Could not add audio sizer", r);
        r = ConnectPinToFilterDirect(m_pGraph, from, sizerRef);
        if (FAILED(r))
            return Fail("Could not connect audio to sizer", r);
        // The pin goes straight into the member, which suits the routes that end at the sizer. The
        // AAC route has to take it out again.
        r = FindFilterPin(sizerRef, PINDIR_OUTPUT, &m_pAudioOut);
        if (FAILED(r))
            return Fail("Could not get audio sizer output", r);
        return S_OK;
    };

    // The pin that will feed the AAC encoder: the reader's own at first, then replaced by a
    // decoder's or the sizer's output where one is put in between.
    CComPtr<IPin> source = readerAudio;
    if (m_traits.audioRoad == BurnInAudioRoad::MpegAudioDecoder) {
        const BurnInMpegAudioTexts& texts = m_traits.mpegAudioTexts;
        CComPtr<IBaseFilter> decoder;
        hr = CoCreateInstance(CLSID_CMpegAudioCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
        if (FAILED(hr))
            return Fail(Printf("Could not create %s decoder", texts.name).c_str(), hr);
        if (FAILED(hr = m_pGraph->AddFilter(decoder, nullptr)))
            return Fail(Printf("Could not add %s decoder", texts.name).c_str(), hr);
        if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, readerAudio, decoder)))
            return Fail(texts.connect, hr);
        // The reader's pin is let go before the pointer is filled again, as writing over it would
        // lose a reference.
        source.Release();
        if (FAILED(hr = FindFilterPin(decoder, PINDIR_OUTPUT, &source)))
            return Fail(texts.output, hr);
        // Without AAC the decoder's output is already the end of the branch, for every container.
        // With AAC, which implies MP4, it carries on below as the encoder's source.
        if (!aac) {
            m_pAudioOut = source.Detach();
            return S_OK;
        }
    }

    if (mp4) {
        if (!aac)
            return addSizer(readerAudio, lpcm);
        HRESULT made = S_OK;
        auto* encoder = new (std::nothrow) CMFTFilter(&made);
        if (!encoder)
            return Fail("Could not create the AAC encoder", E_FAIL);
        CComPtr<IBaseFilter> encoderRef(static_cast<IBaseFilter*>(encoder));
        // On the MPEG audio road the source already comes from a decoder. Otherwise AC-3 is
        // decoded first, LPCM goes directly or through the byte swap, and other source types are
        // refused.
        if (m_traits.audioRoad != BurnInAudioRoad::MpegAudioDecoder) {
            if (ac3) {
                source.Release();
                if (FAILED(hr = addAc3Decoder(&source)))
                    return hr;
            } else if (!lpcm) {
                return Fail("Unsupported audio type 1", E_FAIL);
            } else if (m_traits.lpcmByteSwap) {
                // Big-endian LPCM reaches the encoder as PCM only through the sizer's swap.
                if (FAILED(hr = addSizer(readerAudio, false)))
                    return hr;
                source.Release();
                // The reference moves from the member to source without a new AddRef, so the
                // member must be cleared or the pin would have two owners for one reference. The
                // encoder's output fills the member further down.
                source.Attach(m_pAudioOut);
                m_pAudioOut = nullptr;
            }
        }
        if (FAILED(hr = m_pGraph->AddFilter(encoderRef, "AAC Encoder")))
            return Fail(Printf("Could not add %s encoder", m_traits.aacEncoderName).c_str(), hr);
        hr = ConnectPinToFilterDirect(m_pGraph, source, encoderRef);
        // A refused connection is final only when this family has no resampler. Otherwise the code
        // below tries again with one between the source and the encoder.
        if (FAILED(hr) && !m_traits.resamplesAudio)
            return Fail("Could not connect to AAC encoder", hr);
        if (FAILED(hr)) {
            CComPtr<IPin> encoderIn;
            if (FAILED(hr = FindFilterPin(encoderRef, PINDIR_INPUT, &encoderIn)))
                return Fail("Could not find AAC encoder input pin", hr);
            AM_MEDIA_TYPE* first = nullptr;
            hr = GetPinFirstMediaType(source, &first);
            if (SUCCEEDED(hr)) {
                // InsertResampler takes over one reference to each pin. The temporary copy
                // supplies one for the source, so source keeps its own, while encoderIn gives its
                // reference away. The type is passed by reference and may be deleted only after
                // the call.
                hr = InsertResampler(CComPtr<IPin>(source).Detach(), encoderIn.Detach(), *first);
                DeleteMediaType(first);
            }
            if (FAILED(hr))
                return Fail("Could not connect to AAC encoder", hr);
        }
        if (FAILED(hr = FindFilterPin(encoderRef, PINDIR_OUTPUT, &m_pAudioOut)))
            return Fail("Could not find AAC encoder output pin", hr);
        return S_OK;
    }

    // MP4 has returned by now. Only AC-3 is decoded here, on request or for a program stream,
    // where decoding is required. AC-3 for ASF without decodeAudio, for example, passes through
    // the sizer undecoded and ungathered.
    if (!(ac3 && (m_request.decodeAudio || mpg)))
        return addSizer(readerAudio, lpcm && mpg);

    CComPtr<IPin> decoded;
    if (FAILED(hr = addAc3Decoder(&decoded)))
        return hr;
    // Only ASF output with this one decoder pays for the pause; other combinations read the type
    // as soon as the pins are connected.
    const bool late = type.container == BurnInContainer::Asf && ac3Decoder.clsid == CLSID_LateTypeAc3Decoder;
    if (FAILED(hr = ProbeDecodedAudio(decoded, late)))
        return hr;
    m_pAudioOut = decoded.Detach();
    return S_OK;
}

// Connects a temporary null renderer so that the decoder agrees on an output type, keeps a copy in
// m_pDecodedAudioType, then takes the renderer away so the pin is free for the multiplexer.
HRESULT CBurner::ProbeDecodedAudio(IPin* decoded, bool late)
{
    CComPtr<IBaseFilter> probe;
    HRESULT hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&probe));
    if (FAILED(hr))
        return Fail("Could not create null renderer", hr);
    if (FAILED(hr = m_pGraph->AddFilter(probe, "Null Renderer")))
        return Fail("Could not add null renderer", hr);
    if (FAILED(hr = ConnectPinToFilterDirect(m_pGraph, decoded, probe)))
        return Fail("Could not connect to null", hr);
    AM_MEDIA_TYPE type{};
    if (late) {
        // This decoder settles its output type only once it has seen the stream.
        m_pControl->Pause();
        // Pause can return before the graph has finished changing state, so the type is read only
        // after this wait and a short extra delay.
        WaitForState(m_pControl);
        Sleep(20);
        hr = decoded->ConnectionMediaType(&type);
        m_pControl->Stop();
        // The filters have to be stopped before their pins can be disconnected below, so the stop
        // is waited for as well.
        WaitForState(m_pControl);
        if (m_pSeeking) {
            // The pause has already drawn data from the source, so the position goes back to 0.
            // The stop position is left alone.
            LONGLONG start = 0;
            m_pSeeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
        }
    } else {
        hr = decoded->ConnectionMediaType(&type);
    }
    if (FAILED(hr))
        return Fail("Could not get audio media type", hr);
    // A type kept from an earlier probe is freed before the pointer is replaced. CreateMediaType
    // makes a separate copy, so the local one still needs its format block freed.
    if (m_pDecodedAudioType)
        DeleteMediaType(m_pDecodedAudioType);
    m_pDecodedAudioType = CreateMediaType(&type);
    FreeMediaType(type);
    CComPtr<IPin> probeIn;
    // The renderer's pin must be fetched while the connection still exists. Disconnect breaks one
    // end only, so it is called for both pins before the filter is removed.
    if (FAILED(hr = decoded->ConnectedTo(&probeIn)))
        return Fail("Could not get mux connected pin", hr);
    m_pGraph->Disconnect(decoded);
    m_pGraph->Disconnect(probeIn);
    m_pGraph->RemoveFilter(probe);
    return S_OK;
}

// Takes ownership of one reference to each pin and releases both on every return, including
// failures; callers that go on using a pin must add a reference first. Input that is not PCM or
// float gives E_UNEXPECTED with no message, leaving the wording to the caller.
HRESULT CBurner::InsertResampler(IPin* upstreamPin, IPin* downstreamPin, const AM_MEDIA_TYPE& upstreamType)
{
    CComPtr<IPin> upstream, downstream;
    upstream.Attach(upstreamPin);
    downstream.Attach(downstreamPin);
    if (!IsPcmWave(upstreamType))
        return E_UNEXPECTED;
    CComPtr<IBaseFilter> resampler;
    HRESULT hr = CreateComponent(CLSID_CResamplerMediaObject, DMOCATEGORY_AUDIO_EFFECT, &resampler);
    if (FAILED(hr))
        return Fail("Could not create Resampler", hr);
    if (FAILED(hr = m_pGraph->AddFilter(resampler, "Resampler")))
        return Fail("Could not add Resampler", hr);
    CComPtr<IPin> in, out;
    if (FAILED(hr = FindFilterPin(resampler, PINDIR_INPUT, &in)) ||
        FAILED(hr = FindFilterPin(resampler, PINDIR_OUTPUT, &out)))
        return Fail("Could not get Resampler pin", hr);
    CComPtr<IWMResamplerProps> props;
    if (FAILED(hr = resampler->QueryInterface(IID_PPV_ARGS(&props))))
        return Fail("Could not query Resampler properties", hr);
    props->SetHalfFilterLength(50);
    // The input is connected first, so the resampler knows its source format before an output type
    // is set on it.
    if (FAILED(hr = m_pGraph->ConnectDirect(upstream, in, nullptr)))
        return Fail("Could not connect Resampler input", hr);

    // The output is fixed at 48 kHz, 16-bit stereo. The derived fields must change together: 2
    // channels of 16 bits make a block of 4 bytes, and 48000 blocks a second make 192000 bytes.
    // The sample size is that same 4.
    CMediaType output;
    output.SetType(&MEDIATYPE_Audio);
    output.SetSubtype(&MEDIASUBTYPE_PCM);
    output.SetFormatType(&FORMAT_WaveFormatEx);
    output.SetSampleSize(4);
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = 2;
    wave.nSamplesPerSec = 48000;
    wave.nAvgBytesPerSec = 192000;
    wave.nBlockAlign = 4;
    wave.wBitsPerSample = 16;
    output.SetFormat(reinterpret_cast<const BYTE*>(&wave), sizeof wave);
    CComPtr<IMediaObject> object;
    if (FAILED(hr = resampler->QueryInterface(IID_PPV_ARGS(&object))))
        return Fail("Could not query Resampler media object", hr);
    // The same type is set on the media object and then named in the connection, so the downstream
    // pin is offered exactly this format and nothing else.
    if (FAILED(hr = object->SetOutputType(0, &output, 0)))
        return Fail("Could not set Resampler output type", hr);
    if (FAILED(hr = m_pGraph->ConnectDirect(out, downstream, &output)))
        return Fail("Could not connect Resampler output", hr);
    return S_OK;
}

// Joins the pin left by BuildAudioBranch to the writer, putting a resampler in between where the
// family allows it. With no audio requested or no pin left behind, it succeeds without doing
// anything.
HRESULT CBurner::ConnectAudioToMultiplexer()
{
    if (!m_request.includeAudio || !m_pAudioOut)
        return S_OK;
    const BurnInOutputTypeRow& type = OutputTypeRow();
    const bool mp4 = type.container == BurnInContainer::Mp4;
    const bool mpg = type.container == BurnInContainer::ProgramStream;
    AM_MEDIA_TYPE* first = nullptr;
    // The result is not tested because first stays null on failure, which makes pcm false and
    // rules out resampling. When it is set, every path below has to delete it.
    GetPinFirstMediaType(m_pAudioOut, &first);
    const bool pcm = first && IsPcmWave(*first);
    HRESULT hr = S_OK;

    if (mp4) {
        CComPtr<IPin> muxIn;
        if (FAILED(hr = FreeInput(m_pWriter, &muxIn))) {
            if (first)
                DeleteMediaType(first);
            return Fail("Could not find MP4 mux input pin", hr);
        }
        // MP4 decides by channel count before trying a connection: six-channel PCM goes to the
        // resampler at once, while stereo PCM is connected directly whatever its sample rate.
        if (pcm && Channels(*first) != 2 && m_traits.resamplesAudio) {
            // InsertResampler releases the reference it is given, so one is added here to keep the
            // member's own valid.
            m_pAudioOut->AddRef();
            hr = InsertResampler(m_pAudioOut, muxIn.Detach(), *first);
            DeleteMediaType(first);
            return FAILED(hr) ? Fail("Could not connect PCM to MP4 Mux", hr) : S_OK;
        }
        if (first)
            DeleteMediaType(first);
        hr = m_pGraph->ConnectDirect(m_pAudioOut, muxIn, nullptr);
        if (SUCCEEDED(hr))
            return S_OK;
        if (m_traits.resamplesAudio)
            return Fail("Could not connect to MP4 Mux", hr);
        // Without a resampler the sound is the decoder's or the AAC encoder's.
        return Fail(m_request.encodeAac && m_traits.aacToMp4MuxText ? m_traits.aacToMp4MuxText
                                                                     : "Could not connect audio to mux",
                    hr);
    }

    // Here the direct connection is tried first, and only a refusal of PCM by a program stream, in
    // a family that resamples, goes further. Any other failure is reported at once.
    hr = ConnectPinToFilterDirect(m_pGraph, m_pAudioOut, m_pWriter);
    if (SUCCEEDED(hr) || !mpg || !pcm || !m_traits.resamplesAudio) {
        if (first)
            DeleteMediaType(first);
        return FAILED(hr) ? Fail("Could not connect audio to mux", hr) : S_OK;
    }
    // The MPEG-2 encoder takes 48 kHz stereo only.
    if (!m_bVistaOrLater) {
        DeleteMediaType(first);
        return Fail(Printf("The audio type is not fully supported by the MPEG-2 encoder%s, but it may be possible to "
                           "resample it to a supported format. However, audio resampling uses components that are "
                           "only available on Windows Vista and later versions of Windows. Your computer appears to "
                           "be running an earlier version of Windows, so audio resampling is not available to try. "
                           "The audio connection to the MPEG-2 encoder has therefore failed.",
                           type.mpeg2AudioSetting)
                        .c_str(),
                    E_FAIL);
    }
    CComPtr<IPin> muxIn;
    // The failed attempt left the writer's input unconnected, so it can still be found as a free
    // pin.
    if (FAILED(hr = FreeInput(m_pWriter, &muxIn))) {
        DeleteMediaType(first);
        return Fail("Could not get audio mux input", hr);
    }
    m_pAudioOut->AddRef();
    hr = InsertResampler(m_pAudioOut, muxIn.Detach(), *first);
    DeleteMediaType(first);
    if (FAILED(hr))
        return Fail(type.mpeg2AudioRefused, hr);
    return S_OK;
}
