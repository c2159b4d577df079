// The WMV writer filter's type check: the video stream it builds from the codec list, the audio
// stream that stores what arrives, and the pixel aspect after resizing.

#include "writers/AsfMuxFilter.h"

#include "dshow/base/VideoFormats.h"
#include "wmf/Wmsdk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// ASF keeps a stream number in seven bits, so 127 is the highest.
constexpr WORD kMaxStreamNumber = 127;
constexpr WORD kRawSport = 0x0240;  // tags that carry AC-3 as well
constexpr WORD kEsstAc3 = 0x0241;

WORD StreamNumber(IWMStreamConfig* stream)
{
    // Stays 0 when the stream gives no number.
    WORD number = 0;
    stream->GetStreamNumber(&number);
    return number;
}

} // namespace

HRESULT CAsfMuxFilter::StreamConnectionName(WORD number, std::string* name)
{
    if (number > kMaxStreamNumber)
        return E_FAIL;
    // Room for the longest name, CON127: six characters and the terminator.
    char text[7];
    std::snprintf(text, sizeof(text), "%s%d", "CON", int(number));
    *name = text;
    return S_OK;
}

// Keeps the shape of the shown picture when its size changes. The low byte of an aspect is x, the
// high byte y. Square pixels (0x0101) and 720x576 resized to 360x576 give x = 576 * 720 and y =
// 360 * 576, which reduce to 2:1, so 0x0102.
WORD CAsfMuxFilter::ResizedPixelAspect(WORD pixelAspect, LONG width, LONG height, LONG outWidth, LONG outHeight)
{
    // 64 bits: 4K pictures with ratios near 255 overflow 32.
    int64_t x = int64_t(pixelAspect & 0xFF) * outHeight * width;
    // The height is negative for a top-down picture, and only its size counts here.
    int64_t y = int64_t(pixelAspect >> 8) * outWidth * std::llabs(height);
    // With both sides zero gcd would be 0 and the divisions below would fail, so a zero side skips
    // the reduction.
    const int64_t g = (x == 0 || y == 0) ? 1 : std::gcd(x, y);
    x /= g;
    y /= g;
    // Each side must fit a byte, so the larger becomes 255 and the other shrinks with it, rounded
    // down. From 1366x768 to 1280x720 square pixels give 2049:2048, which becomes 255:254.
    if (x > 255 || y > 255) {
        if (x < y) {
            x = x * 255 / y;
            y = 255;
        } else {
            y = y * 255 / x;
            x = 255;
        }
    }
    return WORD((y & 0xFF) * 256 + (x & 0xFF));
}

HRESULT CAsfMuxFilter::InputCheckMediaType(WORD index, const CMediaType* pmt)
{
    CAsfMuxInputPin* pin = InputPin(index);
    if (!pin || !pmt)
        return E_UNEXPECTED;
    // FinishTypeCheck clears the name when a check fails, so a name means the input already has
    // its stream. The type is not looked at again, and no second stream is built for the same pin.
    if (!pin->m_connectionName.empty())
        return S_OK;
    if (*pmt->Type() == MEDIATYPE_Video)
        return CheckVideoType(pin, pmt);
    if (*pmt->Type() == MEDIATYPE_Audio)
        return CheckAudioType(pin, pmt);
    return VFW_E_UNSUPPORTED_STREAM;
}

