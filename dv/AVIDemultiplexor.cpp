/*
 * Opens a DV AVI file, works out which of two layouts it has, and serves its chunks to the pin
 * threads. Load reads the fixed-position headers, then the formats, the sound stream and the
 * index, and from these sets the buffer sizes and media types of the pins. It must have succeeded
 * once before ReadChunk returns data, because it opens the handle and creates the read lock that
 * the threads share. Pause and Stop open and empty the queue of meta records around a run, and
 * CountChunk gathers the read losses of that run under a lock of its own.
 */
#include "dv/AVIDemultiplexor.h"

#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "dv/AviTimes.h"
#include "dv/DvFormatBlock.h"
#include "dv/DvMetaSample.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/uio.h>

namespace {

// Format blocks and buffers of a DV file are small; a header that claims more is not one.
constexpr DWORD kMaxFormatSize = 65536;
constexpr LONG kMaxBufferSize = 1 << 20;

uint32_t Le32(const BYTE* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
bool Is(const BYTE* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }
// RIFF chunks are padded to an even length, so a size of 5 takes up 6 bytes. The sum is made in 64
// bits, so that 0xFFFFFFFF becomes 4294967296 and does not wrap to 0.
int64_t Even(uint32_t size) { return int64_t(size) + (size & 1); }

constexpr const char* kDvCompressions[] = {"dvsd", "CDVC", "DSVD", "DVSD", "DVCS", "dv25", "52vd"};

} // namespace

AVIDemultiplexor::AVIDemultiplexor() : CBaseFilter("AVIDemultiplexor", nullptr, &m_lock, CLSID_AVIDemultiplexor) {}

AVIDemultiplexor::~AVIDemultiplexor()
{
    // The pins go before the file handle and the read lock that their threads read through.
    delete m_pVideoPin;
    delete m_pAudioPin;
    delete m_pMetaPin;
    if (m_hFile)
        CloseHandle(m_hFile);
    DeleteQueuedRecords();
    if (m_readLockReady)
        DeleteCriticalSection(&m_readLock);
}

std::string AviLoadFailureText(int32_t reason)
{
    static constexpr ReasonWords kWords[] = {
        {AviCannotOpen, kReasonCannotOpen},
        {AviReadFailed, "A read of the file failed."},
        {AviEndsEarly, "The file ends before its headers do: it may have been cut off."},
        {AviNotRiffAvi, "The file is not an AVI file."},
        {AviNotDvLayout, "The file's first stream is not DV video as a DV AVI file holds it, or its stream headers "
                         "are damaged."},
        {AviNoIndex, "No video frame was found in the file: neither its index nor its movie data names one."},
        {AviNoReadLock, kReasonNoMemory},
    };
    return TextWithReason(Printf("Could not load AVI file (reason %d)", reason), reason, kWords);
}

// The common exit of a failed Load: it stores the reason, closes the file and picks the failure
// code. The error comes in by value, so closing the handle cannot change it. An error of 0 is
// replaced by a fixed code, since HRESULT_FROM_WIN32(0) would be S_OK and look like success.
HRESULT AVIDemultiplexor::Fail(int32_t reason, int32_t* pReason, DWORD error)
{
    if (pReason)
        *pReason = reason;
    if (m_hFile && reason != AviCannotOpen) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }
    switch (reason) {
    case AviCannotOpen:
        return error ? HRESULT_FROM_WIN32(error) : HRESULT_FROM_WIN32(ERROR_OPEN_FAILED);
    case AviReadFailed:
        return error ? HRESULT_FROM_WIN32(error) : HRESULT_FROM_WIN32(ERROR_READ_FAULT);
    case AviEndsEarly:
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    default:
        return E_FAIL;
    }
}

