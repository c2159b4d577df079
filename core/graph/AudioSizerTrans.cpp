/*
 * Holds audio back by one block so that each block can end just before the next sample starts.
 * Transform copies the incoming bytes into m_pBlock and returns S_FALSE while there is nothing to
 * send; once a later timed sample fixes the block's stop time, it sends the block and starts a new
 * one with that sample. EndOfStream sends what is left, timed by the rate of the block before.
 * DecideBufferSize must have run first, as it sets the capacity the block is allocated with.
 * m_csBlock guards the block in both methods.
 */
#include "core/graph/AudioSizerTrans.h"

#include "core/graph/AudioTransTypes.h"

#include <algorithm>
#include <cstring>

CAudioSizerTransInputPin::CAudioSizerTransInputPin(CAudioSizerTrans* pFilter, HRESULT* phr)
    : CTransformInputPin("Audio sizer input pin", pFilter, phr, "XForm In")
{
}

HRESULT CAudioSizerTransInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    return CTransformInputPin::ReceiveConnection(pConnector, pmt);
}

HRESULT CAudioSizerTransInputPin::EndOfStream() { return m_pTransformFilter->EndOfStream(); }

CAudioSizerTrans::CAudioSizerTrans(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter("Audio Sizer", pUnk, CLSID_AudioSizerTrans)
{
    (void)phr;
}

CAudioSizerTrans::~CAudioSizerTrans() { delete[] m_pBlock; }

HRESULT CAudioSizerTrans::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

// Both pins are made on the first call, whichever is asked for. If the second cannot be made the
// first is deleted too, so a later call starts afresh.
CBasePin* CAudioSizerTrans::GetPin(int n)
{
    if (!m_pInput) {
        HRESULT hr = S_OK;
        m_pInput = new (std::nothrow) CAudioSizerTransInputPin(this, &hr);
        if (!m_pInput)
            return nullptr;
        m_pOutput = new (std::nothrow) CTransformOutputPin("Audio sizer output pin", this, &hr, "XForm Out");
        if (!m_pOutput) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

// Any type may connect here; one that is not audio with a format block is refused by
// CheckTransform when the output connects.
HRESULT CAudioSizerTrans::CheckInputType(const CMediaType*) { return S_OK; }

HRESULT CAudioSizerTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    return CheckAudioTransformOutput(mtOut);
}

HRESULT CAudioSizerTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    // The test below is for S_OK exactly, because VFW_S_NO_MORE_ITEMS is a success code that comes
    // without a type.
    const HRESULT hr = GetInputConnectionType(m_pInput, iPosition, pMediaType);
    // Swapped 16-bit DVD LPCM goes out as the plain PCM it has become.
    if (hr != S_OK || !m_bByteSwap || *pMediaType->Subtype() != MEDIASUBTYPE_DVD_LPCM_AUDIO ||
        *pMediaType->FormatType() != FORMAT_WaveFormatEx || pMediaType->FormatLength() < sizeof(WAVEFORMATEX))
        return hr;
    WAVEFORMATEX wfx;
    std::memcpy(&wfx, pMediaType->Format(), sizeof wfx);
    // Transform swaps bytes in pairs, which gives plain PCM only for 16-bit samples; other depths
    // keep the input's type.
    if (wfx.wBitsPerSample != 16)
        return hr;
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    // For 2 channels at 48000 Hz this gives 4 bytes a frame and 192000 bytes a second.
    wfx.nBlockAlign = WORD(wfx.nChannels * 2);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
    wfx.cbSize = 0;
    pMediaType->SetSubtype(&MEDIASUBTYPE_PCM);
    pMediaType->SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    return hr;
}

HRESULT CAudioSizerTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    HRESULT hr = GetInputAllocatorProperties(m_pInput, pProperties);
    if (FAILED(hr))
        return hr;
    if (m_bLargeBlock) {
        // 0xC000 is 49152 bytes, so the 30 buffers take 1,474,560 bytes together.
        pProperties->cBuffers = 30;
        pProperties->cbBuffer = 0xC000;
    }
    // DirectShow's allocators refuse an alignment of 0.
    if (pProperties->cbAlign < 1)
        pProperties->cbAlign = 1;
    hr = KobuSetAllocatorProperties(pAlloc, pProperties, pProperties->cbBuffer);
    if (FAILED(hr))
        return hr;
    m_cbCapacity = static_cast<ULONG>(pProperties->cbBuffer);
    return S_OK;
}

// The two differ when DecideBufferSize runs again after the block was allocated: with a capacity
// of 49152 and 8192 allocated, the room stays 8192.
ULONG CAudioSizerTrans::Room() const { return std::min(m_cbCapacity, m_cbAllocated); }

// Bytes beyond the room are dropped: with room for 4096 and 4000 held, a sample of 200 adds 96.
// The first test also keeps the unsigned subtraction from wrapping.
void CAudioSizerTrans::Append(const BYTE* p, LONG length)
{
    if (length <= 0 || m_cbBlock >= Room())
        return;
    ULONG n = std::min(static_cast<ULONG>(length), Room() - m_cbBlock);
    std::memcpy(m_pBlock + m_cbBlock, p, n);
    m_cbBlock += n;
}

