/*
 * Takes DV frames in on one pin and sends out the frames themselves on a video pin and their
 * sound, decoded to 16-bit stereo PCM, on up to two audio pins. The output pins are not fixed:
 * accepting an input type builds or adjusts them from the DVINFO in its format block. While
 * streaming, the input pin hands each media sample to the filter, which makes one output sample
 * per connected pin and delivers them once all are made. Frames and end of stream are serialised
 * by m_receiveLock, while m_lock guards the pin list and is not held during delivery, so a flush
 * can get through.
 */
#include "dshow/filters/DvSplitter.h"

#include "dshow/filters/DvDif.h"
#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// Both the number of buffers asked for on a video connection and the number of samples the lender
// is committed with.
constexpr LONG kVideoBuffers = 4;
// The input buffers the video is lent from: what the video pin may hold, and two for the source
// to go on with.
constexpr LONG kLendingInputBuffers = kVideoBuffers + 2;
constexpr LONG kAudioBuffers = 16;
// Room for 1944 stereo samples of 4 bytes, 7776 bytes, matching the 2 * 1944 values ProcessFrame
// decodes into.
constexpr LONG kAudioBufferSize = 1944 * 4;

// The rate sits in bits 27 to 29 of the pack: 0x10000000 gives 2 and so 32000. A pack of all ones
// gives 7 and falls to the default of 48000.
int RateFromAauxSource(DWORD src)
{
    switch ((src >> 27) & 7) {
    case 1: return 44100;
    case 2: return 32000;
    default: return 48000;
    }
}

// Passes mediaTime as true for video only; audio samples go out without media times.
void CopySampleProperties(IMediaSample* pFrom, IMediaSample* pTo, bool mediaTime)
{
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pFrom->GetTime(&start, &stop);
    // Any success code but S_OK means the sample has a start time and no stop time. When GetTime
    // fails the output sample is left without a time.
    if (hr == S_OK)
        pTo->SetTime(&start, &stop);
    else if (SUCCEEDED(hr))
        pTo->SetTime(&start, nullptr);
    if (mediaTime) {
        LONGLONG mediaStart = 0, mediaStop = 0;
        if (pFrom->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
            pTo->SetMediaTime(&mediaStart, &mediaStop);
    }
    // DV codes each frame by itself, so decoding can start at any of them.
    pTo->SetSyncPoint(TRUE);
    pTo->SetDiscontinuity(pFrom->IsDiscontinuity() == S_OK);
    pTo->SetPreroll(pFrom->IsPreroll() == S_OK);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CDVSplitterFilter

CDVSplitterFilter::CDVSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("DV Splitter", pUnk, &m_lock, CLSID_DVSplitter, phr)
{
    m_pInput = new (std::nothrow) CDVSplitterInputPin(this, phr);
    if (!m_pInput && phr)
        *phr = E_OUTOFMEMORY;
}

CDVSplitterFilter::~CDVSplitterFilter()
{
    // Pins dropped from the list are deleted only here, because ProcessFrame works on a copy of
    // the list and may still hold their pointers after they were taken out.
    for (CDVSplitterOutputPin* p : m_outputs)
        delete p;
    for (CDVSplitterOutputPin* p : m_removed)
        delete p;
    delete m_pInput;
}

CUnknown* CDVSplitterFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CDVSplitterFilter>(phr, pUnk, phr);
}

HRESULT CDVSplitterFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IDVSplitter)
        return GetInterface(static_cast<IDVSplitter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int CDVSplitterFilter::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CDVSplitterFilter::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    // Pin 0 is the input, so output i of the list is pin i + 1; a number past the end gives null.
    if (n == 0)
        return m_pInput;
    if (n > 0 && n <= static_cast<int>(m_outputs.size()))
        return m_outputs[static_cast<size_t>(n - 1)];
    return nullptr;
}

HRESULT CDVSplitterFilter::DiscardAlternateVideoFrames(int nDiscard)
{
    CAutoLock lock(&m_lock);
    // Any nonzero value counts as 1. ProcessFrame then leaves odd-numbered frames out of the video
    // stream, while the audio of those frames is still sent.
    m_discard = nDiscard ? 1 : 0;
    return S_OK;
}

CMediaType CDVSplitterFilter::VideoType(bool pal)
{
    CMediaType mt;
    KobuFillDvVideoType(&mt, pal);
    return mt;
}

CMediaType CDVSplitterFilter::AudioType(int rate)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    // One stereo sample of 16 bits is 4 bytes, so a rate of 48000 gives 192000 bytes a second.
    mt.SetSampleSize(4);
    mt.SetTemporalCompression(FALSE);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = 2;
    wfx->nSamplesPerSec = static_cast<DWORD>(rate);
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = 4;
    wfx->nAvgBytesPerSec = static_cast<DWORD>(rate) * 4;
    wfx->cbSize = 0;
    return mt;
}