// Takes only uncompressed RGB24 with a VIDEOINFOHEADER. It works on a copy of the type, builds the
// video stream or finds it in the loaded profile, adapts the pixel aspect and leaves the rest to
// FinishTypeCheck.
HRESULT CAsfMuxFilter::CheckVideoType(CAsfMuxInputPin* pin, const CMediaType* pmt)
{
    if (*pmt->Subtype() != MEDIASUBTYPE_RGB24)
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (*pmt->FormatType() != FORMAT_VideoInfo)
        return VFW_E_UNSUPPORTED_VIDEO;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
    // The bitmap header starts 48 bytes into VIDEOINFOHEADER, so a biSize of 40 needs 88 bytes and
    // a longer header needs more. This keeps reads of the header inside the format block.
    if (!vih || pmt->FormatLength() < sizeof(VIDEOINFOHEADER) || pmt->FormatLength() < vih->bmiHeader.biSize + 48)
        return VFW_E_INVALID_MEDIA_TYPE;
    if (vih->bmiHeader.biCompression != BI_RGB)
        return VFW_E_TYPE_NOT_ACCEPTED;
    CMediaType mt(*pmt);
    auto* copy = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
    copy->dwBitRate = 1000000000;
    // An empty source rectangle stands for the whole picture. It has to be filled in before
    // BuildVideoStream and ResizedPixelAspect, which take the picture size from it.
    if (copy->rcSource.right == 0 || copy->rcSource.bottom == 0)
        copy->rcSource = copy->rcTarget = RECT{0, 0, copy->bmiHeader.biWidth, copy->bmiHeader.biHeight};
    HRESULT hr = S_OK;
    // Stays 0 when the stream comes from the loaded profile, so that a failed check does not
    // remove a stream it did not make.
    WORD created = 0;
    {
        CAutoLock lock(&m_lock);
        if (!m_profileFromFile) {
            hr = BuildVideoStream(pin->Index(), mt);
            if (FAILED(hr))
                return hr;
            created = pin->Index();
            m_videoStream = created;
        } else {
            // The stream of the loaded profile that is of this type names the input.
            DWORD count = 0;
            m_profile->GetStreamCount(&count);
            // Stands as the answer if no stream of the profile matches; the loop ends at the first
            // success.
            hr = VFW_E_UNSUPPORTED_STREAM;
            for (DWORD n = 1; n <= count && FAILED(hr); ++n) {
                CComPtr<IWMStreamConfig> stream;
                GUID type = GUID_NULL;
                if (FAILED(m_profile->GetStreamByNumber(WORD(n), &stream)) || FAILED(stream->GetStreamType(&type)) ||
                    type != MEDIATYPE_Video)
                    continue;
                WORD length = 0;
                // The first call only asks for the length, which counts the terminator. The resize
                // after the second call drops it, because PrepareWriterInputs compares the names
                // as whole strings.
                stream->GetConnectionName(nullptr, &length);
                std::string name(length, '\0');
                if (SUCCEEDED(stream->GetConnectionName(name.data(), &length))) {
                    name.resize(std::strlen(name.c_str()));
                    pin->m_connectionName = name;
                    m_videoStream = WORD(n);
                    hr = S_OK;
                }
            }
            if (FAILED(hr))
                return hr;
        }
    }
    // Has to come before FinishTypeCheck, which decides by the new value whether the stream needs
    // the pixel aspect extension.
    if (m_outputWidth > 0 && m_keepAspect)
        m_pixelAspect = ResizedPixelAspect(m_pixelAspect, copy->rcSource.right, copy->rcSource.bottom, m_outputWidth,
                                           m_outputHeight);
    m_videoConfigured = true;
    return FinishTypeCheck(pin, mt, created);
}

