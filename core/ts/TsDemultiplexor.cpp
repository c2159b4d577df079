/*
 * Keeps the start and stop location of a transport stream clip as a GOP plus a frame index, and
 * reads the file for the reader thread and the GOP index. A positioning call usually asks the
 * derived class's LocateFrame for a TsGopLocation and copies it into the current GOP's fields with
 * ApplyLocation. SetLocation, LastGopLocation and InterpolateLocation fill such answers. File
 * reads go through ReadAt, which shares one handle under m_fileLock, and a run of the reader
 * finishes in EndStreams.
 */
#include "core/ts/TsDemultiplexor.h"

#include "core/base/FileHelpers.h"
#include "core/ts/TsDemuxOutputPin.h"
#include "win32/Kernel.h"

#include <algorithm>

TsDemultiplexor::TsDemultiplexor(LPCTSTR name, REFCLSID clsid) : CByteDemultiplexor(name, clsid) {}

TsDemultiplexor::~TsDemultiplexor()
{
    // The reader uses m_file through ReadAt, so it has to stop before the handle is closed.
    StopReader();
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

TsDemuxOutputPin* TsDemultiplexor::Pin(PinIndex i) const
{
    // The cast is unchecked: the derived filter must create its pins as TsDemuxOutputPin.
    return static_cast<TsDemuxOutputPin*>(CByteDemultiplexor::Pin(i));
}

int32_t TsDemultiplexor::ReadAt(int64_t position, BYTE* buffer, int32_t count, bool* failed)
{
    CAutoLock lock(&m_fileLock);
    // Callers count from the first packet, the file from its first byte; leadingOffset is the
    // difference.
    const int64_t at = position + m_layout.leadingOffset;
    // The seek comes last in the condition and is skipped when the file already stands at the
    // wanted byte, as in chunk after chunk reading. Its offset is passed as a low and a high
    // 32-bit half.
    if (m_file == INVALID_HANDLE_VALUE || at < 0 || count <= 0 ||
        (at != m_filePosition && SeekFile(m_file, FILE_BEGIN, LONG(uint32_t(at)), LONG(at >> 32)) != at)) {
        // No accepted offset equals -1, so the next read has to seek.
        m_filePosition = -1;
        LastReadShort = false;
        LastReadFailed = true;
        if (failed)
            *failed = true;
        return 0;
    }
    const int32_t got = int32_t(ReadFileBytes(m_file, buffer, DWORD(count)));
    const bool readFailed = LastReadFailed;
    // After a short read the file still stands right behind the bytes received; after a failed one
    // its place is unknown.
    m_filePosition = readFailed ? -1 : at + got;
    if (failed)
        *failed = readFailed;
    return got;
}

HRESULT TsDemultiplexor::EmptyReadResult(bool failed, int64_t chunkBase) const
{
    // Past the end of the file the stream simply ends; anything else is a read error.
    const DWORD error = GetLastError();
    if (failed)
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    // Nothing read before the known clip length means the file ended too early; at or past that
    // length it is the normal end.
    return chunkBase < m_duration ? HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) : S_OK;
}

void TsDemultiplexor::ReleasePendingSamples()
{
    for (PinIndex pin : {VideoPin, AudioPin, MetaPin})
        Pin(pin)->ReleasePendingSamples();
}

void TsDemultiplexor::EndStreams(bool videoDone, bool audioDone, HRESULT error)
{
    // A pin that has already ended must not get a second end of stream. The Meta pin has no such
    // flag and is ended here each time.
    if (!videoDone)
        Pin(VideoPin)->DeliverEndOfStream();
    if (!audioDone)
        Pin(AudioPin)->DeliverEndOfStream();
    Pin(MetaPin)->DeliverEndOfStream();
    if (FAILED(error))
        NotifyEvent(EC_ERRORABORT, LONG_PTR(error), 0);
}

