/*
 * Delivers the frames of a DV track in an MP4 or MOV file as timed media samples. Open parses the
 * container and sets the frame count, frame duration and stream length, then reads the first
 * frames to fill the format block that GetMediaType hands out. FillBuffer turns the current
 * position into a sample number, reads that sample through ReadAt and stamps it, so Open must have
 * succeeded first. A failed read or an undersized buffer sets m_bFailed, which stops delivery
 * until Open runs again.
 */
#include "mp4/MP4DV25Source.h"

#include "core/camera/DvStreamInfo.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Size of one DIF sequence: 150 blocks of 80 bytes.
constexpr int32_t kSequenceBytes = 12000;
constexpr LONG kMinBufferSize = 144000;
// The largest DV frame (DVCPRO HD, 48 DIF sequences); a larger sample is no DV.
constexpr int32_t kMaxFrameSize = 48 * kSequenceBytes;
constexpr int32_t kProbeFrames = 30;

} // namespace

CMP4DV25Pin::CMP4DV25Pin(HRESULT* phr, CSource* pFilter) : CDVPushPin("CMP4DV25Pin", phr, pFilter)
{
    // All ones is DV's pattern for no information, so a type asked for before a frame has filled
    // the block carries no made-up values.
    std::memset(&m_formatBlock, 0xFF, sizeof m_formatBlock);
}

bool CMP4DV25Pin::ReadAt(int64_t offset, BYTE* buffer, DWORD size, DWORD* error)
{
    return CDVPushPin::ReadAt(m_hFile, m_pExternalLock, offset, buffer, size, error);
}