// Reads at a position given with the call. The offset is split into two halves: 0x100000010
// becomes Offset 0x10 and OffsetHigh 1. Fewer bytes than asked for give Short, with the number in
// got, so a caller can still use a chunk that was cut off.
AVIDemultiplexor::ReadResult AVIDemultiplexor::ReadAt(int64_t offset, void* buffer, DWORD count, DWORD* got)
{
    if (got)
        *got = 0;
    if (offset < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return ReadResult::Failed;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    // Cleared so that Load can tell a short read at the end of the file (error still 0) from a
    // read that failed.
    SetLastError(0);
    if (!ReadFile(m_hFile, buffer, count, &done, &at))
        return ReadResult::Failed;
    if (got)
        *got = done;
    return done == count ? ReadResult::Ok : ReadResult::Short;
}

HRESULT AVIDemultiplexor::Load(const char* path, int32_t* reason)
{
    CAutoLock lock(&m_lock);
    m_videoFormat.clear();
    m_audioFormat.clear();
    HRESULT hr = S_OK;
    if (!m_pVideoPin)
        m_pVideoPin = new AVIDemuxOutputPin(this, &hr, "Video", AVIDemuxOutputPin::VideoPin);
    if (m_hFile) {
        CloseHandle(m_hFile);
        m_hFile = nullptr;
    }

    m_hFile = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_hFile == INVALID_HANDLE_VALUE || !m_hFile) {
        m_hFile = nullptr;
        return Fail(AviCannotOpen, reason, GetLastError());
    }
    // The last error is fetched before Fail closes the handle, which could overwrite it.
    auto readFailure = [&](ReadResult r) {
        const DWORD error = GetLastError();
        return r == ReadResult::Short && error == 0 ? Fail(AviEndsEarly, reason) : Fail(AviReadFailed, reason, error);
    };

    ReadResult r = ReadAt(0, m_fileHeader, sizeof m_fileHeader);
    if (r != ReadResult::Ok)
        return readFailure(r);
    if (!Is(m_fileHeader, "RIFF") || !Is(m_fileHeader + 8, "AVI "))
        return Fail(AviNotRiffAvi, reason);

    ClearStreams();
    // The first stream header's data starts at byte 108, so its scale, rate and start lie at 128,
    // 132 and 136. The start counts frames: with rate 30000 and scale 1001, a start of 30 becomes
    // 10010000 units of 100 ns. If rate or scale is 0, nothing is divided and both members are
    // left as they stand.
    const uint32_t scale = Le32(m_fileHeader + 128), rate = Le32(m_fileHeader + 132);
    if (rate && scale) {
        m_frameRate = double(rate) / double(scale);
        m_rtVideoStart = RoundTime(double(Le32(m_fileHeader + 136)) * 10000000.0 / m_frameRate);
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_hFile, &size))
        return Fail(AviReadFailed, reason, GetLastError());
    m_fileSize = size.QuadPart;

    // The video format, right after the first stream header.
    BYTE h[12];
    // The stream format must follow at byte 164, directly after the header block; its data then
    // begins at 172. A file too short for this chunk header is reported as a wrong layout, not as
    // one that ends early.
    if ((r = ReadAt(164, h, 8)) != ReadResult::Ok)
        return r == ReadResult::Short ? Fail(AviNotDvLayout, reason) : readFailure(r);
    const uint32_t formatSize = Le32(h + 4);
    if (!Is(h, "strf") || formatSize > kMaxFormatSize)
        return Fail(AviNotDvLayout, reason);
    m_videoFormat.resize(formatSize);
    if (formatSize && (r = ReadAt(172, m_videoFormat.data(), formatSize)) != ReadResult::Ok)
        return readFailure(r);

    // Type 1 is one interleaved stream whose format must hold a whole DVINFO. Type 2 is a plain
    // video stream, recognised by the compression code at bytes 16 to 19 of its format, hence the
    // minimum of 20. The comparison is case-sensitive, which is why the list has both "dvsd" and
    // "DVSD".
    if (Is(m_fileHeader + 108, "iavs") && Is(m_fileHeader + 112, "dvsd") && formatSize >= sizeof(DVINFO)) {
        m_fileType = 1;
    } else if (Is(m_fileHeader + 108, "vids") && formatSize >= 20 &&
               std::any_of(std::begin(kDvCompressions), std::end(kDvCompressions),
                           [&](const char* c) { return Is(m_videoFormat.data() + 16, c); })) {
        m_fileType = 2;
    } else {
        return Fail(AviNotDvLayout, reason);
    }

    // Reset here because a type 1 file skips ReadAudioStreamHeader and would otherwise keep the
    // answer of an earlier Load.
    m_secondSound = false;
    if (m_fileType == 2) {
        int32_t audioReason = 0;
        DWORD error = 0;
        if (!ReadAudioStreamHeader(&audioReason, &error))
            return Fail(audioReason, reason, error);
    }
    // The pin is made once and kept for later loads. Raising the pin version tells existing pin
    // enumerators that the set of pins has changed.
    if (!m_pMetaPin) {
        m_pMetaPin = new AVIDemuxOutputPin(this, &hr, "Meta", AVIDemuxOutputPin::MetaPin);
        IncrementPinVersion();
    }
    m_pMetaPin->SetBufferSize(kDvMetaSampleSize);

    if (!ReadIndex())
        return Fail(AviNoIndex, reason);

    // Takes the larger of the header's suggestion and the largest chunk in the index, which is why
    // ReadIndex runs first. A suggestion of 0 with a largest chunk of 144000 gives 144000. A
    // suggestion of 0xFFFFFFFF is cut to 1048576 before the cast to LONG, which would otherwise
    // make it negative.
    auto bufferSize = [](DWORD suggested, int32_t largest) {
        return std::clamp<LONG>(std::max<LONG>(LONG(std::min<DWORD>(suggested, kMaxBufferSize)), largest), 1,
                                kMaxBufferSize);
    };
    m_pVideoPin->SetBufferSize(bufferSize(Le32(m_fileHeader + 144), m_streams[0].largest));
    if (m_pAudioPin)
        m_pAudioPin->SetBufferSize(bufferSize(m_audioSuggestedBuffer, m_streams[1].largest));
    {
        CAutoLock segment(&m_segmentLock);
        m_rtStop = m_rtDuration = m_streams[0].duration;
    }

    // Created by the first Load that gets this far and kept until the destructor; ReadChunk
    // returns 0 until the flag is set.
    if (!m_readLockReady) {
        if (!InitializeCriticalSectionAndSpinCount(&m_readLock, 0x80000000u))
            return Fail(AviNoReadLock, reason);
        m_readLockReady = true;
    }
    if (reason)
        *reason = AviLoaded;
    SetPinTypes();
    return S_OK;
}