// With takeFrameIndex false, m_frameIndex still belongs to the old GOP, and the caller must set it
// afterwards.
void TsDemultiplexor::ApplyLocation(const TsGopLocation& w, bool takeFrameIndex)
{
    m_startPosition = w.gopStart;
    m_gopFirstPts = w.gopFirstPts;
    // A GOP whose count comes out as nothing still shows its first frame.
    m_frameCount = std::max(1, w.frameCount);
    m_leadingCount = w.leadingCount;
    m_nextGopPosition = w.nextGop;
    if (takeFrameIndex)
        m_frameIndex = std::clamp(w.frameIndex, 0, m_frameCount - 1);
}

// Leaves framePts alone; a caller that knows it sets it afterwards, else it stays -1.
void TsDemultiplexor::SetLocation(TsGopLocation* w, int64_t gopStart, int64_t firstPts, int32_t frameIndex,
                                  int32_t frameCount, int32_t leadingCount, int64_t scanEnd, int64_t nextGop)
{
    w->gopStart = gopStart;
    w->gopFirstPts = firstPts;
    w->frameIndex = frameIndex;
    w->frameCount = frameCount;
    w->leadingCount = leadingCount;
    w->scanEnd = scanEnd;
    w->nextGop = nextGop;
}

void TsDemultiplexor::LastGopLocation(TsGopLocation* w) const
{
    // The next GOP is given as the clip length, which is what stops StepFrame and StepGop from
    // going further forward.
    const int32_t frames = std::max(1, m_lastGop.frameCount);
    SetLocation(w, m_lastGop.position, m_lastGop.pts, frames - 1, frames, m_lastGop.leadingCount, m_duration,
                m_duration);
    w->framePts = m_lastGop.lastPts;
}

void TsDemultiplexor::InterpolateLocation(TsGopLocation* w, int64_t p, int64_t g, int32_t frames, int64_t firstPts,
                                          int32_t leadingCount, int64_t scanEnd, int64_t nextGop)
{
    if (g >= m_lastGop.position)
        frames = m_lastGop.frameCount;
    // A GOP whose count comes out as nothing still shows one frame.
    frames = std::max(1, frames);
    const int64_t span = nextGop - g;
    // The frame is estimated from the share of the GOP's bytes before p. With 15 frames in 1000
    // bytes, p 300 bytes in gives 300 * 15 / 1000 = 4, and p at the next GOP gives 15, held to 14.
    // An empty span gives frame 0 instead of a division by zero.
    const int64_t x = span > 0 ? std::clamp<int64_t>((p - g) * frames / span, 0, frames - 1) : 0;
    SetLocation(w, g, firstPts, int32_t(x), frames, leadingCount, scanEnd, nextGop);
    w->framePts = GetGopFramePts(int32_t(x));
}

HRESULT TsDemultiplexor::SetStartPosition(int64_t position, int32_t frameIndex)
{
    Reposition([&] {
        TsGopLocation where;
        // When no GOP is found the old location stays, and the call still returns S_OK.
        if (!LocateFrame(std::clamp<int64_t>(position, 0, m_duration), &where))
            return;
        ApplyLocation(where, false);
        // Must follow ApplyLocation, which sets the count of the new GOP: index 20 in a GOP of 15
        // frames becomes 14.
        m_frameIndex = std::clamp(frameIndex, 0, m_frameCount - 1);
    });
    return S_OK;
}

HRESULT TsDemultiplexor::SeekToPositions(int64_t start, int64_t stop, double rate)
{
    Reposition([&] {
        TsGopLocation where;
        if (LocateFrame(std::clamp<int64_t>(start, 0, m_duration), &where))
            ApplyLocation(where, true);
        // The stop position and rate are taken over even when the start could not be located.
        CAutoLock lock(&m_seekLock);
        m_stopPosition = stop;
        m_rate = rate;
    });
    return S_OK;
}