// Runs each time the input takes a media type. Pins already there are kept and given a new offered
// type instead of being replaced, so that existing connections survive.
void CDVSplitterFilter::CreateOutputs(const DVINFO& info)
{
    CAutoLock lock(&m_lock);
    // Bit 0x20 of the pack's third byte marks PAL. The video pack is asked first and the audio
    // pack next; 0xFFFFFFFF means no pack, and with neither present PAL is assumed.
    if (info.dwDVVAuxSrc != 0xFFFFFFFF)
        m_pal = ((info.dwDVVAuxSrc >> 16) & 0x20) != 0;
    else if (info.dwDVAAuxSrc != 0xFFFFFFFF)
        m_pal = ((info.dwDVAAuxSrc >> 16) & 0x20) != 0;
    else
        m_pal = true;

    // A second pair needs a 12-bit first pack, the four-channel value 2 and a second pack with
    // audio in it. The mask 0x1F leaves out the PAL bit: 0x01220000 has 1 in the 12-bit field, and
    // its 0x22 becomes 2.
    int pairs = 0;
    if (dvdif::AudioMode(info.dwDVAAuxSrc) != 0x0F) {
        pairs = 1;
        const bool twelveBit = ((info.dwDVAAuxSrc >> 24) & 7) == 1;
        const bool fourChannel = ((info.dwDVAAuxSrc >> 16) & 0x1F) == 2;
        if (twelveBit && fourChannel && dvdif::AudioMode(info.dwDVAAuxSrc1) != 0x0F)
            pairs = 2;
    }
    const int rate = RateFromAauxSource(info.dwDVAAuxSrc);

    HRESULT hr = S_OK;
    // The code below takes index 0 for the video pin and searches for audio pins from index 1, so
    // the video pin has to go into an empty list first.
    if (m_outputs.empty()) {
        auto* pVideo = new (std::nothrow) CDVSplitterOutputPin(this, &hr, "DVVidOut0", -1);
        if (!pVideo)
            return;
        m_outputs.push_back(pVideo);
    }
    m_outputs[0]->SetOfferedType(VideoType(m_pal));
    // Audio pins beyond the pairs go unless connected.
    for (size_t i = m_outputs.size(); i-- > 1;) {
        // Going from the end down to index 1 lets a pin be erased without moving those still to be
        // looked at, and leaves index 0 alone.
        if (m_outputs[i]->AudioPair() >= pairs && !m_outputs[i]->IsConnected()) {
            m_removed.push_back(m_outputs[i]);
            m_outputs.erase(m_outputs.begin() + static_cast<long>(i));
        }
    }
    for (int pair = 0; pair < pairs; ++pair) {
        // Pins are matched by pair number, not by position, since erasing pins shifts the
        // positions.
        auto it = std::find_if(m_outputs.begin() + 1, m_outputs.end(),
                               [pair](CDVSplitterOutputPin* p) { return p->AudioPair() == pair; });
        if (it == m_outputs.end()) {
            auto* pAudio = new (std::nothrow) CDVSplitterOutputPin(this, &hr, pair == 0 ? "AudOut00" : "AudOut01", pair);
            if (!pAudio)
                return;
            m_outputs.push_back(pAudio);
            // push_back may have moved the list's storage, which makes the old iterator invalid.
            it = m_outputs.end() - 1;
        }
        (*it)->SetOfferedType(AudioType(rate));
    }
    // Tells pin enumerators already handed out that their view of the pins is out of date.
    IncrementPinVersion();
}

void CDVSplitterFilter::RemoveUnconnectedOutputs()
{
    CAutoLock lock(&m_lock);
    // Unlike the sweep in CreateOutputs this one reaches index 0 as well. With nothing connected
    // the list ends up empty, and the next input type builds it again.
    for (size_t i = m_outputs.size(); i-- > 0;) {
        if (!m_outputs[i]->IsConnected()) {
            m_removed.push_back(m_outputs[i]);
            m_outputs.erase(m_outputs.begin() + static_cast<long>(i));
        }
    }
    IncrementPinVersion();
}

bool CDVSplitterFilter::IsSeekingPin(const CDVSplitterOutputPin* pPin) const
{
    // Only one branch passes seeking upstream, so that a seek reaches the source once.
    for (CDVSplitterOutputPin* p : m_outputs)
        if (p->IsConnected())
            return p == pPin;
    // With no output connected yet, the first pin in the list stands in as the seeking one.
    return !m_outputs.empty() && m_outputs[0] == pPin;
}

