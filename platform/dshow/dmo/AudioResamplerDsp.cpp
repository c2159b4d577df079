/*
 * Converts PCM or float audio to 16-bit PCM of another rate or channel count through
 * libswresample. Take converts a whole input buffer and appends the result to m_pending; Produce
 * hands that out in whole frames, so input and output buffers need not match in size. The first
 * timed input after Open or a flush fixes a base time, and output times are then counted in frames
 * from it. Open has to succeed before Take, since it creates the context and caches the block
 * sizes and rate that both use.
 */
#include "dshow/dmo/AudioResamplerDsp.h"

#include <algorithm>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

struct PcmFormat {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    bool isFloat = false;
    int block = 0;
};

// The PCM or float format of a WAVEFORMATEX (or WAVEFORMATEXTENSIBLE) type.
bool ReadFormat(const AM_MEDIA_TYPE& mt, PcmFormat* f)
{
    if (mt.majortype != MEDIATYPE_Audio || mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat ||
        mt.cbFormat < sizeof(WAVEFORMATEX))
        return false;
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    f->isFloat = mt.subtype == MEDIASUBTYPE_IEEE_FLOAT;
    if (!f->isFloat && mt.subtype != MEDIASUBTYPE_PCM)
        return false;
    f->channels = w->nChannels;
    f->rate = int(w->nSamplesPerSec);
    f->bits = w->wBitsPerSample;
    f->block = w->nBlockAlign;
    if (f->channels < 1 || f->channels > 8 || f->rate < 1000 || f->rate > 384000)
        return false;
    // Float has to be 32-bit, while integer samples may have any of the four usual widths.
    if (f->isFloat ? f->bits != 32 : (f->bits != 8 && f->bits != 16 && f->bits != 24 && f->bits != 32))
        return false;
    // Samples must be packed without padding, because Convert steps through the data by this size:
    // stereo 24-bit needs a block of 6, and a block of 8 is refused.
    return f->block == f->channels * f->bits / 8;
}

// These are the interleaved formats, which is why Convert passes a single plane each way.
AVSampleFormat SampleFormat(const PcmFormat& f)
{
    if (f.isFloat)
        return AV_SAMPLE_FMT_FLT;
    switch (f.bits) {
    case 8: return AV_SAMPLE_FMT_U8;
    case 16: return AV_SAMPLE_FMT_S16;
    case 32: return AV_SAMPLE_FMT_S32;
    default: return AV_SAMPLE_FMT_S32;  // 24-bit is widened first
    }
}

// For 2 channels, 48000 Hz and 16 bits the block is 4 bytes and the byte rate 192000.
CMediaType PcmType(int channels, int rate, int bits)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = WORD(channels);
    w.nSamplesPerSec = DWORD(rate);
    w.wBitsPerSample = WORD(bits);
    w.nBlockAlign = WORD(channels * bits / 8);
    w.nAvgBytesPerSec = DWORD(rate) * w.nBlockAlign;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w);
    mt.SetSampleSize(w.nBlockAlign);
    return mt;
}

} // namespace

HRESULT CAudioResamplerDsp::Create(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* dsp = new (std::nothrow) CAudioResamplerDsp;
    if (!dsp)
        return E_OUTOFMEMORY;
    const HRESULT hr = dsp->QueryInterface(riid, ppv);
    dsp->Release();
    return hr;
}

CAudioResamplerDsp::~CAudioResamplerDsp()
{
    Close();
}

HRESULT CAudioResamplerDsp::QueryOther(REFIID riid, void** ppv)
{
    if (riid == IID_IWMResamplerProps) {
        *ppv = static_cast<IWMResamplerProps*>(this);
        AddRef();
        return S_OK;
    }
    return CKobuMediaObject::QueryOther(riid, ppv);
}

// Open is what reads the length, so a change made while a context exists applies from the next
// Open.
HRESULT CAudioResamplerDsp::SetHalfFilterLength(LONG lhalfFilterLen)
{
    if (lhalfFilterLen < 1 || lhalfFilterLen > 60)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_halfFilterLength = lhalfFilterLen;
    return S_OK;
}