// Looks for the second stream list behind the first one. With a first list of 116 bytes it is
// expected at 96 + 116 = 212. If no list is there, the file counts as one without sound and the
// load goes on; once a list is found, a damaged header fails the load.
bool AVIDemultiplexor::ReadAudioStreamHeader(int32_t* reason, DWORD* error)
{
    const int64_t listPosition = 96 + Even(Le32(m_fileHeader + 92));
    BYTE h[12];
    if (ReadAt(listPosition, h, 12) != ReadResult::Ok || !Is(h, "LIST") || !Is(h + 8, "strl"))
        return true;   // no second stream: no audio pin
    {
        // A sound stream after it (a camera's second pair) is not offered.
        const int64_t next = listPosition + 8 + Even(Le32(h + 4));
        BYTE n[24];
        // The 24 bytes reach up to the stream's type at byte 20, so a further stream of another
        // type does not count as sound.
        m_secondSound = ReadAt(next, n, sizeof n) == ReadResult::Ok && Is(n, "LIST") && Is(n + 8, "strl") &&
                        Is(n + 12, "strh") && Is(n + 20, "auds");
    }

    *reason = AviNotDvLayout;
    int64_t position = listPosition + 12;
    // Zeroed because a stream header may be shorter than 56 bytes: the fields it lacks then read
    // as 0. A longer one is cut to the array, while the position still moves on by its full padded
    // size.
    BYTE strh[56] = {};
    if (ReadAt(position, h, 8) != ReadResult::Ok || !Is(h, "strh"))
        return false;
    const uint32_t strhSize = Le32(h + 4);
    if (ReadAt(position + 8, strh, std::min<uint32_t>(strhSize, sizeof strh)) == ReadResult::Failed) {
        *reason = AviReadFailed;
        *error = GetLastError();
        return false;
    }
    position += 8 + Even(strhSize);
    if (ReadAt(position, h, 8) != ReadResult::Ok || !Is(h, "strf"))
        return false;
    const uint32_t formatSize = Le32(h + 4);
    if (formatSize > kMaxFormatSize)
        return false;
    m_audioFormat.assign(formatSize, 0);
    if (formatSize && ReadAt(position + 8, m_audioFormat.data(), formatSize) != ReadResult::Ok)
        return false;

    const uint32_t scale = Le32(strh + 20), rate = Le32(strh + 24);
    if (rate && scale) {
        m_audioRate = double(rate) / double(scale);
    } else {
        // A header without a rate: the format's own sampling rate.
        m_audioRate = AudioFormatHeader().nSamplesPerSec;
    }
    // Stops a rate of 0, which remains when neither the stream header nor the format names one;
    // the next step divides by it. At a rate of 48000, a start of 24000 becomes 5000000, half a
    // second.
    if (!(m_audioRate > 0))
        return false;
    m_rtAudioStart = RoundTime(double(Le32(strh + 28)) * 10000000.0 / m_audioRate);
    m_streams[1].rate = m_audioRate;
    m_audioSuggestedBuffer = Le32(strh + 36);

    if (!m_pAudioPin) {
        HRESULT hr = S_OK;
        m_pAudioPin = new AVIDemuxOutputPin(this, &hr, "Audio", AVIDemuxOutputPin::AudioPin);
        IncrementPinVersion();
    }
    *reason = AviLoaded;
    return true;
}