HRESULT CMP4DV25Pin::Open(HANDLE file, CRITICAL_SECTION* externalLock)
{
    CAutoLock lock(&m_seekingLock);
    if (!file || file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    m_hFile = file;
    HRESULT hr = m_reader.Open(file, nullptr);
    if (FAILED(hr))
        return hr;
    m_pExternalLock = externalLock;
    std::memset(&m_formatBlock, 0xFF, sizeof m_formatBlock);

    Mp4Track* video = m_reader.VideoTrack();
    if (video && !m_reader.IsDv25())
        return VFW_E_TYPE_NOT_ACCEPTED;
    const Mp4SampleIndex* index = video ? video->Index().get() : nullptr;
    m_frameSize = index ? index->largestSampleSize : 0;
    if (m_frameSize > kMaxFrameSize)
        return VFW_E_TYPE_NOT_ACCEPTED;
    LARGE_INTEGER length{};
    GetFileSizeEx(file, &length);
    // A cut file ends at its last whole frame.
    m_frames = index ? index->SamplesInFile(length.QuadPart) : 0;
    // Counts DIF sequences to tell 25 from 29.97 frames per second: 144000 bytes are 12 sequences
    // and give 400000, while 120000 bytes are 10 and give 333667. Multiples such as 24 or 48
    // sequences also count as 25.
    m_rtFrameDuration = (m_frameSize / kSequenceBytes) % 12 == 0 ? 400000 : 333667;
    m_rtStart = 0;
    m_rtDuration = m_rtStop = m_frames * m_rtFrameDuration;
    m_bFailed = false;
    // Also the way out for a file without a video track, so index is not null below.
    if (m_frames == 0)
        return S_FALSE;

    std::vector<BYTE> frame;
    try {
        frame.resize(size_t(m_frameSize));
    } catch (const std::bad_alloc&) {
        return S_OK;
    }
    for (int32_t n = 0; n < std::min(m_frames, kProbeFrames); ++n) {
        const int64_t offset = index->GetSampleOffset(n);
        const int32_t size = index->SampleSize(n);
        if (offset <= 0 || size <= 4)
            continue;
        DWORD error = 0;
        if (!ReadAt(offset, frame.data(), DWORD(size), &error)) {
            m_bFailed = true;
            return HRESULT_FROM_WIN32(error ? error : ERROR_READ_FAULT);
        }
        // The first frame that yields a format block ends the probe. Count and duration are
        // already set by then, so they hold even when no probed frame yields one.
        if (BuildDvStreamInfo(frame.data(), size / kSequenceBytes, &m_formatBlock))
            return S_OK;
    }
    return S_FALSE;
}

HRESULT CMP4DV25Pin::GetMediaType(CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Interleaved);
    pMediaType->SetSubtype(&MEDIASUBTYPE_dvsd);
    pMediaType->SetFormatType(&FORMAT_DvInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(1);
    if (!pMediaType->SetFormat(reinterpret_cast<BYTE*>(&m_formatBlock), sizeof m_formatBlock))
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CMP4DV25Pin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    // A 120000-byte frame still gets 144000-byte buffers; a 288000-byte one raises the size to its
    // own. FillBuffer fails on a buffer smaller than its sample.
    CAutoLock lock(m_pFilter->pStateLock());
    // Two-channel DV frames are larger than a 625/50 DV25 frame.
    return SetBuffers(pAlloc, pRequest, std::max<LONG>(kMinBufferSize, m_frameSize), 10);
}

HRESULT CMP4DV25Pin::SetRate(double dRate)
{
    // Written as a negation so that NaN is refused along with 1.0 and below.
    if (!(dRate > 1.0))
        return E_INVALIDARG;
    return CDVPushPin::SetRate(dRate);
}

HRESULT CMP4DV25Pin::FillBuffer(IMediaSample* pSample)
{
    // Held through the read, so position and stream time advance together with the frame they
    // belong to. ReadAt is given the external lock while this one is held, so code owning the
    // external lock must not wait for this one.
    CAutoLock lock(&m_seekingLock);
    const LONGLONG d = m_rtFrameDuration;
    Mp4Track* video = m_reader.VideoTrack();
    int32_t n = 0, size = 0;
    int64_t offset = 0;
    for (;;) {
        if (m_bFailed)
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        if (m_rtPosition >= m_rtStop || !video)
            return S_FALSE;
        CheckPointer(pSample, E_POINTER);
        // Rounds down: position 1000000 at 400000 per frame is frame 2.
        const LONGLONG frame = m_rtPosition / d;
        if (frame >= m_frames)
            return S_FALSE;
        n = static_cast<int32_t>(frame);
        offset = video->Index()->GetSampleOffset(n);
        size = video->Index()->SampleSize(n);
        if (offset > 0 && size > 4)
            break;
        // A sample that is not there gives no frame; the next one's time shows the gap.
        m_rtStreamTime += d;
        m_rtPosition += d;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    if (!data || pSample->GetSize() < size) {
        m_bFailed = true;
        return VFW_E_BUFFER_OVERFLOW;
    }
    DWORD error = 0;
    if (!ReadAt(offset, data, DWORD(size), &error)) {
        // Nothing of a frame that was not read whole goes on.
        m_bFailed = true;
        return HRESULT_FROM_WIN32(error ? error : ERROR_READ_FAULT);
    }
    // Stream time is divided by the rate: at rate 2.0, stream time 800000 with a 400000 frame
    // gives start 400000 and stop 600000.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(double(m_rtStreamTime) / m_dRateSeeking);
    REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(d / m_dRateSeeking);
    pSample->SetTime(&start, &stop);
    LONGLONG mediaStart = n, mediaStop = n + 1;
    pSample->SetMediaTime(&mediaStart, &mediaStop);
    pSample->SetActualDataLength(size);
    // DV frames are coded independently, so decoding can start at each one.
    pSample->SetSyncPoint(TRUE);
    if (m_bDiscontinuityPending) {
        pSample->SetDiscontinuity(TRUE);
        m_bDiscontinuityPending = false;
    }
    m_rtStreamTime += d;
    m_rtPosition += d;
    return S_OK;
}

