/*
 * Handles construction, raw file access and positioning for the program-stream reader. LocateGop
 * turns a byte position into a PsGopInfo, ApplyLocation copies that into the delivery state, and
 * m_frameIndex picks the frame inside the GOP. Apart from GoToLastFrame, the moves of the start
 * make their change in a callback handed to the base's Reposition, because that state may change
 * only while no worker runs. Steps past either end, and positions where no GOP is found, leave the
 * place as it was and still return S_OK.
 */
#include "mpegps/PSDemultiplexor.h"

#include "mpegps/PSDemuxOutputPin.h"
#include "win32/Kernel.h"

#include <algorithm>

namespace {

// {212690FB-83E5-4526-8FD7-74478B7939CD}
KOBU_DEFINE_GUID(kDtvDvdVideoDecoder, 0x212690FB, 0x83E5, 0x4526, 0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD);

} // namespace

PSDemultiplexor::PSDemultiplexor() : CByteDemultiplexor("PS Reader", CLSID_PSDemultiplexor) {}

PSDemultiplexor::~PSDemultiplexor()
{
    // The worker reads through m_file and uses this object's members, so it has to end before the
    // handle is closed and the members go.
    StopReader();
    CloseFile();
}

PSDemuxOutputPin* PSDemultiplexor::Pin(PinIndex i) const
{
    return static_cast<PSDemuxOutputPin*>(CByteDemultiplexor::Pin(i));
}

void PSDemultiplexor::OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin)
{
    CByteDemultiplexor::OnVideoPinConnected(pin, receivePin);
    // The DTV-DVD decoder shows samples with negative times unless they are marked preroll.
    PIN_INFO info{};
    // QueryPinInfo hands out pFilter with a reference, which the Release below gives back. Without
    // a receiving pin, or when a query fails, m_prerollMarking keeps its value.
    if (receivePin && SUCCEEDED(receivePin->QueryPinInfo(&info)) && info.pFilter) {
        CLSID clsid;
        if (SUCCEEDED(info.pFilter->GetClassID(&clsid)))
            m_prerollMarking = clsid == kDtvDvdVideoDecoder;
        info.pFilter->Release();
    }
}

void PSDemultiplexor::CloseFile()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
}

int32_t PSDemultiplexor::ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed)
{
    if (failed)
        *failed = false;
    if (!m_file || position < 0 || count <= 0)
        return 0;
    // The position travels with the call, so no seek comes first. It is split into 32-bit halves:
    // 4,294,969,344 (4 GB + 2048) gives OffsetHigh 1 and Offset 2048.
    OVERLAPPED at{};
    at.Offset = DWORD(uint64_t(position));
    at.OffsetHigh = DWORD(uint64_t(position) >> 32);
    DWORD got = 0;
    if (!ReadFile(m_file, buffer, DWORD(count), &got, &at)) {
        if (failed)
            *failed = true;
        return 0;
    }
    return int32_t(got);
}

void PSDemultiplexor::GetStreamInfo(int32_t* width, int32_t* height, int32_t* aspectX, int32_t* aspectY,
                                    int32_t* rateNumerator, int32_t* rateDenominator, int32_t* progressive) const
{
    if (width)
        *width = m_video.width;
    if (height)
        *height = m_video.height;
    if (aspectX)
        *aspectX = m_video.aspectX;
    if (aspectY)
        *aspectY = m_video.aspectY;
    if (rateNumerator)
        *rateNumerator = m_video.rateNumerator;
    if (rateDenominator)
        *rateDenominator = m_video.rateDenominator;
    if (progressive)
        *progressive = m_video.progressive;
}

// ---- Positioning

void PSDemultiplexor::ApplyLocation(const PsGopInfo& gop)
{
    m_startPosition = gop.startPosition;
    m_gopIPts = gop.iPts;
    // At least 1, so that m_frameCount - 1 is a valid upper bound for std::clamp even for a GOP
    // counted as empty.
    m_frameCount = std::max(1, gop.frameCount);
    m_nextGopPosition = gop.nextPosition;
}

HRESULT PSDemultiplexor::SetStartPosition(int64_t position, int32_t frameIndex)
{
    Reposition([&] {
        PsGopInfo gop;
        if (!Pin(VideoPin) || !LocateGop(std::clamp<int64_t>(position, 0, m_fileSize), &gop))
            return;
        ApplyLocation(gop);
        m_frameIndex = std::clamp(frameIndex, 0, m_frameCount - 1);
    });
    return S_OK;
}

