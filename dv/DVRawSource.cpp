/*
 * Reads raw DV from disk and pushes one whole frame per sample. Load must succeed first: it checks
 * the leading blocks, settles frame size and duration, and collects the DVINFO that GetMediaType
 * publishes. FillBuffer then turns the current position into a frame number, seeks when the file
 * pointer is elsewhere, and stamps the sample. Loading and delivery share the seeking lock, while
 * type and buffer negotiation take the filter's state lock. A failed read closes the file and ends
 * the stream.
 */
#include "dv/DVRawSource.h"

#include "core/camera/DvPackTable.h"
#include "dv/DvFormatBlock.h"

#include "dshow/filters/DvDif.h"

#include "win32/Kernel.h"

#include <cstring>
#include <vector>

namespace {

// Twelve DIF sequences of 12000 bytes, the larger of the two frame sizes, so the agreed buffer
// holds a frame of either system.
constexpr LONG kBufferSize = 144000;
constexpr int kMaxAnalyses = 30;

} // namespace

// ---------------------------------------------------------------------------------------------
// CDVRawPin

CDVRawPin::CDVRawPin(HRESULT* phr, CSource* pFilter) : CDVPushPin("CDVRawPin", phr, pFilter)
{
    // DVINFO's six pack fields fill these 24 bytes; the two reserved fields after them keep the
    // zeros from the member's initialiser.
    std::memset(&m_dvInfo, 0xFF, 24);
}

CDVRawPin::~CDVRawPin() { CloseFile(); }

void CDVRawPin::CloseFile()
{
    if (m_hFile)
        CloseHandle(m_hFile);
    m_hFile = nullptr;
}

// The buffer must reach into sequence 6, at byte 72000. The sequence number sits in the high half
// of the second id byte, so sequence 6 must show 0x67.
bool CDVRawPin::CheckDifIds(const BYTE* p)
{
    // Header, two subcode blocks and the first VAUX block of DIF sequences 0 and 6.
    for (int sequence : {0, 6}) {
        const BYTE* s = p + sequence * kDifSequenceSize;
        const BYTE id1 = static_cast<BYTE>(sequence << 4 | 0x07);
        if ((s[0] & 0xF0) != 0x10 || s[1] != id1 || s[2] != 0x00 || (s[80] & 0xF0) != 0x30 || s[81] != id1 ||
            s[82] != 0x00 || (s[160] & 0xF0) != 0x30 || s[161] != id1 || s[162] != 0x01 || (s[240] & 0xF0) != 0x50)
            return false;
    }
    return true;
}

bool CDVRawPin::Load(const char* path)
{
    CAutoLock lock(&m_seekingLock);
    CloseFile();
    m_hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFile reports failure as INVALID_HANDLE_VALUE, but CloseFile and FillBuffer test for
    // null, so the member is brought back to null.
    if (m_hFile == INVALID_HANDLE_VALUE || !m_hFile) {
        m_hFile = nullptr;
        return false;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size) || size.QuadPart < 120000) {
        CloseFile();
        return false;
    }
    // A file too short for a 625/50 frame is 525/60.
    int sequences = 12;
    if (size.QuadPart < 144000) {
        m_bPal = false;
        m_bFormatKnown = true;
        sequences = 10;
    }
    const DWORD chunk = static_cast<DWORD>(sequences * kDifSequenceSize);
    std::vector<BYTE> bytes(chunk);
    DWORD got = 0;
    if (!ReadFile(m_hFile, bytes.data(), chunk, &got, nullptr) || got != chunk || !CheckDifIds(bytes.data())) {
        CloseFile();
        return false;
    }
    if (!m_bFormatKnown) {
        // At 120000 stands either sequence 10 of a 625/50 frame or the next 525/60 frame.
        const BYTE* p = bytes.data() + 120000;
        // The sequence number is left out of this test because both 0 and 10 are valid here.
        if ((p[0] & 0xF0) != 0x10 || p[2] != 0x00 || (p[80] & 0xF0) != 0x30 || p[82] != 0x00 ||
            (p[160] & 0xF0) != 0x30 || p[162] != 0x01 || (p[240] & 0xF0) != 0x50) {
            CloseFile();
            return false;
        }
        // A 525/60 frame has sequences 0 to 9, so a high half of 0xA can come only from a
        // twelve-sequence frame. Either the header or the first subcode block may show it.
        m_bPal = (p[1] & 0xF0) == 0xA0 || (p[81] & 0xF0) == 0xA0;
        m_bFormatKnown = true;
    }
    m_lFrameSize = m_bPal ? 144000 : 120000;
    m_rtFrameDuration = m_bPal ? 400000 : 333667;
    const int perFrame = m_bPal ? 12 : 10;
    m_rtStart = 0;
    // Integer division drops an incomplete last frame: 300000 bytes of 625/50 are 25 sequences,
    // hence 2 frames and an end time of 800000.
    m_rtDuration = m_rtStop = (size.QuadPart / static_cast<LONGLONG>(kDifSequenceSize) / perFrame) * m_rtFrameDuration;

    // The DV info from the packs of the first frames, frame by frame: each pack from the first frame
    // that carries it (an NTSC frame's second half is its own, never the next frame's first).
    std::memset(&m_dvInfo, 0xFF, sizeof m_dvInfo);
    m_dvInfo.dwDVReserved[0] = m_dvInfo.dwDVReserved[1] = 0;
    const DWORD frameSize = static_cast<DWORD>(m_lFrameSize);
    for (int analysis = 0; analysis < kMaxAnalyses && !dvdif::DvInfoComplete(m_dvInfo); ++analysis) {
        LARGE_INTEGER at{};
        at.QuadPart = LONGLONG(analysis) * frameSize;
        // The first frame is already in memory. A failed seek or short read later merely ends the
        // search, and Load goes on with the packs found so far.
        if (analysis > 0 && (!SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN) ||
                             !ReadFile(m_hFile, bytes.data(), frameSize, &got, nullptr) || got != frameSize))
            break;
        DVINFO info;
        ReadDvFormatBlock(bytes.data(), frameSize, true, &info);
        dvdif::FillDvInfo(info, &m_dvInfo);
    }
    LARGE_INTEGER zero{};
    // The analysis moved the file pointer. It must match the read position of 0 set below, or
    // FillBuffer would skip a seek it needs.
    if (!SetFilePointerEx(m_hFile, zero, nullptr, FILE_BEGIN)) {
        CloseFile();
        return false;
    }
    m_bEnded = false;
    m_rtReadPosition = 0;
    return true;
}