WAVEFORMATEX AVIDemultiplexor::AudioFormatHeader() const
{
    // The start of the audio format, at most 18 bytes; a shorter format leaves the rest 0.
    WAVEFORMATEX wfx{};
    if (!m_audioFormat.empty())
        std::memcpy(&wfx, m_audioFormat.data(), std::min<size_t>(m_audioFormat.size(), 18));
    return wfx;
}

// Uses the format's own value, else bits times channels over 8: 16 bits and 2 channels give 4. If
// that is 0 as well, 4 is assumed, so the result is not 0.
WORD AVIDemultiplexor::AudioBlockAlign() const
{
    const WAVEFORMATEX wfx = AudioFormatHeader();
    if (wfx.nBlockAlign)
        return wfx.nBlockAlign;
    const WORD computed = static_cast<WORD>(wfx.wBitsPerSample * wfx.nChannels / 8);
    return computed ? computed : 4;
}

// Builds the media types from the formats Load has stored, so it runs after the pins and formats
// are in place.
void AVIDemultiplexor::SetPinTypes()
{
    CMediaType video;
    video.SetSubtype(&MEDIASUBTYPE_dvsd);
    video.SetSampleSize(1);
    video.SetVariableSize();
    video.SetTemporalCompression(FALSE);
    if (m_fileType == 1) {
        video.SetType(&MEDIATYPE_Interleaved);
        video.SetFormatType(&FORMAT_DvInfo);
        // A copy is changed, so GetVideoFormat still returns the bytes as the file has them.
        std::vector<BYTE> info = m_videoFormat;
        ClearSilentAudioMode(info.data());
        video.SetFormat(info.data(), static_cast<ULONG>(info.size()));
    } else {
        video.SetType(&MEDIATYPE_Video);
        video.SetFormatType(&FORMAT_VideoInfo);
        const size_t header = offsetof(VIDEOINFOHEADER, bmiHeader);
        // The file's format takes the place of bmiHeader. It is padded with zeros to at least a
        // whole BITMAPINFOHEADER, so a format of 20 bytes still fills all 40; a longer one keeps
        // its extra bytes.
        std::vector<BYTE> block(header + std::max(m_videoFormat.size(), sizeof(BITMAPINFOHEADER)), 0);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block.data());
        // For 30000/1001 frames per second this is 333666; the rounding up to 333667 is done in
        // GetFrameDuration alone.
        vih->AvgTimePerFrame = TruncTime(10000000.0 / m_frameRate);
        std::memcpy(block.data() + header, m_videoFormat.data(), m_videoFormat.size());
        video.SetFormat(block.data(), static_cast<ULONG>(block.size()));
    }
    m_pVideoPin->SetPinMediaType(video);

    if (m_pAudioPin) {
        CMediaType audio;
        audio.SetType(&MEDIATYPE_Audio);
        audio.SetSubtype(&MEDIASUBTYPE_PCM);
        audio.SetFormatType(&FORMAT_WaveFormatEx);
        const WAVEFORMATEX wfx = AudioFormatHeader();
        audio.SetFormat(reinterpret_cast<const BYTE*>(&wfx), 18);
        audio.SetSampleSize(AudioBlockAlign());
        audio.SetTemporalCompression(FALSE);
        m_pAudioPin->SetPinMediaType(audio);
    }
    m_pMetaPin->SetPinMediaType(DvMetaMediaType());
}

// The main header's data starts at byte 32, and its total frame count is 16 bytes into it.
int64_t AVIDemultiplexor::GetHeaderFrameCount() const { return Le32(m_fileHeader + 48); }

LONGLONG AVIDemultiplexor::GetFrameDuration() const
{
    const LONGLONG d = TruncTime(10000000.0 / m_frameRate);
    return d == 333666 ? 333667 : d;
}

int AVIDemultiplexor::GetPinCount()
{
    return (m_pVideoPin ? 1 : 0) + (m_pAudioPin ? 1 : 0) + (m_pMetaPin ? 1 : 0);
}