// The mix follows the default layouts that Open gives to both sides.
HRESULT CAudioResamplerDsp::SetUserChannelMtx(float*)
{
    return E_NOTIMPL;
}

HRESULT CAudioResamplerDsp::InputTypeAt(DWORD index, CMediaType* mt)
{
    if (index > 1)
        return DMO_E_NO_MORE_ITEMS;
    // A partial type without a format block: the caller has to add a WAVEFORMATEX before
    // AcceptsInput will take it.
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(index == 0 ? &MEDIASUBTYPE_PCM : &MEDIASUBTYPE_IEEE_FLOAT);
    return S_OK;
}

HRESULT CAudioResamplerDsp::OutputTypeAt(DWORD index, CMediaType* mt)
{
    // The one type offered depends on the input: mono stays mono, and six channels become stereo.
    PcmFormat in;
    if (index > 0 || !ReadFormat(m_input, &in))
        return DMO_E_NO_MORE_ITEMS;
    *mt = PcmType(std::min(in.channels, 2), 48000, 16);
    return S_OK;
}

bool CAudioResamplerDsp::AcceptsInput(const CMediaType& mt)
{
    PcmFormat f;
    return ReadFormat(mt, &f);
}

// Open always asks libswresample for 16-bit samples, so other widths are refused here; rate and
// channel count are free within the limits of ReadFormat.
bool CAudioResamplerDsp::AcceptsOutput(const CMediaType& mt)
{
    PcmFormat f;
    return ReadFormat(mt, &f) && !f.isFloat && f.bits == 16;
}

DWORD CAudioResamplerDsp::OutputBufferSize()
{
    PcmFormat out;
    // At 48 kHz stereo this comes to 4800 frames of 4 bytes, or 19200 bytes.
    if (!ReadFormat(m_output, &out))
        return 0;
    // A tenth of a second.
    return DWORD(std::max(out.block, out.rate / 10 * out.block));
}

HRESULT CAudioResamplerDsp::Open()
{
    Close();
    PcmFormat in, out;
    if (!ReadFormat(m_input, &in) || !ReadFormat(m_output, &out))
        return DMO_E_TYPE_NOT_SET;
    AVChannelLayout inLayout{}, outLayout{};
    av_channel_layout_default(&inLayout, in.channels);
    av_channel_layout_default(&outLayout, out.channels);
    const int result = swr_alloc_set_opts2(&m_pSwr, &outLayout, AV_SAMPLE_FMT_S16, out.rate, &inLayout,
                                           SampleFormat(in), in.rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (result < 0 || !m_pSwr)
        return E_OUTOFMEMORY;
    // Options have to be set before swr_init to take effect; a length of 0 leaves the library's
    // default filter.
    if (m_halfFilterLength > 0)
        av_opt_set_int(m_pSwr, "filter_size", m_halfFilterLength, 0);
    if (swr_init(m_pSwr) < 0) {
        swr_free(&m_pSwr);
        return E_FAIL;
    }
    m_inputBlock = in.block;
    m_outputBlock = out.block;
    m_outputRate = out.rate;
    m_pending.clear();
    m_haveTime = false;
    return S_OK;
}

void CAudioResamplerDsp::Close()
{
    if (m_pSwr)
        swr_free(&m_pSwr);
    m_pending.clear();
    m_haveTime = false;
}

// Appends the converted frames to m_pending. Null data makes swr_convert drain the samples its
// filter still holds. On failure m_pending goes back to its former size, so it holds whole frames
// of finished output either way.
HRESULT CAudioResamplerDsp::Convert(const BYTE* data, int frames)
{
    PcmFormat in;
    ReadFormat(m_input, &in);
    // Lives until the function ends because data may point into it during swr_convert.
    std::vector<int32_t> widened;
    if (data && in.bits == 24 && !in.isFloat) {
        // 24-bit samples become the high bytes of 32-bit ones.
        widened.resize(size_t(frames) * size_t(in.channels));
        // The bytes 56 34 12 become 0x12345600: the sign lands in the top bit and the lowest byte
        // is zero.
        for (size_t i = 0; i < widened.size(); ++i) {
            const BYTE* p = data + i * 3;
            widened[i] = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24);
        }
        data = reinterpret_cast<const BYTE*>(widened.data());
    }
    // An upper bound that counts delayed samples too, so the buffer is grown by it first and
    // trimmed to the real count afterwards.
    const int room = swr_get_out_samples(m_pSwr, frames);
    if (room < 0)
        return E_FAIL;
    const size_t at = m_pending.size();
    m_pending.resize(at + size_t(room) * size_t(m_outputBlock));
    uint8_t* outPlanes[1] = {m_pending.data() + at};
    const uint8_t* inPlanes[1] = {data};
    const int made = swr_convert(m_pSwr, outPlanes, room, data ? inPlanes : nullptr, data ? frames : 0);
    if (made < 0) {
        m_pending.resize(at);
        return E_FAIL;
    }
    m_pending.resize(at + size_t(made) * size_t(m_outputBlock));
    return S_OK;
}

