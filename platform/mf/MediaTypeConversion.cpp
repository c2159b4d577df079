// DirectShow media types to Media Foundation types and back, through the audio format block.

#include "codecs/PcmConverter.h"
#include "dshow/base/Guids.h"
#include "mf/MfApi.h"

#include <cstring>

namespace {

// Compares everything except Data1, the part in which such a subtype carries its format tag or
// four-character code.
bool IsFourccGuid(const GUID& g)
{
    const GUID base = KobuFourccGuid(0);
    return g.Data2 == base.Data2 && g.Data3 == base.Data3 && std::memcmp(g.Data4, base.Data4, 8) == 0;
}

} // namespace

// Rebuilds the type from scratch. The arguments are checked before DeleteAllItems, so a rejected
// call leaves the type as it was. cbBufSize, not the header's own claim, limits what is read from
// the block.
HRESULT MFInitMediaTypeFromWaveFormatEx(IMFMediaType* pMFType, const WAVEFORMATEX* pWaveFormat, UINT32 cbBufSize)
{
    if (!pMFType || !pWaveFormat)
        return E_POINTER;
    // Accepts 16 bytes, the header without its last field cbSize, as older PCM formats have it.
    if (cbBufSize < sizeof(WAVEFORMATEX) - sizeof(WORD))
        return E_INVALIDARG;
    const WAVEFORMATEX& w = *pWaveFormat;
    // cbSize is read only if the buffer reaches it, and is then cut to what is really there: a
    // 30-byte buffer claiming 22 extra bytes yields min(22, 30 - 18) = 12.
    const UINT32 extra = cbBufSize >= sizeof(WAVEFORMATEX) ? std::min<UINT32>(w.cbSize, cbBufSize - sizeof(WAVEFORMATEX)) : 0;
    const bool extensible = w.wFormatTag == WAVE_FORMAT_EXTENSIBLE && cbBufSize >= sizeof(WAVEFORMATEXTENSIBLE);
    pMFType->DeleteAllItems();
    pMFType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    GUID subtype = extensible ? reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWaveFormat)->SubFormat
                              : KobuFourccGuid(w.wFormatTag);
    // MFAudioFormat_Dolby_AC3 is a GUID of its own and not built from the tag, so this tag needs
    // an explicit mapping. MFCreateWaveFormatExFromMFMediaType makes the reverse one.
    if (w.wFormatTag == 0x2000)
        subtype = MFAudioFormat_Dolby_AC3;
    pMFType->SetGUID(MF_MT_SUBTYPE, subtype);
    pMFType->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, w.nChannels);
    pMFType->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, w.nSamplesPerSec);
    pMFType->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, w.nAvgBytesPerSec);
    pMFType->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, w.nBlockAlign);
    // Compressed formats often state zero bits. The attribute is then left out instead of being
    // stored as zero.
    if (w.wBitsPerSample)
        pMFType->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, w.wBitsPerSample);
    if (extensible) {
        const auto* x = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(pWaveFormat);
        pMFType->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, x->dwChannelMask);
        pMFType->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, x->Samples.wValidBitsPerSample);
    }
    if (subtype == MFAudioFormat_PCM || subtype == MFAudioFormat_Float)
        pMFType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    const BYTE* tail = reinterpret_cast<const BYTE*>(pWaveFormat) + sizeof(WAVEFORMATEX);
    // For this tag the extra bytes begin with two little-endian 16-bit fields, put together byte
    // by byte: 01 00 gives 1. The condition on extra keeps the reads within the buffer.
    if (w.wFormatTag == WAVE_FORMAT_MPEG_HEAAC && extra >= 12) {
        pMFType->SetUINT32(MF_MT_AAC_PAYLOAD_TYPE, UINT32(tail[0] | (tail[1] << 8)));
        pMFType->SetUINT32(MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, UINT32(tail[2] | (tail[3] << 8)));
    }
    // The whole tail is kept, including the AAC fields read above, so the way back can restore it
    // byte for byte. An extensible header needs no blob, as its fields have become attributes.
    if (!extensible && extra > 0)
        pMFType->SetBlob(MF_MT_USER_DATA, tail, extra);
    return S_OK;
}