// Brings the arriving type into one consistent form, then declares it on the profile stream
// numbered like the pin, creating that stream if needed. Nothing is encoded: the input is marked
// to pass its samples straight into the stream.
HRESULT CAsfMuxFilter::CheckAudioType(CAsfMuxInputPin* pin, const CMediaType* pmt)
{
    if (*pmt->FormatType() != FORMAT_WaveFormatEx)
        return VFW_E_UNSUPPORTED_AUDIO;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
    // The second test covers the cbSize extra bytes that follow the fixed part.
    if (!wfx || pmt->FormatLength() < sizeof(WAVEFORMATEX) || pmt->FormatLength() < sizeof(WAVEFORMATEX) + wfx->cbSize)
        return VFW_E_INVALID_MEDIA_TYPE;
    CMediaType mt(*pmt);
    auto* format = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
    const GUID tagSubtype = KobuFourccGuid(format->wFormatTag);
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        // An extensible format names its real subtype in SubFormat. The larger structure must be
        // there before that field is read, and it must agree with the announced subtype.
        if (mt.FormatLength() < sizeof(WAVEFORMATEXTENSIBLE))
            return VFW_E_INVALID_MEDIA_TYPE;
        if (reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat != mt.subtype)
            return VFW_E_TYPE_NOT_ACCEPTED;
    } else if (mt.subtype == MEDIASUBTYPE_MPEG1Packet || mt.subtype == MEDIASUBTYPE_MPEG1Payload) {
        // The packet and payload subtypes give way to the one that belongs to the format tag.
        mt.SetSubtype(&tagSubtype);
    } else if (mt.subtype == MEDIASUBTYPE_DOLBY_AC3 ||
               (mt.subtype == tagSubtype && (format->wFormatTag == kRawSport || format->wFormatTag == kEsstAc3 ||
                                             format->wFormatTag == WAVE_FORMAT_DOLBY_AC3))) {
        // AC-3 arrives under several tags and subtypes; all are stored under the one Dolby tag,
        // with the subtype to match.
        format->wFormatTag = WAVE_FORMAT_DOLBY_AC3;
        const GUID ac3 = KobuFourccGuid(WAVE_FORMAT_DOLBY_AC3);
        mt.SetSubtype(&ac3);
    } else if (mt.subtype != tagSubtype) {
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // MPEG layer 3 announced as MPEG audio is declared as what it is.
    if (format->wFormatTag == WAVE_FORMAT_MPEG && mt.FormatLength() >= offsetof(MPEG1WAVEFORMAT, dwHeadBitrate) &&
        reinterpret_cast<const MPEG1WAVEFORMAT*>(format)->fwHeadLayer == ACM_MPEG_LAYER3) {
        MPEGLAYER3WAVEFORMAT mp3{};
        // The first 16 bytes run up to wBitsPerSample, so channels, sample rate and byte rate are
        // kept. The tag is then replaced, and cbSize, which starts at byte 16, is set for the
        // longer structure.
        std::memcpy(&mp3.wfx, format, 16);
        mp3.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
        mp3.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
        mp3.wID = MPEGLAYER3_ID_MPEG;
        mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
        mp3.nBlockSize = 500;
        mp3.nFramesPerBlock = 1;
        mp3.nCodecDelay = 0;
        const GUID mp3Subtype = KobuFourccGuid(WAVE_FORMAT_MPEGLAYER3);
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&mp3Subtype);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        if (!mt.SetFormat(reinterpret_cast<const BYTE*>(&mp3), sizeof(mp3)))
            return E_OUTOFMEMORY;
        // SetFormat may have replaced the format block, so the old pointer must not be used any
        // more.
        format = reinterpret_cast<WAVEFORMATEX*>(mt.Format());
    }
    // A type set on the filter takes the place of the arriving one in the profile. The bit rate
    // still comes from the arriving format: 192000 bytes a second give 1536000 bits.
    const CMediaType& declared = m_audioMediaType.majortype != GUID_NULL ? m_audioMediaType : mt;
    const DWORD bitrate = format->nAvgBytesPerSec * 8;
    const WORD index = pin->Index();
    WORD created = 0;
    CAutoLock lock(&m_lock);
    CComPtr<IWMStreamConfig> stream;
    HRESULT hr = m_profile->GetStreamByNumber(index, &stream);
    // Only a missing stream is created. One that is already there is reconfigured below and
    // survives a failure, since created stays 0.
    if (hr == NS_E_NO_STREAM) {
        hr = m_profile->CreateNewStream(declared.majortype, &stream);
        if (SUCCEEDED(hr))
            hr = stream->SetStreamNumber(index);
        if (SUCCEEDED(hr))
            hr = stream->SetStreamName("Audio Stream");
        created = index;
    }
    CComQIPtr<IWMMediaProps> props(stream);
    if (SUCCEEDED(hr))
        hr = props ? props->SetMediaType(const_cast<CMediaType*>(&declared)) : E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = stream->SetBufferWindow(0xFFFFFFFF);
    if (SUCCEEDED(hr))
        hr = stream->SetBitrate(bitrate);
    // The profile takes in changes to a stream object only through these calls. That is why the
    // connection name, set after this one, needs another ReconfigStream.
    if (SUCCEEDED(hr))
        hr = created ? m_profile->AddStream(stream) : m_profile->ReconfigStream(stream);
    std::string name;
    if (SUCCEEDED(hr))
        hr = StreamConnectionName(StreamNumber(stream), &name);
    if (SUCCEEDED(hr))
        hr = stream->SetConnectionName(name.c_str());
    if (SUCCEEDED(hr))
        hr = m_profile->ReconfigStream(stream);
    if (SUCCEEDED(hr))
        pin->m_connectionName = name;
    if (FAILED(hr)) {
        // Creating the stream may itself have failed, which leaves created set but the pointer
        // null.
        if (created && stream)
            m_profile->RemoveStreamByNumber(StreamNumber(stream));
        return hr;
    }
    // Set before the call below, because FinishTypeCheck tells audio from video by this flag.
    pin->m_passThrough = true;
    pin->m_streamSampleMode = true;
    return FinishTypeCheck(pin, mt, created);
}