HRESULT CAudioSizerTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_csBlock);
    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    HRESULT hr = pIn->GetPointer(&pSrc);
    if (FAILED(hr))
        return hr;
    hr = pOut->GetPointer(&pDst);
    if (FAILED(hr))
        return hr;
    LONG length = pIn->GetActualDataLength();
    if (length < 0)
        length = 0;

    if (m_bByteSwap) {
        // Swaps within the input sample's own buffer. An odd last byte stays as it is: of 5 bytes,
        // 0-1 and 2-3 are swapped.
        for (LONG i = 0; i + 1 < length; i += 2)
            std::swap(pSrc[i], pSrc[i + 1]);
    }
    BOOL discontinuity = pIn->IsDiscontinuity() == S_OK;
    BOOL syncPoint = pIn->IsSyncPoint() == S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample with a start but no stop gives VFW_S_NO_STOP_TIME, a success code: it may start the
    // first block below, but then takes the untimed path.
    HRESULT hrTime = pIn->GetTime(&start, &stop);

    if (!m_bStarted) {
        // Untimed samples before the first timed one are dropped.
        if (FAILED(hrTime))
            return S_FALSE;
        delete[] m_pBlock;
        m_pBlock = new (std::nothrow) BYTE[m_cbCapacity ? m_cbCapacity : 1];
        if (!m_pBlock)
            return E_OUTOFMEMORY;
        // Room() is 0 until this is set, so nothing could be appended before it.
        m_cbAllocated = m_cbCapacity;
        m_rtBlockStart = start;
        m_rtBlockStop = stop;
        m_bBlockDiscontinuity = discontinuity;
        m_bBlockSyncPoint = syncPoint;
        m_cbBlock = 0;
        m_bStarted = 1;
    }

    if (hrTime != S_OK) {
        // Without both times the bytes join the block while it has room.
        Append(pSrc, length);
        return S_FALSE;
    }
    // Nothing is waiting to be sent, so this sample only opens the block.
    if (m_cbBlock == 0) {
        Append(pSrc, length);
        m_rtBlockStart = start;
        m_rtBlockStop = stop;
        m_bBlockDiscontinuity = discontinuity;
        m_bBlockSyncPoint = syncPoint;
        return S_FALSE;
    }
    // When times jump back, the block's start is moved so that it still lies before its stop: a
    // sample at 1000 after a block at 5000 sends the block as 996 to 999.
    if (start < m_rtBlockStart) {
        m_rtBlockStart = start - 4;
        m_rtBlockStop = stop - 4;
    }
    // At least 4096 bytes must be free for a sample to join. With room for 49152 and samples of
    // 2048, the block grows to 47104 bytes and leaves when the next sample arrives.
    if (m_bLargeBlock && m_cbBlock + std::max<ULONG>(static_cast<ULONG>(length), 4096) <= Room()) {
        Append(pSrc, length);
        m_rtBlockStop = stop;
        return S_FALSE;
    }

    // The block leaves, ending where this sample begins.
    ULONG out = std::min<ULONG>(m_cbBlock, static_cast<ULONG>(pOut->GetSize()));
    std::memcpy(pDst, m_pBlock, out);
    pOut->SetActualDataLength(static_cast<LONG>(out));
    m_rtBlockStop = start - 1;
    // m_cbBlock cannot be 0 here, as an empty block returned above. A block of 6144 bytes from 0
    // with the next sample at 320000 gives 319999 / 6144, about 52.08 units a byte.
    m_dTimePerByte = static_cast<double>(m_rtBlockStop - m_rtBlockStart) / m_cbBlock;
    pOut->SetTime(&m_rtBlockStart, &m_rtBlockStop);
    pOut->SetDiscontinuity(m_bBlockDiscontinuity);
    pOut->SetSyncPoint(m_bBlockSyncPoint);

    m_cbBlock = 0;
    Append(pSrc, length);
    m_rtBlockStart = start;
    m_rtBlockStop = stop;
    m_bBlockDiscontinuity = discontinuity;
    m_bBlockSyncPoint = syncPoint;
    return S_OK;
}

HRESULT CAudioSizerTrans::EndOfStream()
{
    {
        CAutoLock lockBlock(&m_csBlock);
        if (m_cbBlock > 0) {
            CAutoLock lock(&m_csReceive);
            // The last block is discarded if the input is stopped or flushing.
            if (m_pInput->CheckStreaming() == S_OK) {
                IMediaSample* pSample = nullptr;
                if (SUCCEEDED(m_pOutput->GetDeliveryBuffer(&pSample, nullptr, nullptr, 0)) && pSample) {
                    BYTE* pDst = nullptr;
                    pSample->GetPointer(&pDst);
                    ULONG n = std::min({m_cbBlock, m_cbCapacity, static_cast<ULONG>(pSample->GetSize())});
                    std::memcpy(pDst, m_pBlock, n);
                    pSample->SetActualDataLength(static_cast<LONG>(n));
                    // The last block's length follows the rate measured on the one before.
                    m_rtBlockStop = m_rtBlockStart + static_cast<REFERENCE_TIME>(m_cbBlock * m_dTimePerByte);
                    // At 319999 units per 6144 bytes, a last block of 3072 bytes lasts 159999
                    // units. If no block went before it, the initial rate of 1.0 counts one unit a
                    // byte.
                    pSample->SetTime(&m_rtBlockStart, &m_rtBlockStop);
                    pSample->SetDiscontinuity(m_bBlockDiscontinuity);
                    pSample->SetSyncPoint(m_bBlockSyncPoint);
                    m_pOutput->Deliver(pSample);
                    pSample->Release();
                }
            }
        }
    }
    // Called after the last block, which has to reach the downstream filter before the end of the
    // stream does.
    return CTransformFilter::EndOfStream();
}