HRESULT PSDemultiplexor::SeekToPositions(int64_t start, int64_t stop, double)
{
    return Reposition(start, stop);
}

HRESULT PSDemultiplexor::Reposition(int64_t start, int64_t stop)
{
    Reposition([&] {
        PsGopInfo gop;
        // The caller gives no frame index here, so the frame is the one LocateGop says the
        // position falls on. The stop is stored even when no GOP is found.
        if (Pin(VideoPin) && LocateGop(std::clamp<int64_t>(start, 0, m_fileSize), &gop)) {
            ApplyLocation(gop);
            m_frameIndex = std::clamp(gop.frameIndex, 0, m_frameCount - 1);
        }
        CAutoLock lock(&m_seekLock);
        m_stopPosition = stop;
    });
    return S_OK;
}

HRESULT PSDemultiplexor::SetStopPosition(int64_t position, int32_t frameIndex)
{
    if (!Pin(VideoPin))
        return E_UNEXPECTED;
    if (position < 0)
        return S_OK;
    PsGopInfo gop;
    if (!LocateGop(std::min(position, m_fileSize), &gop))
        return S_OK;
    m_stopFrame = std::clamp(frameIndex, 0, std::max(1, gop.frameCount) - 1);
    m_audioStopPosition = gop.startPosition;
    m_stopTime = GetGopPictureTime(m_stopFrame) + m_video.frameTicks;
    CAutoLock lock(&m_seekLock);
    m_stopPosition = gop.nextPosition;
    return S_OK;
}

HRESULT PSDemultiplexor::StepFrame(bool forward)
{
    Reposition([&] {
        PsGopInfo gop;
        if (forward) {
            if (m_frameIndex < m_frameCount - 1) {
                ++m_frameIndex;
            } else if (m_nextGopPosition < m_fileSize && LocateGop(m_nextGopPosition, &gop)) {
                ApplyLocation(gop);
                m_frameIndex = 0;
            }
        } else if (m_frameIndex > 0) {
            --m_frameIndex;
        } else if (m_startPosition > m_firstVideoPosition && LocateGop(m_startPosition - kPsPackSize, &gop)) {
            ApplyLocation(gop);
            m_frameIndex = std::clamp(gop.frameIndex, 0, m_frameCount - 1);
        }
    });
    return S_OK;
}

HRESULT PSDemultiplexor::StepGop(bool forward)
{
    Reposition([&] {
        PsGopInfo gop;
        if (forward) {
            if (m_nextGopPosition < m_fileSize && LocateGop(m_nextGopPosition, &gop)) {
                ApplyLocation(gop);
                m_frameIndex = 0;
            }
        } else if (m_frameIndex > 0) {
            // Inside a GOP the first step back only returns to its first frame; the next one goes
            // to the GOP before.
            m_frameIndex = 0;
        } else if (m_startPosition > m_firstVideoPosition && LocateGop(m_startPosition - kPsPackSize, &gop)) {
            ApplyLocation(gop);
            m_frameIndex = 0;
        }
    });
    return S_OK;
}

HRESULT PSDemultiplexor::GoToLastFrame()
{
    m_startPosition = m_lastGopIPosition;
    m_gopIPts = m_lastGopIPts;
    m_frameCount = std::max(1, m_lastGopFrameCount);
    m_frameIndex = m_frameCount - 1;
    // With the end of the file as the next GOP, a further step forward finds nothing to go to.
    m_nextGopPosition = m_fileSize;
    return S_OK;
}

HRESULT PSDemultiplexor::GetCurrentPosition(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    FILTER_STATE state;
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    // Only when paused does the chosen frame give the position; otherwise it is the worker's block
    // position.
    if (state != State_Paused) {
        *position = m_blockPosition;
        return S_OK;
    }
    // The first and last frames report exactly 0 and the file size, so a position display reaches
    // both ends. Between them the GOP's bytes are shared evenly among its frames: start 1,000,000,
    // next 1,600,000 and frame 3 of 15 give 1,120,000. Multiplying before dividing keeps the
    // integer result from collapsing to the start.
    if (m_startPosition <= m_firstVideoPosition && m_frameIndex == 0)
        *position = 0;
    else if (m_startPosition >= m_lastGopIPosition && m_frameIndex >= std::max(1, m_lastGopFrameCount) - 1)
        *position = m_fileSize;
    else
        *position = m_startPosition + (m_nextGopPosition - m_startPosition) * m_frameIndex / std::max(1, m_frameCount);
    return S_OK;
}