// Numbers the pins without a gap, in step with GetPinCount: without sound, "Meta" moves from 2 to
// 1.
CBasePin* AVIDemultiplexor::GetPin(int n)
{
    switch (n) {
    case 0: return m_pVideoPin;
    case 1: return m_pAudioPin ? m_pAudioPin : m_pMetaPin;
    case 2: return m_pAudioPin ? m_pMetaPin : nullptr;
    default: return nullptr;
    }
}

// The offset points at the chunk's data and its size field lies 4 bytes before, so offsets below 4
// are refused, among them the -1 of an empty chunk. The lock is held over the size and data reads
// together.
DWORD AVIDemultiplexor::ReadChunk(int64_t offset, DWORD phase, BYTE* buffer, DWORD size, DWORD indexedSize)
{
    if (!m_readLockReady || !m_hFile || offset < 4 || !buffer)
        return 0;
    EnterCriticalSection(&m_readLock);
    DWORD done = 0;
    BYTE stored[4];
    const DWORD want = std::min(indexedSize, size);
    // The single read counts only if the chunk's own size, cut to the buffer, equals the size
    // asked for. If the index says 120000 but the chunk says 144000, the result is dropped and the
    // branch below reads again by the chunk's size.
    if (phase == 0 && want > 0 && ReadWhole(offset, stored, buffer, want) &&
        std::min<DWORD>(Le32(stored), size) == want) {
        done = want;
    } else if (ReadAt(offset - 4, stored, 4) == ReadResult::Ok) {
        // The limit counts from the start of the chunk, not from phase: with a stored size of
        // 4000, a size of 8000 and a phase of 1000, 3000 bytes are read.
        const DWORD m = std::min<DWORD>(Le32(stored), size);
        // A chunk cut off by the end of the file gives what is there.
        if (m > phase && ReadAt(offset + phase, buffer, m - phase, &done) == ReadResult::Failed)
            done = 0;
    }
    LeaveCriticalSection(&m_readLock);
    return done;
}

// One positioned read fills two places, the 4 size bytes and the data. A signal that interrupts it
// causes a retry. Any shorter result is false, so ReadChunk takes its slower way, which can still
// deliver a chunk cut off by the end of the file.
bool AVIDemultiplexor::ReadWhole(int64_t offset, BYTE* stored, BYTE* buffer, DWORD count)
{
    const int fd = KobuHandleFd(m_hFile);
    if (fd < 0)
        return false;
    iovec parts[2] = {{stored, 4}, {buffer, count}};
    ssize_t n;
    do
        n = ::preadv(fd, parts, 2, static_cast<off_t>(offset - 4));
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(count) + 4;
}

HRESULT AVIDemultiplexor::Pause()
{
    CAutoLock lock(&m_lock);
    // Done before the base class starts the pins, and skipped when a running graph is paused, so
    // the loss counts then carry on.
    if (m_State == State_Stopped) {
        // A stop flushed the queue; the threads about to start need it open again.
        DeleteQueuedRecords();
        m_metaQueue.Reset();
        CAutoLock losses(&m_lossLock);
        m_losses = AviReadLosses{};
    }
    return CBaseFilter::Pause();
}

HRESULT AVIDemultiplexor::Stop()
{
    // The flush comes before the base class stops the pins, so that a thread waiting at the queue
    // can end. Records still queued are deleted after the pins have stopped.
    m_metaQueue.Flush();
    HRESULT hr = CBaseFilter::Stop();
    DeleteQueuedRecords();
    return hr;
}

// The queue holds untyped pointers and does not know how to delete them, so each is cast back to
// DvMetaRecord here.
void AVIDemultiplexor::DeleteQueuedRecords()
{
    for (void* item : m_metaQueue.TakeItems())
        delete static_cast<DvMetaRecord*>(item);
}

AviReadLosses AVIDemultiplexor::GetReadLosses() const
{
    CAutoLock lock(&m_lossLock);
    return m_losses;
}

// Called with the outcome of a chunk read. A successful read adds the flag itself, 1 for video and
// 0 for sound, so sound chunks are counted when they are lost but not when they are read.
void AVIDemultiplexor::CountChunk(bool video, int64_t frame, bool read)
{
    CAutoLock lock(&m_lossLock);
    if (read) {
        m_losses.videoFramesRead += video;
    } else if (video) {
        // The frame is noted while the old count is still 0: after losing frames 7 and 9 the count
        // is 2 and the first lost frame stays 7.
        if (m_losses.videoChunksLost++ == 0)
            m_losses.firstVideoChunkLost = frame;
    } else {
        ++m_losses.audioChunksLost;
    }
}