// Finds the first format of the given subtype with a VIDEOINFOHEADER and at least bitCount bits
// per pixel. A failing call ends the search with its own error, so that only a search that ran to
// its end reports the codec as not installed.
HRESULT CAsfMuxFilter::FindVideoFormat(IWMCodecInfo* info, const GUID& subtype, WORD bitCount,
                                       IWMStreamConfig** format)
{
    DWORD codecs = 0;
    HRESULT hr = info->GetCodecInfoCount(MEDIATYPE_Video, &codecs);
    if (FAILED(hr))
        return hr;
    // Goes from the last codec to the first: three codecs are tried as 2, 1, 0, and with none the
    // body never runs.
    for (DWORD c = codecs; c-- > 0;) {
        DWORD formats = 0;
        hr = info->GetCodecFormatCount(MEDIATYPE_Video, c, &formats);
        if (FAILED(hr))
            return hr;
        for (DWORD f = 0; f < formats; ++f) {
            CComPtr<IWMStreamConfig> stream;
            hr = info->GetCodecFormat(MEDIATYPE_Video, c, f, &stream);
            CComQIPtr<IWMMediaProps> props(stream);
            if (SUCCEEDED(hr) && !props)
                hr = E_NOINTERFACE;
            CMediaType mt;
            if (SUCCEEDED(hr))
                hr = KobuMediaTypeOf(props, &mt);
            if (FAILED(hr))
                return hr;
            const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
            if (mt.formattype == FORMAT_VideoInfo && vih && mt.FormatLength() >= sizeof(VIDEOINFOHEADER) &&
                vih->bmiHeader.biBitCount >= bitCount && mt.subtype == subtype) {
                *format = stream.Detach();
                return S_OK;
            }
        }
    }
    return NS_E_VIDEO_CODEC_NOT_INSTALLED;
}

// Starts from a format of the codec list, writes the picture size and frame time into it and adds
// it to the profile under the input's number. A stream that was added but could not be named is
// removed again.
HRESULT CAsfMuxFilter::BuildVideoStream(WORD index, const CMediaType& input)
{
    const auto* in = reinterpret_cast<const VIDEOINFOHEADER*>(input.Format());
    CComPtr<IWMProfileManager> manager;
    HRESULT hr = WMCreateProfileManager(&manager);
    CComQIPtr<IWMCodecInfo> info(manager);
    if (SUCCEEDED(hr) && !info)
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    // VC-1 where the platform has it, else Windows Media Video 8.
    CComPtr<IWMStreamConfig> format;
    hr = FindVideoFormat(info, WMMEDIASUBTYPE_WVC1, in->bmiHeader.biBitCount, &format);
    // Any other error is a real failure and does not lead to the second codec.
    if (hr == NS_E_VIDEO_CODEC_NOT_INSTALLED)
        hr = FindVideoFormat(info, WMMEDIASUBTYPE_WMV2, in->bmiHeader.biBitCount, &format);
    if (FAILED(hr))
        return hr;
    CComQIPtr<IWMVideoMediaProps> props(format);
    CMediaType mt;
    hr = props ? KobuMediaTypeOf(props, &mt) : E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
    vih->dwBitRate = 1;
    vih->rcSource.left = vih->rcSource.top = 0;
    // The output width alone decides: when it is set, the output height is used with it, and
    // otherwise both sizes come from the input.
    const bool resized = m_outputWidth >= 1;
    vih->rcSource.right = vih->rcTarget.right = resized ? m_outputWidth : in->rcSource.right;
    vih->rcSource.bottom = vih->rcTarget.bottom = resized ? m_outputHeight : in->rcSource.bottom;
    vih->bmiHeader.biWidth = resized ? m_outputWidth : in->bmiHeader.biWidth;
    vih->bmiHeader.biHeight = resized ? m_outputHeight : in->bmiHeader.biHeight;
    vih->AvgTimePerFrame = in->AvgTimePerFrame;
    // props and format are two interfaces of the same stream object, so what is set through props
    // is part of what AddStream gets.
    hr = props->SetMediaType(&mt);
    if (SUCCEEDED(hr))
        hr = props->SetQuality(m_vbrQuality);
    // In units of 100 ns: at most 5 seconds between key frames.
    if (SUCCEEDED(hr))
        hr = props->SetMaxKeyFrameSpacing(50000000);
    if (SUCCEEDED(hr))
        hr = ConfigureVideoStream(format, index, m_vbrQuality);
    if (SUCCEEDED(hr))
        hr = m_profile->AddStream(format);
    if (FAILED(hr))
        return hr;
    const WORD number = StreamNumber(format);
    std::string name;
    hr = StreamConnectionName(number, &name);
    // Replaces the name given by ConfigureVideoStream, for example by CON1 for stream 1. The
    // stream is in the profile by now, so the change has to be handed over with ReconfigStream.
    if (SUCCEEDED(hr))
        hr = format->SetConnectionName(name.c_str());
    if (SUCCEEDED(hr))
        hr = m_profile->ReconfigStream(format);
    if (FAILED(hr))
        m_profile->RemoveStreamByNumber(number);
    return hr;
}

