/*
 * Writes incoming audio samples to an ALSA device, scaled by volume and balance. Pausing from the
 * stopped state opens the device, Run prepares it, DoRenderSample fills it and Stop closes it.
 * FormatOf is the single judge of formats: type checks, device setup and volume scaling all go
 * through it. OpenDevice, CloseDevice and ApplyVolume take no lock themselves; the streaming and
 * control methods that call them hold m_deviceLock, because samples and control calls can come
 * from different threads.
 */
#include "dshow/renderers/AudioRenderer.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Samples go to the device this much ahead of their time, which its buffer absorbs.
constexpr REFERENCE_TIME kLead = 100 * MILLISECONDS;
constexpr unsigned kLatencyMicroseconds = 200000;

struct SampleFormat {
    bool valid = false;
    bool isFloat = false;
    int bits = 0;
    int channels = 0;
    unsigned rate = 0;
};

SampleFormat FormatOf(const CMediaType& mt)
{
    SampleFormat f;
    // 16 bytes cover the fields read below, up to wBitsPerSample; a format without the trailing
    // cbSize is therefore accepted.
    if (*mt.FormatType() != FORMAT_WaveFormatEx || mt.FormatLength() < 16 || !mt.Format())
        return f;
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.Format());
    WORD tag = wfx->wFormatTag;
    // An extensible format names its real encoding in SubFormat. If the block is too short or the
    // subtype is another one, the tag stays extensible and the format ends up invalid.
    if (tag == WAVE_FORMAT_EXTENSIBLE && mt.FormatLength() >= sizeof(WAVEFORMATEXTENSIBLE)) {
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.Format());
        if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
            tag = WAVE_FORMAT_PCM;
        else if (ext->SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            tag = WAVE_FORMAT_IEEE_FLOAT;
    }
    f.isFloat = tag == WAVE_FORMAT_IEEE_FLOAT;
    f.bits = wfx->wBitsPerSample;
    f.channels = wfx->nChannels;
    f.rate = wfx->nSamplesPerSec;
    const bool pcm = tag == WAVE_FORMAT_PCM && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool flt = f.isFloat && f.bits == 32;
    // The block size must be that of tightly packed samples, as frame counts and ApplyVolume's
    // steps rely on it: 2 channels of 16 bits need 4 bytes, 6 channels of 24 bits need 18.
    f.valid = (pcm || flt) && f.channels >= 1 && f.channels <= 8 && f.rate >= 1000 && f.rate <= 384000 &&
              wfx->nBlockAlign == f.channels * f.bits / 8;
    return f;
}

snd_pcm_format_t AlsaFormat(const SampleFormat& f)
{
    if (f.isFloat)
        return SND_PCM_FORMAT_FLOAT_LE;
    switch (f.bits) {
    case 8: return SND_PCM_FORMAT_U8;
    case 16: return SND_PCM_FORMAT_S16_LE;
    // Three bytes per sample, as FormatOf demands; the plain S24_LE format would expect four.
    case 24: return SND_PCM_FORMAT_S24_3LE;
    default: return SND_PCM_FORMAT_S32_LE;
    }
}

} // namespace