HRESULT TsDemultiplexor::StepFrame(bool forward)
{
    Reposition([&] {
        TsGopLocation where;
        if (forward) {
            if (m_frameIndex < m_frameCount - 1)
                ++m_frameIndex;
            else if (m_nextGopPosition < m_duration && LocateFrame(m_nextGopPosition, &where))
                ApplyLocation(where, true);
        } else {
            // One packet before this GOP lies the end of the previous one, which interpolates to
            // its last frame: with 188-byte packets and 15 frames in 188000 bytes, 187812 * 15 /
            // 188000 gives 14.
            if (m_frameIndex > 0)
                --m_frameIndex;
            else if (m_startPosition > m_firstGopPosition &&
                     LocateFrame(m_startPosition - m_layout.packetSize, &where))
                ApplyLocation(where, true);
        }
    });
    return S_OK;
}

HRESULT TsDemultiplexor::StepGop(bool forward)
{
    Reposition([&] {
        TsGopLocation where;
        if (forward) {
            if (m_nextGopPosition < m_duration && LocateFrame(m_nextGopPosition, &where))
                ApplyLocation(where, true);
        } else if (m_frameIndex > 0) {
            // From inside a GOP, a step back goes to its own first frame; only from there does the
            // next step reach the previous GOP.
            m_frameIndex = 0;
        } else if (m_startPosition > m_firstGopPosition && LocateFrame(m_startPosition - m_layout.packetSize, &where)) {
            ApplyLocation(where, false);
            m_frameIndex = 0;
        }
    });
    return S_OK;
}

HRESULT TsDemultiplexor::SetStopPosition(int64_t position, int32_t frameIndex)
{
    if (!Pin(VideoPin))
        return E_UNEXPECTED;
    // A negative position leaves the present stop as it is.
    if (position < 0)
        return S_OK;
    TsGopLocation where;
    if (!LocateFrame(std::min(position, m_duration), &where))
        return S_OK;
    const int32_t count = std::max(1, where.frameCount);
    const int32_t f = std::clamp(frameIndex, 0, count - 1);
    // The stop is the end of the chosen frame, not its start: 3003 ticks later at the default
    // frame length.
    m_stopPts = GetGopFramePts(f) + FrameTicks(1);
    m_stopGopPosition = where.gopStart;
    m_stopFrameIndex = f;
    CAutoLock lock(&m_seekLock);
    // ReadChunks compares its chunk position with this value, so reading goes on to where the scan
    // of the GOP stopped, not just to the requested byte.
    m_stopPosition = where.scanEnd;
    return S_OK;
}

HRESULT TsDemultiplexor::SeekToLastFrame()
{
    // Sets the same fields as ApplyLocation, straight from m_lastGop, so no GOP has to be located.
    m_startPosition = m_lastGop.position;
    m_gopFirstPts = m_lastGop.pts;
    m_leadingCount = m_lastGop.leadingCount;
    m_frameCount = std::max(1, m_lastGop.frameCount);
    m_frameIndex = m_frameCount - 1;
    m_nextGopPosition = m_duration;
    return S_OK;
}

HRESULT TsDemultiplexor::GetCurrentPosition(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    FILTER_STATE state;
    {
        CAutoLock lock(&m_filterLock);
        state = m_State;
    }
    // While running, the position is the chunk being parsed; otherwise it is worked out from the
    // start frame.
    if (state == State_Running) {
        *position = m_chunkBase.load();
        return S_OK;
    }
    // The reverse of InterpolateLocation: a GOP from 1000 to 2000 with 4 frames gives 1250 for
    // frame 1. The two ends are exact instead: the first frame of the first GOP reports 0, the
    // last frame of the last GOP the clip length.
    if (m_startPosition > m_firstGopPosition || m_frameIndex > 0) {
        if (m_startPosition < m_lastGop.position || m_frameIndex < m_lastGop.frameCount - 1)
            *position = m_startPosition + (m_nextGopPosition - m_startPosition) * m_frameIndex / std::max(1, m_frameCount);
        else
            *position = m_duration;
    } else {
        *position = 0;
    }
    return S_OK;
}

int64_t TsDemultiplexor::GetElapsedTime()
{
    // A 90 kHz tick is 1000 / 9 units of 100 ns. Multiplying first keeps the precision: 3003 ticks
    // give 333666.
    return (FrameTicks(m_frameIndex) + m_gopFirstPts - m_clipFirstPts) * 1000 / 9;
}