// A failure on one pin does not keep the others from getting their samples; the last failure is
// what the caller sees.
HRESULT CDVSplitterFilter::ProcessFrame(IMediaSample* pSample)
{
    CAutoLock lock(&m_receiveLock);
    BYTE* pData = nullptr;
    HRESULT hr = pSample->GetPointer(&pData);
    if (FAILED(hr))
        return hr;
    const LONG length = pSample->GetActualDataLength();
    // Data that does not look like a DV frame is not refused: video passes it on as it is, and
    // audio pins get silence for its duration.
    const bool isFrame = dvdif::LooksLikeFrame(pData, length);
    // Counts every buffer since the last new segment, whether a DV frame or not. Besides the
    // discarding of odd frames it sets the length of silence: at 48000 Hz and 29.97 frames a
    // second a frame lasts 1601.6 samples, so the whole count has to vary from frame to frame.
    const LONGLONG frame = m_frames++;

    std::vector<CDVSplitterOutputPin*> outputs;
    {
        // The lock is held just for the copy. The calls below can wait for buffers, and BeginFlush
        // needs m_lock to end such a wait.
        CAutoLock filterLock(&m_lock);
        outputs = m_outputs;
    }
    // The stream itself overrides what the DVINFO said. The flag stays set until a video sample
    // carries the new type, so a discarded frame or a failed buffer does not lose the change.
    if (isFrame && dvdif::IsPal(pData) != m_pal && !outputs.empty()) {
        m_pal = dvdif::IsPal(pData);
        outputs[0]->SetOfferedType(VideoType(m_pal));
        outputs[0]->SetMediaType(&outputs[0]->OfferedType());
        outputs[0]->m_bTypeChanged = true;
    }

    // Every sample is made before any goes out: once delivered, a lent frame's memory is
    // downstream's to change. They go out in pin order, the video first, as the muxers expect.
    const bool lend = m_pInput->Lends();
    // One slot per output, null where there is nothing to deliver. A filled slot owns a reference,
    // given up after delivery.
    m_ready.assign(outputs.size(), nullptr);
    HRESULT result = S_OK;
    for (size_t i = 0; i < outputs.size(); ++i) {
        CDVSplitterOutputPin* pPin = outputs[i];
        if (!pPin->IsConnected())
            continue;
        if (pPin->AudioPair() < 0) {
            // Frames 1, 3, 5 and so on are left out, so the first frame of a segment is shown.
            if (m_discard && (frame & 1))
                continue;
            IMediaSample* pOut = nullptr;
            if (lend && pPin->m_pLender) {
                hr = pPin->m_pLender->Lend(pSample, pData, length, &pOut);
            } else {
                hr = pPin->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
                if (SUCCEEDED(hr)) {
                    BYTE* pDst = nullptr;
                    pOut->GetPointer(&pDst);
                    // Cuts data longer than the buffer; DecideBufferSize asks for room for the
                    // input's largest.
                    const LONG copy = std::min(length, pOut->GetSize());
                    std::memcpy(pDst, pData, static_cast<size_t>(copy));
                    pOut->SetActualDataLength(copy);
                }
            }
            if (FAILED(hr)) {
                result = hr;
                continue;
            }
            CopySampleProperties(pSample, pOut, true);
            if (pPin->m_bTypeChanged) {
                pOut->SetMediaType(&pPin->CurrentMediaType());
                pPin->m_bTypeChanged = false;
            }
            m_ready[i] = pOut;
            continue;
        }

        const int pair = pPin->AudioPair();
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pPin->CurrentMediaType().Format());
        // The pin's current rate also sets the length of silence when the frame has no audio to
        // read.
        int rate = wfx ? static_cast<int>(wfx->nSamplesPerSec) : 48000;
        dvdif::AudioInfo info;
        int samples = 0;
        m_audio.resize(2 * 1944);
        if (isFrame && dvdif::ReadAudioInfo(pData, length, pair, &info)) {
            // A rate change in the stream becomes a type change on the next sample: a 48000 pin
            // that meets a 32000 frame sends that frame's audio with the 32000 type attached.
            if (info.rate != rate) {
                rate = info.rate;
                pPin->SetOfferedType(AudioType(rate));
                pPin->SetMediaType(&pPin->OfferedType());
                pPin->m_bTypeChanged = true;
            }
            samples = dvdif::DecodeAudio(pData, length, pair, info, m_audio.data());
        } else {
            // A frame without audio keeps the stream going with silence.
            samples = dvdif::SamplesForFrame(rate, isFrame ? dvdif::IsPal(pData) : m_pal, frame);
            // samples counts per channel, so the stereo buffer takes twice as many values.
            std::fill(m_audio.begin(), m_audio.begin() + 2 * samples, int16_t(0));
        }
        IMediaSample* pOut = nullptr;
        hr = pPin->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            result = hr;
            continue;
        }
        BYTE* pDst = nullptr;
        pOut->GetPointer(&pDst);
        // 1602 samples make 6408 bytes, within the 7776 asked for; a smaller buffer cuts the end
        // off.
        const LONG bytes = std::min(static_cast<LONG>(samples * 4), pOut->GetSize());
        std::memcpy(pDst, m_audio.data(), static_cast<size_t>(bytes));
        pOut->SetActualDataLength(bytes);
        CopySampleProperties(pSample, pOut, false);
        if (pPin->m_bTypeChanged) {
            pOut->SetMediaType(&pPin->CurrentMediaType());
            pPin->m_bTypeChanged = false;
        }
        m_ready[i] = pOut;
    }
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (!m_ready[i])
            continue;
        hr = outputs[i]->Deliver(m_ready[i]);
        // The reference is released whether or not the delivery succeeded.
        m_ready[i]->Release();
        m_ready[i] = nullptr;
        if (FAILED(hr))
            result = hr;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// CDVSplitterInputPin