CAudioRenderer::CAudioRenderer(REFCLSID clsid, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(clsid, "Audio Renderer", pUnk, phr)
{
    // The clock shares the filter's owner, so references to it count on the filter and keep both
    // alive. That is why the destructor deletes it instead of releasing it.
    m_pRefClock = new (std::nothrow) CBaseReferenceClock("Audio renderer clock", GetOwner(), phr);
    if (!m_pRefClock && phr)
        *phr = E_OUTOFMEMORY;
}

CAudioRenderer::~CAudioRenderer()
{
    CloseDevice();
    delete m_pRefClock;
}

CUnknown* CAudioRenderer::CreateDirectSound(LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* p = new (std::nothrow) CAudioRenderer(CLSID_DSoundRender, pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

CUnknown* CAudioRenderer::CreateWaveOut(LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* p = new (std::nothrow) CAudioRenderer(CLSID_AudioRender, pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

HRESULT CAudioRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IBasicAudio)
        return GetInterface(static_cast<IBasicAudio*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    // The clock's ordinary QueryInterface would go to the shared owner and come back here without
    // end.
    if (riid == IID_IReferenceClock && m_pRefClock)
        return m_pRefClock->NonDelegatingQueryInterface(riid, ppv);
    return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioRenderer::put_Volume(LONG lVolume)
{
    if (lVolume < -10000 || lVolume > 0)
        return E_INVALIDARG;
    CAutoLock lock(&m_deviceLock);
    m_volume = lVolume;
    return S_OK;
}

HRESULT CAudioRenderer::get_Volume(LONG* plVolume)
{
    CheckPointer(plVolume, E_POINTER);
    CAutoLock lock(&m_deviceLock);
    *plVolume = m_volume;
    return S_OK;
}

HRESULT CAudioRenderer::put_Balance(LONG lBalance)
{
    if (lBalance < -10000 || lBalance > 10000)
        return E_INVALIDARG;
    CAutoLock lock(&m_deviceLock);
    m_balance = lBalance;
    return S_OK;
}

HRESULT CAudioRenderer::get_Balance(LONG* plBalance)
{
    CheckPointer(plBalance, E_POINTER);
    CAutoLock lock(&m_deviceLock);
    *plBalance = m_balance;
    return S_OK;
}

HRESULT CAudioRenderer::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Audio)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return FormatOf(*pmt).valid ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAudioRenderer::SetMediaType(const CMediaType* pmt)
{
    CAutoLock lock(&m_deviceLock);
    const SampleFormat f = FormatOf(*pmt);
    if (!f.valid)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // Compared before m_format is overwritten; an unchanged type leaves the device and its queued
    // audio alone.
    const bool changed = m_format != *pmt;
    m_format = *pmt;
    m_bytesPerFrame = f.channels * f.bits / 8;
    // A new format mid-stream needs the device set up again.
    if (changed && m_pcm) {
        // If the device can't be opened again, m_pcm stays null and the stream goes on silently.
        CloseDevice();
        OpenDevice();
    }
    return S_OK;
}

bool CAudioRenderer::OpenDevice()
{
    if (m_pcm)
        return true;
    const char* env = std::getenv("KOBU_AUDIO_DEVICE");
    const std::string name = env && *env ? env : "default";
    if (name == "none")
        return false;
    const SampleFormat f = FormatOf(m_format);
    if (!f.valid)
        return false;
    snd_pcm_t* pcm = nullptr;
    // In non-blocking mode a busy device fails at once, and a full buffer makes writes return
    // -EAGAIN, which DoRenderSample handles.
    if (snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    // The 1 lets ALSA resample when the device lacks the stream's rate.
    if (snd_pcm_set_params(pcm, AlsaFormat(f), SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(f.channels), f.rate, 1,
                           kLatencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return false;
    }
    m_pcm = pcm;
    return true;
}

void CAudioRenderer::CloseDevice()
{
    if (m_pcm) {
        snd_pcm_drop(m_pcm);
        snd_pcm_close(m_pcm);
        m_pcm = nullptr;
    }
}

HRESULT CAudioRenderer::Pause()
{
    {
        CAutoLock lock(&m_deviceLock);
        // m_State has to be read before the base class's Pause changes it. The lock ends with this
        // block, so the base call runs without it.
        if (m_State == State_Stopped && m_pInputPin && m_pInputPin->IsConnected())
            OpenDevice();
        else if (m_State == State_Running && m_pcm)
            snd_pcm_drop(m_pcm);  // what the device still holds is not heard after a pause
    }
    return CBaseRenderer::Pause();
}

HRESULT CAudioRenderer::Run(REFERENCE_TIME tStart)
{
    {
        CAutoLock lock(&m_deviceLock);
        // After the drop in Pause the device refuses writes until it is prepared again.
        if (m_pcm)
            snd_pcm_prepare(m_pcm);
    }
    return CBaseRenderer::Run(tStart);
}

HRESULT CAudioRenderer::Stop()
{
    // The base class stops the stream first; taking the lock then waits for a sample still being
    // written before the device is closed.
    HRESULT hr = CBaseRenderer::Stop();
    CAutoLock lock(&m_deviceLock);
    CloseDevice();
    return hr;
}

HRESULT CAudioRenderer::BeginFlush()
{
    {
        CAutoLock lock(&m_deviceLock);
        if (m_pcm) {
            snd_pcm_drop(m_pcm);
            // Prepared at once, because samples after the flush may arrive without another Run.
            snd_pcm_prepare(m_pcm);
        }
    }
    return CBaseRenderer::BeginFlush();
}

HRESULT CAudioRenderer::ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME* ptrStart, REFERENCE_TIME*)
{
    // A device plays from its buffer: it gets the samples a little ahead of their time. Without
    // one the samples are presented at their time, which keeps the stream's pace.
    if (m_pcm && ptrStart)
        *ptrStart -= kLead;
    // S_FALSE has the base class wait for the start time, here the shifted one, rather than draw
    // at once.
    return S_FALSE;
}

void CAudioRenderer::ApplyVolume(BYTE* data, LONG length)
{
    // At full volume and centre balance the samples pass through unchanged.
    if (m_volume == 0 && m_balance == 0)
        return;
    const SampleFormat f = FormatOf(m_format);
    // Hundredths of a decibel become an amplitude factor: -2000 is -20 dB, and 10^(-2000/2000) =
    // 0.1. No setting gives a factor above 1, so the scaled integers can't overflow.
    const double gain = std::pow(10.0, double(m_volume) / 2000.0);
    // Balance only lowers the opposite side: 2000 leaves the right channel at gain and takes the
    // left to a tenth of it.
    const double left = gain * (m_balance > 0 ? std::pow(10.0, -double(m_balance) / 2000.0) : 1.0);
    const double right = gain * (m_balance < 0 ? std::pow(10.0, double(m_balance) / 2000.0) : 1.0);
    const int bytes = f.bits / 8;
    const LONG samples = length / bytes;
    for (LONG i = 0; i < samples; ++i) {
        const int channel = int(i % f.channels);
        // Mono ignores balance, and channels after the first two get the plain gain.
        const double g = f.channels >= 2 ? (channel == 0 ? left : channel == 1 ? right : gain) : gain;
        BYTE* p = data + size_t(i) * size_t(bytes);
        if (f.isFloat) {
            float v;
            std::memcpy(&v, p, 4);
            v = float(v * g);
            std::memcpy(p, &v, 4);
        } else if (bytes == 1) {
            // 8-bit samples are unsigned with silence at 128: at a factor of 0.5, 228 becomes 50 +
            // 128 = 178.
            p[0] = BYTE(std::lround((int(p[0]) - 128) * g) + 128);
        } else if (bytes == 2) {
            int16_t v;
            std::memcpy(&v, p, 2);
            v = int16_t(std::lround(v * g));
            std::memcpy(p, &v, 2);
        } else if (bytes == 3) {
            // The three bytes are placed at the top of the word, so that shifting back down
            // extends the sign: FF FF FF becomes -1, not 16777215.
            int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            v = int32_t(std::lround(v * g));
            p[0] = BYTE(v);
            p[1] = BYTE(v >> 8);
            p[2] = BYTE(v >> 16);
        } else {
            int32_t v;
            std::memcpy(&v, p, 4);
            v = int32_t(std::llround(v * g));
            std::memcpy(p, &v, 4);
        }
    }
}

HRESULT CAudioRenderer::DoRenderSample(IMediaSample* pMediaSample)
{
    CAutoLock lock(&m_deviceLock);
    if (!m_pcm || m_bytesPerFrame <= 0)
        return S_OK;
    BYTE* pData = nullptr;
    if (FAILED(pMediaSample->GetPointer(&pData)) || !pData)
        return S_OK;
    const LONG length = pMediaSample->GetActualDataLength();
    // Scaling works on a copy, which leaves the sample's own buffer as it was delivered.
    m_buffer.assign(pData, pData + length);
    ApplyVolume(m_buffer.data(), length);
    // Bytes after the last whole frame are not played: 4098 bytes at 4 per frame make 1024 frames.
    snd_pcm_uframes_t frames = snd_pcm_uframes_t(length / m_bytesPerFrame);
    const BYTE* p = m_buffer.data();
    int waits = 0;
    while (frames > 0 && !m_bAbort) {
        snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, frames);
        // Twenty waits of up to 50 ms allow about a second without progress; after that the rest
        // of the sample is dropped.
        if (n == -EAGAIN) {
            // A device that stops taking data must not hold the stream for ever.
            if (++waits > 20)
                break;
            snd_pcm_wait(m_pcm, 50);
            continue;
        }
        if (n < 0) {
            // Recovery from an underrun or a suspend prepares the device again, and the same
            // frames are then retried; other errors give up on this sample.
            if (snd_pcm_recover(m_pcm, int(n), 1) < 0)
                break;
            continue;
        }
        waits = 0;
        // A write may take only part: if 600 of 1024 frames go in, 424 remain and p moves on by
        // 600 frames.
        frames -= snd_pcm_uframes_t(n);
        p += size_t(n) * size_t(m_bytesPerFrame);
    }
    return S_OK;
}