// The format block goes first because its conversion deletes all items; the fields of the
// AM_MEDIA_TYPE then override what it derived, such as the subtype and the independence flag.
// Without a usable wave format block only those fields remain.
HRESULT MFInitMediaTypeFromAMMediaType(IMFMediaType* pMFType, const AM_MEDIA_TYPE* pAMType)
{
    if (!pMFType || !pAMType)
        return E_POINTER;
    HRESULT hr = S_OK;
    if (pAMType->formattype == FORMAT_WaveFormatEx && pAMType->pbFormat && pAMType->cbFormat >= sizeof(WAVEFORMATEX)) {
        hr = MFInitMediaTypeFromWaveFormatEx(pMFType, reinterpret_cast<const WAVEFORMATEX*>(pAMType->pbFormat),
                                             pAMType->cbFormat);
        if (FAILED(hr))
            return hr;
    } else {
        pMFType->DeleteAllItems();
    }
    pMFType->SetGUID(MF_MT_MAJOR_TYPE, pAMType->majortype);
    pMFType->SetGUID(MF_MT_SUBTYPE, pAMType->subtype);
    pMFType->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, pAMType->bTemporalCompression ? FALSE : TRUE);
    pMFType->SetUINT32(MF_MT_FIXED_SIZE_SAMPLES, pAMType->bFixedSizeSamples ? TRUE : FALSE);
    if (pAMType->bFixedSizeSamples && pAMType->lSampleSize)
        pMFType->SetUINT32(MF_MT_SAMPLE_SIZE, pAMType->lSampleSize);
    return S_OK;
}

// Chooses between the plain and the extensible header, allocates it with CoTaskMemAlloc and fills
// it from the attributes. *ppWF is cleared first and set only at the end, so a failing call hands
// out no memory.
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* pMFType, WAVEFORMATEX** ppWF, UINT32* pcbSize, UINT32 Flags)
{
    if (!pMFType || !ppWF)
        return E_POINTER;
    *ppWF = nullptr;
    GUID major{}, subtype{};
    if (FAILED(pMFType->GetGUID(MF_MT_MAJOR_TYPE, &major)) || major != MFMediaType_Audio ||
        FAILED(pMFType->GetGUID(MF_MT_SUBTYPE, &subtype)))
        return MF_E_INVALIDMEDIATYPE;
    UINT32 channels = 0, rate = 0, avg = 0, block = 0, bits = 0, mask = 0, valid = 0;
    pMFType->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels);
    pMFType->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate);
    pMFType->GetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, &avg);
    pMFType->GetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, &block);
    pMFType->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
    const bool hasMask = SUCCEEDED(pMFType->GetUINT32(MF_MT_AUDIO_CHANNEL_MASK, &mask));
    // Without this attribute all bits count as valid, so its absence alone does not force the
    // extensible form.
    if (FAILED(pMFType->GetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, &valid)))
        valid = bits;
    const bool linear = subtype == MFAudioFormat_PCM || subtype == MFAudioFormat_Float;
    // The extensible header is used only when the plain one would lose something. Stereo with 16
    // of 16 bits valid and the default mask stays plain; six channels, or 24 valid bits in 32,
    // need the larger form. Compressed subtypes stay plain even with the force flag.
    const bool extensible = linear && ((Flags & MFWaveFormatExConvertFlag_ForceExtensible) || channels > 2 ||
                                       (hasMask && mask != KobuChannelMask(int(channels))) || valid != bits);
    UINT32 userSize = 0;
    if (!linear)
        pMFType->GetBlobSize(MF_MT_USER_DATA, &userSize);
    const UINT32 size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : UINT32(sizeof(WAVEFORMATEX)) + userSize;
    auto* w = static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(size));
    if (!w)
        return E_OUTOFMEMORY;
    std::memset(w, 0, size);
    WORD tag = WAVE_FORMAT_UNKNOWN;
    if (subtype == MFAudioFormat_Dolby_AC3)
        tag = 0x2000;
    else if (IsFourccGuid(subtype) && subtype.Data1 <= 0xFFFF)
        tag = WORD(subtype.Data1);
    w->wFormatTag = extensible ? WORD(WAVE_FORMAT_EXTENSIBLE) : tag;
    w->nChannels = WORD(channels);
    w->nSamplesPerSec = rate;
    w->wBitsPerSample = WORD(bits);
    // Missing values are derived for linear audio: 2 channels of 16 bits give a block of 2 * 16 /
    // 8 = 4, and at 48000 Hz 4 * 48000 = 192000 bytes per second. For compressed audio they cannot
    // be computed, so the block is 1 and the rate 0.
    w->nBlockAlign = WORD(block ? block : (linear ? channels * bits / 8 : 1));
    w->nAvgBytesPerSec = avg ? avg : (linear ? w->nBlockAlign * rate : 0);
    if (extensible) {
        auto* x = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(w);
        // Counts only the bytes after the basic header: 40 - 18 = 22.
        w->cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
        x->Samples.wValidBitsPerSample = WORD(valid);
        x->dwChannelMask = hasMask ? mask : KobuChannelMask(int(channels));
        x->SubFormat = subtype;
    } else if (userSize) {
        w->cbSize = WORD(userSize);
        pMFType->GetBlob(MF_MT_USER_DATA, reinterpret_cast<UINT8*>(w) + sizeof(WAVEFORMATEX), userSize, nullptr);
    }
    *ppWF = w;
    if (pcbSize)
        *pcbSize = size;
    return S_OK;
}