CDVSplitterInputPin::CDVSplitterInputPin(CDVSplitterFilter* pFilter, HRESULT* phr)
    : CBaseInputPin("DV Splitter input", pFilter, &pFilter->m_lock, phr, "Input"), m_pSplitter(pFilter)
{
}

HRESULT CDVSplitterInputPin::CheckMediaType(const CMediaType* pmt)
{
    if (*pmt->Type() != MEDIATYPE_Interleaved || *pmt->Subtype() != MEDIASUBTYPE_dvsd)
        return VFW_E_TYPE_NOT_ACCEPTED;
    // SetMediaType copies a whole DVINFO out of the format block, so a shorter or missing block
    // has to be refused here.
    if (*pmt->FormatType() != FORMAT_DvInfo || pmt->FormatLength() < sizeof(DVINFO) || !pmt->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CDVSplitterInputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    DVINFO info;
    std::memcpy(&info, pmt->Format(), sizeof(info));
    // The outputs exist as soon as the type is set, but offer and accept no type until the input
    // counts as connected.
    m_pSplitter->CreateOutputs(info);
    return S_OK;
}

HRESULT CDVSplitterInputPin::BreakConnect()
{
    // Outputs still connected stay in the list, and CreateOutputs takes them up again by pair
    // number on the next connection.
    m_pSplitter->RemoveUnconnectedOutputs();
    return CBaseInputPin::BreakConnect();
}

HRESULT CDVSplitterInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr))
        return hr;
    // The allocator's actual count decides, whatever was asked for: 4 for the video pin plus 2 for
    // the source makes 6, so with 5 buffers the frames are copied.
    ALLOCATOR_PROPERTIES props{};
    // A read-only input is shared with another branch (a tee), and a short one could run dry while
    // the video pin holds its frames.
    m_bLends = !bReadOnly && SUCCEEDED(pAllocator->GetProperties(&props)) && props.cBuffers >= kLendingInputBuffers;
    return S_OK;
}

HRESULT CDVSplitterInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    // Asks for the very count that NotifyAllocator needs for lending.
    pProps->cBuffers = kLendingInputBuffers;
    // The larger of the two DV frame sizes, so that a 525-line frame fits as well.
    pProps->cbBuffer = dvdif::kFrameSize625;
    pProps->cbAlign = 1;
    pProps->cbPrefix = 0;
    return S_OK;
}

HRESULT CDVSplitterInputPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE, as during a flush, goes back to the source as it is and the frame is not processed.
    if (hr != S_OK)
        return hr;
    // The base Receive fills m_SampleProps, so this test has to come after it. Samples that are
    // not media data are accepted and dropped.
    if (m_SampleProps.dwStreamId != AM_STREAM_MEDIA)
        return S_OK;
    return m_pSplitter->ProcessFrame(pSample);
}

HRESULT CDVSplitterInputPin::EndOfStream()
{
    // Waits for a frame still being processed, so the end of the stream cannot overtake it.
    CAutoLock lock(&m_pSplitter->m_receiveLock);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    m_pSplitter->ForEachConnectedOutput([&](CDVSplitterOutputPin* pPin) { pPin->DeliverEndOfStream(); });
    return S_OK;
}

