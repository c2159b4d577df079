/*
 * Delivers the frames of an indexed DV file as samples whose times are computed from a fixed frame
 * duration. SetVideoFile has to succeed first, as it settles the frame size, the duration and the
 * format block that the media type, the buffer size and FillBuffer rely on. FillBuffer advances
 * two counters together: the position in the file, which selects the frame, and the stream time,
 * which stamps the sample. A failed read or a buffer that is too small sets m_bFailed, and later
 * calls go on failing until SetVideoFile reads a first frame again.
 */
#include "dv/DVAVISource.h"

#include "core/camera/DvPackTable.h"
#include "dv/DvFormatBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr LONG kMinBufferSize = 144000;
// The largest DV frame (DVCPRO HD, 48 DIF sequences); a larger "frame" is no DV.
constexpr uint32_t kMaxFrameSize = 48 * 12000;

} // namespace

// ---------------------------------------------------------------------------------------------
// CDVAVIPin

CDVAVIPin::CDVAVIPin(HRESULT* phr, CSource* pFilter) : CDVPushPin("CDVAVIPin", phr, pFilter)
{
    // These 24 bytes are the six audio and video pack words of the DVINFO; all ones means no pack,
    // until SetVideoFile reads real ones.
    std::memset(&m_formatBlock, 0xFF, 24);
}

CDVAVIPin::~CDVAVIPin()
{
    if (m_bOwnsVideoFile)
        delete m_pVideoFile;
}

bool CDVAVIPin::ReadAt(int64_t offset, BYTE* buffer, DWORD size, DWORD* error)
{
    return CDVPushPin::ReadAt(m_hFile, m_pSharedLock, offset, buffer, size, error);
}

bool CDVAVIPin::SetVideoFile(CVideoFile* pVideoFile, CRITICAL_SECTION* pSharedLock)
{
    CAutoLock lock(&m_seekingLock);
    if (pVideoFile) {
        // Passing the owned file in again must not delete it; it only goes back to the caller's
        // ownership.
        if (m_bOwnsVideoFile && pVideoFile != m_pVideoFile)
            delete m_pVideoFile;
        m_pVideoFile = pVideoFile;
        m_bOwnsVideoFile = false;
    } else {
        if (!m_pVideoFile)
            return false;
        m_bOwnsVideoFile = true;
    }
    if (!m_pVideoFile->GetFileHandle() || !m_pVideoFile->BuildFrameIndex())
        return false;
    // At least one whole DIF sequence, and a bound on the allocation of the frame below.
    const uint32_t frameSize = m_pVideoFile->GetFrameSize();
    if (frameSize < kDifSequenceSize || frameSize > kMaxFrameSize)
        return false;
    m_hFile = m_pVideoFile->GetFileHandle();
    m_pSharedLock = pSharedLock;
    m_frameSize = frameSize;
    // 144000 bytes are 12 sequences, so 25 frames a second and 400000 units of 100 ns; 120000
    // bytes are 10, so 333667. Two-channel frames follow suit: 288000 bytes are 24 sequences,
    // 240000 are 20.
    m_rtFrameDuration = (frameSize / kDifSequenceSize) % 12 == 0 ? 400000 : 333667;
    m_rtDuration = m_rtStop = m_rtFrameDuration * m_pVideoFile->GetFrameCount();
    m_rtStart = 0;

    // FillBuffer can skip a missing frame later on, but frame 0 has to exist because the format
    // block is read from it.
    const int64_t first = m_pVideoFile->GetFrameOffset(0);
    if (first < 0)
        return false;
    std::vector<BYTE> frame(frameSize);
    DWORD error = 0;
    if (!ReadAt(first, frame.data(), frameSize, &error)) {
        m_bFailed = true;
        return false;
    }
    m_bFailed = false;
    ReadDvFormatBlock(frame.data(), frameSize, false, &m_formatBlock);
    return true;
}

HRESULT CDVAVIPin::GetMediaType(CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(&m_seekingLock);
    *pMediaType = InterleavedDvType(m_formatBlock);
    return S_OK;
}

LONG CDVAVIPin::BufferSize() const
{
    // Two-channel DV (240000 or 288000 bytes) needs more than a one-channel frame.
    return std::max<LONG>(kMinBufferSize, static_cast<LONG>(m_frameSize));
}

HRESULT CDVAVIPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    return SetBuffers(pAlloc, pRequest, BufferSize(), 2);
}

HRESULT CDVAVIPin::FillBuffer(IMediaSample* pSample)
{
    CAutoLock lock(&m_seekingLock);
    const LONGLONG d = m_rtFrameDuration;
    int64_t frame = 0, offset = -1;
    for (;;) {
        // Tested before the end of the range, so that a failure is not reported as a normal end of
        // stream.
        if (m_bFailed)
            return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
        if (m_rtPosition >= m_rtStop || !m_pVideoFile)
            return S_FALSE;
        CheckPointer(pSample, E_POINTER);
        // Rounds down: after a seek to 600000 with a duration of 400000, frame 1 is delivered.
        frame = m_rtPosition / d;
        if (frame >= m_pVideoFile->GetFrameCount())
            return S_FALSE;
        offset = m_pVideoFile->GetFrameOffset(frame);
        if (offset >= 0)
            break;
        // A missing frame gives no sample; the next one's time shows the gap.
        m_rtStreamTime += d;
        m_rtPosition += d;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    if (!data || pSample->GetSize() < static_cast<LONG>(m_frameSize)) {
        m_bFailed = true;
        return VFW_E_BUFFER_OVERFLOW;
    }
    DWORD error = 0;
    if (!ReadAt(offset, data, m_frameSize, &error)) {
        // A frame the index lists but the file no longer holds whole (cut, or unreadable) is a
        // failure, not the end of the stream: what follows would be reported as complete.
        m_bFailed = true;
        return HRESULT_FROM_WIN32(error ? error : ERROR_READ_FAULT);
    }
    // At rate 2, a frame of 400000 units at stream time 800000 is stamped 400000 to 600000.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_rtStreamTime / m_dRateSeeking);
    REFERENCE_TIME stop = start + static_cast<REFERENCE_TIME>(d / m_dRateSeeking);
    pSample->SetTime(&start, &stop);
    // Media time counts frames, so a skipped frame shows as a jump in these numbers too.
    LONGLONG mediaStart = frame, mediaStop = frame + 1;
    pSample->SetMediaTime(&mediaStart, &mediaStop);
    pSample->SetActualDataLength(static_cast<LONG>(m_frameSize));
    pSample->SetSyncPoint(TRUE);
    // The mark stays pending across skipped frames and goes on the first sample that is filled.
    if (m_bDiscontinuityPending) {
        pSample->SetDiscontinuity(TRUE);
        m_bDiscontinuityPending = m_bRepositioned = false;
    }
    m_rtStreamTime += d;
    m_rtPosition += d;
    return S_OK;
}