// Audio gets a wave format block if the caller asks for one or passes GUID_NULL. Other major types
// and other block types come back as FORMAT_None without a block.
HRESULT MFCreateAMMediaTypeFromMFMediaType(IMFMediaType* pMFType, GUID guidFormatBlockType, AM_MEDIA_TYPE** ppAMType)
{
    if (!pMFType || !ppAMType)
        return E_POINTER;
    *ppAMType = nullptr;
    GUID major{}, subtype{};
    if (FAILED(pMFType->GetGUID(MF_MT_MAJOR_TYPE, &major)))
        return MF_E_INVALIDMEDIATYPE;
    pMFType->GetGUID(MF_MT_SUBTYPE, &subtype);
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt)
        return E_OUTOFMEMORY;
    *mt = AM_MEDIA_TYPE{};
    mt->majortype = major;
    mt->subtype = subtype;
    UINT32 independent = 0, fixed = 0, sampleSize = 0;
    pMFType->GetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, &independent);
    // Inverted meaning: a type that does not state independent samples counts as temporally
    // compressed.
    mt->bTemporalCompression = independent ? FALSE : TRUE;
    if (SUCCEEDED(pMFType->GetUINT32(MF_MT_FIXED_SIZE_SAMPLES, &fixed)))
        mt->bFixedSizeSamples = fixed ? TRUE : FALSE;
    if (SUCCEEDED(pMFType->GetUINT32(MF_MT_SAMPLE_SIZE, &sampleSize)))
        mt->lSampleSize = sampleSize;
    mt->formattype = FORMAT_None;
    if (major == MFMediaType_Audio && (guidFormatBlockType == FORMAT_WaveFormatEx || guidFormatBlockType == GUID_NULL)) {
        WAVEFORMATEX* w = nullptr;
        UINT32 size = 0;
        HRESULT hr = MFCreateWaveFormatExFromMFMediaType(pMFType, &w, &size);
        if (FAILED(hr)) {
            // The structure has not been handed out yet, so it is freed here when the format block
            // cannot be made, for instance for audio without a subtype.
            CoTaskMemFree(mt);
            return hr;
        }
        mt->formattype = FORMAT_WaveFormatEx;
        // The block now belongs to the media type and is freed together with it.
        mt->pbFormat = reinterpret_cast<BYTE*>(w);
        mt->cbFormat = size;
        // For linear audio without a stated sample size, one block is the unit, for example 4
        // bytes for 16-bit stereo.
        if (!mt->lSampleSize && (subtype == MFAudioFormat_PCM || subtype == MFAudioFormat_Float))
            mt->lSampleSize = w->nBlockAlign;
    }
    *ppAMType = mt;
    return S_OK;
}