HRESULT CDVSplitterInputPin::BeginFlush()
{
    // m_receiveLock must not be taken here: a Receive may hold it while waiting for an output
    // buffer, and this flush is what frees that buffer.
    CAutoLock lock(&m_pSplitter->m_lock);
    // The input refuses new samples first, so that none follows the flush downstream.
    CBaseInputPin::BeginFlush();
    m_pSplitter->ForEachConnectedOutput([&](CDVSplitterOutputPin* pPin) { pPin->DeliverBeginFlush(); });
    return S_OK;
}

HRESULT CDVSplitterInputPin::EndFlush()
{
    CAutoLock lock(&m_pSplitter->m_lock);
    // The reverse order of BeginFlush: downstream leaves the flush before the input accepts
    // samples again.
    m_pSplitter->ForEachConnectedOutput([&](CDVSplitterOutputPin* pPin) { pPin->DeliverEndFlush(); });
    return CBaseInputPin::EndFlush();
}

HRESULT CDVSplitterInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    m_pSplitter->ForEachConnectedOutput([&](CDVSplitterOutputPin* pPin) { pPin->DeliverNewSegment(tStart, tStop, dRate); });
    // Starts the odd and even count and the pattern of silence lengths afresh for the segment.
    m_pSplitter->m_frames = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CDVSplitterOutputPin

CDVSplitterOutputPin::CDVSplitterOutputPin(CDVSplitterFilter* pFilter, HRESULT* phr, LPCSTR pName, int audioPair)
    : CQueuedOutputPin("DV Splitter output", pFilter, &pFilter->m_lock, phr, pName),
      m_pSplitter(pFilter),
      m_audioPair(audioPair)
{
}

HRESULT CDVSplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (KobuPosPassThru::Answers(riid)) {
        // The other outputs deny having the seeking interfaces, which leaves the graph a single
        // way up to the source.
        if (!m_pSplitter->IsSeekingPin(this)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return m_position.QueryInterface(GetOwner(), m_pSplitter->m_pInput, riid, ppv);
    }
    return CQueuedOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDVSplitterOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_pSplitter->m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (*pmt->Type() != *m_offered.Type() || *pmt->Subtype() != *m_offered.Subtype())
        return VFW_E_TYPE_NOT_ACCEPTED;
    // A longer format block is accepted. For audio this length also guarantees that the
    // WAVEFORMATEX fields read below are there.
    if (*pmt->FormatType() != *m_offered.FormatType() || pmt->FormatLength() < m_offered.FormatLength())
        return VFW_E_TYPE_NOT_ACCEPTED;
    // For video the type, subtype and format type are enough; the format's content is compared for
    // audio only.
    if (m_audioPair >= 0) {
        const auto* a = reinterpret_cast<const WAVEFORMATEX*>(pmt->Format());
        const auto* b = reinterpret_cast<const WAVEFORMATEX*>(m_offered.Format());
        if (a->nChannels != b->nChannels || a->nSamplesPerSec != b->nSamplesPerSec ||
            a->wBitsPerSample != b->wBitsPerSample || a->wFormatTag != b->wFormatTag)
            return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
}

HRESULT CDVSplitterOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    // Each pin offers a single type, the one the input's format or the latest frame led to.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    if (!m_pSplitter->m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    *pMediaType = m_offered;
    return S_OK;
}

HRESULT CDVSplitterOutputPin::Active()
{
    HRESULT hr = CQueuedOutputPin::Active();
    if (FAILED(hr) || m_audioPair >= 0 || !IsConnected())
        return hr;
    // Only a connected video pin gets a lender. It is committed even if the input does not lend,
    // as ProcessFrame asks Lends() for each frame.
    return KobuCommitLender(m_pLender, kVideoBuffers);
}

HRESULT CDVSplitterOutputPin::Inactive()
{
    // A Receive waiting for a lent sample to come back is let go.
    if (m_pLender)
        m_pLender->Decommit();
    return CQueuedOutputPin::Inactive();
}

HRESULT CDVSplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    LONG size = kAudioBufferSize;
    LONG count = kAudioBuffers;
    if (m_audioPair < 0) {
        size = dvdif::kFrameSize625;
        count = kVideoBuffers;
        IMemAllocator* pInputAllocator = m_pSplitter->m_pInput->PeekAllocator();
        ALLOCATOR_PROPERTIES input{};
        // Buffers grow with the input's, so that a copied frame is not cut. Without an input
        // allocator the 625-line frame size stands.
        if (pInputAllocator && SUCCEEDED(pInputAllocator->GetProperties(&input)) && input.cbBuffer > size)
            size = input.cbBuffer;
    }
    return KobuRequestBuffers(pAlloc, *pProps, count, size);
}