HRESULT CAsfMuxFilter::ConfigureVideoStream(IWMStreamConfig* format, WORD index, DWORD quality)
{
    // Numbered as its input: the settings and attributes of the video stream are found by that
    // number (the profile would offer any free one).
    HRESULT hr = format->SetStreamNumber(index);
    if (SUCCEEDED(hr))
        hr = format->SetStreamName("Video Stream");
    if (SUCCEEDED(hr))
        hr = format->SetConnectionName("Video");
    if (SUCCEEDED(hr))
        hr = format->SetBitrate(1);
    if (SUCCEEDED(hr))
        hr = format->SetBufferWindow(0);
    CComQIPtr<IWMPropertyVault> vault(format);
    if (FAILED(hr) || !vault)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    BOOL on = TRUE;
    // Variable bit rate steered by the quality, with zeros for the peak rate and its window. If
    // the stream refuses to switch it on, the other three are skipped and hr stays a success.
    if (SUCCEEDED(vault->SetProperty(g_wszVBREnabled, WMT_TYPE_BOOL, reinterpret_cast<BYTE*>(&on), sizeof(on)))) {
        DWORD zero = 0;
        vault->SetProperty(g_wszVBRQuality, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(&quality), sizeof(quality));
        vault->SetProperty(g_wszVBRBitrateMax, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(&zero), sizeof(zero));
        hr = vault->SetProperty(g_wszVBRBufferWindowMax, WMT_TYPE_DWORD, reinterpret_cast<BYTE*>(&zero), sizeof(zero));
    }
    return hr;
}

// Common end of both checks: declares the sample extensions, hands the profile to the writer and
// notes how the pin derives missing stop times. On anything but S_OK it undoes what the check
// made.
HRESULT CAsfMuxFilter::FinishTypeCheck(CAsfMuxInputPin* pin, const CMediaType& mt, WORD createdStream)
{
    CAutoLock lock(&m_lock);
    const bool video = !pin->m_passThrough;
    HRESULT hr = S_OK;
    if (video) {
        CComPtr<IWMStreamConfig> stream;
        hr = m_profile->GetStreamByNumber(m_videoStream, &stream);
        CComQIPtr<IWMStreamConfig2> stream2(stream);
        if (SUCCEEDED(hr) && !stream2)
            hr = E_NOINTERFACE;
        // An aspect of 0x0101 is square and needs no extension. The two bytes declared here are
        // the WORD that WriteSample attaches to each video sample.
        if (SUCCEEDED(hr) && m_pixelAspect != 0x0101)
            hr = stream2->AddDataUnitExtension(WM_SampleExtensionGUID_PixelAspectRatio, 2, nullptr, 0);
        if (SUCCEEDED(hr) && m_interlaced)
            hr = stream2->AddDataUnitExtension(WM_SampleExtensionGUID_ContentType, 1, nullptr, 0);
        if (SUCCEEDED(hr))
            hr = m_profile->ReconfigStream(stream);
    }
    if (SUCCEEDED(hr) && !m_profileFromFile) {
        hr = m_writer->SetProfile(m_profile);
        // S_FALSE is no error code, but it still takes the undo branch below, which tests for S_OK
        // and not for failure.
        if (hr == NS_E_INVALID_STREAM)
            hr = S_FALSE;
    }
    if (hr != S_OK) {
        // What this check made goes again.
        if (createdStream)
            m_profile->RemoveStreamByNumber(createdStream);
        pin->m_connectionName.clear();
        pin->m_passThrough = pin->m_streamSampleMode = false;
        if (video)
            m_videoConfigured = false;
        return hr;
    }
    if (video) {
        // InputReceive computes a missing stop time from the frame duration for video and from the
        // byte rate for audio, so each kind sets one and zeroes the other.
        pin->m_frameDuration = KobuAvgTimePerFrame(mt);
        pin->m_bytesPerSecond = 0;
        pin->m_passThrough = pin->m_streamSampleMode = false;
        // Empty for a stream built here; one from a loaded profile keeps the name found there.
        if (pin->m_connectionName.empty())
            StreamConnectionName(m_videoStream, &pin->m_connectionName);
    } else {
        pin->m_frameDuration = 0;
        pin->m_bytesPerSecond = reinterpret_cast<const WAVEFORMATEX*>(mt.Format())->nAvgBytesPerSec;
    }
    return S_OK;
}