LONGLONG CDVRawPin::GetEndTime()
{
    CAutoLock lock(&m_seekingLock);
    return m_rtDuration;
}

HRESULT CDVRawPin::GetMediaType(CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    *pMediaType = InterleavedDvType(m_dvInfo);
    return S_OK;
}

HRESULT CDVRawPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    CAutoLock lock(m_pFilter->pStateLock());
    if (pRequest->cBuffers == 0)
        pRequest->cBuffers = 4;
    pRequest->cbBuffer = kBufferSize;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the actual size decides.
    return actual.cbBuffer < kBufferSize ? E_FAIL : S_OK;
}

HRESULT CDVRawPin::FillBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_seekingLock);
    if (m_rtPosition >= m_rtStop || m_bEnded || !m_hFile)
        return S_FALSE;
    const LONGLONG d = m_rtFrameDuration;
    // Rounds down to a frame start: at 400000 per frame, position 1000000 becomes 800000, which is
    // frame 2 at byte 288000.
    const LONGLONG t = (m_rtPosition / d) * d;
    if (t != m_rtReadPosition || m_bRestartPending) {
        LARGE_INTEGER at;
        at.QuadPart = (t / d) * m_lFrameSize;
        SetFilePointerEx(m_hFile, at, nullptr, FILE_BEGIN);
        m_rtReadPosition = t;
    }
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    DWORD got = 0;
    // A read that meets the end of the file succeeds with too few bytes and sets no error.
    // Clearing the old value lets that case return S_FALSE, while a real failure returns its own
    // code.
    SetLastError(0);
    if (pSample->GetSize() < m_lFrameSize || !ReadFile(m_hFile, data, static_cast<DWORD>(m_lFrameSize), &got, nullptr) ||
        got != static_cast<DWORD>(m_lFrameSize)) {
        // Fetched before CloseFile, since CloseHandle may overwrite it.
        const DWORD error = GetLastError();
        m_bEnded = true;
        CloseFile();
        return error ? HRESULT_FROM_WIN32(error) : S_FALSE;
    }
    // Sample times shrink with the rate: at 2.0 a 400000-unit frame lasts 200000. The media time
    // below counts frames and ignores the rate.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_rtStreamTime / m_dRateSeeking);
    REFERENCE_TIME stop = start + static_cast<int32_t>(d / m_dRateSeeking);
    pSample->SetTime(&start, &stop);
    LONGLONG frame = t / d, frameEnd = frame + 1;
    pSample->SetMediaTime(&frame, &frameEnd);
    pSample->SetActualDataLength(m_lFrameSize);
    pSample->SetSyncPoint(TRUE);
    if (m_bDiscontinuityPending) {
        pSample->SetDiscontinuity(TRUE);
        m_bDiscontinuityPending = m_bRestartPending = false;
    }
    // The three positions move together, so plain playback reads on without seeking. While a
    // restart is still pending they stay put, and the next call seeks again.
    if (!m_bRestartPending) {
        m_rtStreamTime += d;
        m_rtPosition += d;
        m_rtReadPosition += d;
    }
    return S_OK;
}