HRESULT CAudioResamplerDsp::Take(Input& in, bool* consumed)
{
    *consumed = true;
    if (!m_pSwr)
        return DMO_E_TYPE_NOT_SET;
    // With 480 frames waiting at 48 kHz the base is 100000 units (10 ms) before this input's time.
    // Times of later inputs are not read until m_haveTime is cleared again.
    if (!m_haveTime && (in.flags & DMO_INPUT_DATA_BUFFERF_TIME)) {
        // The first sample still to go out starts where this input does, less what waits.
        m_baseTime = in.time - LONGLONG(m_pending.size() / size_t(m_outputBlock)) * 10000000 / m_outputRate;
        m_framesOut = 0;
        m_haveTime = true;
    }
    return Convert(in.data, int(in.length / DWORD(m_inputBlock)));
}

HRESULT CAudioResamplerDsp::Produce(Input&, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more)
{
    *consumed = true;
    BYTE* dst = nullptr;
    DWORD max = 0;
    HRESULT hr = out.pBuffer->GetBufferAndLength(&dst, nullptr);
    if (SUCCEEDED(hr))
        hr = out.pBuffer->GetMaxLength(&max);
    if (FAILED(hr))
        return hr;
    // Rounds the room down to whole frames: 1000 bytes hold 83 frames of 12 bytes, so 996 are
    // used. A buffer too small for one frame gives S_FALSE, the same as an empty queue.
    const size_t n = std::min<size_t>(m_pending.size(), max / DWORD(m_outputBlock) * DWORD(m_outputBlock));
    if (n == 0)
        return S_FALSE;
    std::memcpy(dst, m_pending.data(), n);
    m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(n));
    out.pBuffer->SetLength(DWORD(n));
    const LONGLONG frames = LONGLONG(n / size_t(m_outputBlock));
    if (m_haveTime) {
        out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH |
                        DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
        // Times from a count of frames, so that no rounding adds up.
        out.rtTimestamp = m_baseTime + m_framesOut * 10000000 / m_outputRate;
        // The length is the distance to the next buffer's start, so neighbours meet exactly. At
        // 44100 Hz, buffers of 1000 frames start at 0, 226757 and 453514 from the base; the third
        // lasts 226758 units, not 226757, to end at 680272.
        out.rtTimelength = m_baseTime + (m_framesOut + frames) * 10000000 / m_outputRate - out.rtTimestamp;
    }
    m_framesOut += frames;
    *more = !m_pending.empty();
    return S_OK;
}

// Moves the tail held in the filter to m_pending, so that the sound before the break is still
// handed out.
void CAudioResamplerDsp::OnDiscontinuity()
{
    if (m_pSwr)
        Convert(nullptr, 0);
}

// Unlike a discontinuity, a flush throws waiting output away, and the next timed input sets a new
// base time.
void CAudioResamplerDsp::OnFlush()
{
    m_pending.clear();
    m_haveTime = false;
    if (m_pSwr) {
        // What the filter still holds belongs to the stream before the flush.
        swr_close(m_pSwr);
        // swr_close keeps the options, so the context can be started again without repeating Open.
        swr_init(m_pSwr);
    }
}
