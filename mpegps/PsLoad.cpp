// Loading a program stream: the probes that find the pictures' time stamps, the camera records and
// the streams, the first and last GOP, and the pins' media types.

#include "mpegps/PSDemultiplexor.h"

#include "core/base/FileHelpers.h"
#include "core/base/ValueHelpers.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "dshow/base/Guids.h"
#include "mpegps/PSDemuxOutputPin.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Turns the allocator's exception into false, so that Load can report a reason code instead of
// letting bad_alloc escape to its caller.
bool AllocateBlock(std::vector<BYTE>& buffer)
{
    try {
        buffer.assign(size_t(kPsBlockSize), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A text of at most 32 bytes ended by a 0 byte (or, with spaceEnds, by a space); false when no end
// lies within the bytes.
bool ShortText(const BYTE* p, int32_t available, bool spaceEnds, std::string* text)
{
    // With nothing available, n is 0 or less, the loop does not run and the answer is false, with
    // the text left as it was.
    const int32_t n = std::min(available, 32);
    for (int32_t i = 0; i < n; ++i) {
        if (p[i] == 0 || (spaceEnds && p[i] == ' ')) {
            text->assign(reinterpret_cast<const char*>(p), size_t(i));
            return true;
        }
    }
    // A text that ends at a space may also fill its whole field: 32 bytes without an end are taken
    // as they are. A field cut short, say 20 bytes with no end, still fails.
    if (spaceEnds && n == 32) {
        text->assign(reinterpret_cast<const char*>(p), 32);
        return true;
    }
    return false;
}

// The display aspect of the pictures, from their size and pixel aspect.
void DisplayAspect(const PsVideoParams& v, DWORD* x, DWORD* y)
{
    // Multiplied in 64 bits, then reduced to the smallest whole ratio: 720 x 576 with pixels of
    // 16:15 gives 11520 and 8640, whose common divisor 2880 leaves 4:3.
    int64_t ax = int64_t(v.width) * v.aspectX, ay = int64_t(v.height) * v.aspectY;
    // A size or pixel aspect of 0 ends here, so the divisor below is never 0.
    if (ax <= 0 || ay <= 0) {
        *x = 4;
        *y = 3;
        return;
    }
    // The casts below keep only 32 bits of each product, so the pair has to be scaled before them.
    ScaleDown64(ax, ay);
    const uint32_t g = Gcd(uint32_t(ax), uint32_t(ay));
    *x = DWORD(uint32_t(ax) / g);
    *y = DWORD(uint32_t(ay) / g);
}

} // namespace

// The codes are those Load stores through its reason pointer; a failure code added there needs an
// entry here to get words of its own.
std::string PsLoadFailureText(int32_t reason)
{
    static constexpr ReasonWords kWords[] = {
        {PsLoadCannotOpen, kReasonCannotOpen},
        {PsLoadTooSmall, "The file is shorter than 98,304 bytes, too short to hold a program stream: it may have been "
                         "cut off."},
        {PsLoadCannotSeek, "The file could not be read from its start."},
        {PsLoadNoLoadBuffer, kReasonNoMemory},
        {PsLoadNoWorkerBuffer, kReasonNoMemory},
        {PsLoadNoVideo, "No MPEG-2 video was found in the file: no sequence header that starts its pictures, with "
                        "their time stamp."},
        {PsLoadNoAudio, "No sound the player can play was found in the file (AC-3, LPCM or MPEG-1 audio), or no "
                        "video and sound at all: the file may be damaged."},
        {PsLoadNoMetaBuffer, kReasonNoMemory},
        {PsLoadNoLastGop, kReasonNoLastGop},
        {PsLoadAudioKind, "The file's sound is of a kind the player cannot play (only MPEG-1 audio, AC-3 and LPCM)."},
    };
    return TextWithReason(Printf("Could not load PS file (reason %d)", reason), reason, kWords);
}

// Returns S_OK on failure too: the outcome is told only by the reason code, so callers must look
// at that. The steps build on one another: the file and both blocks first, then the probes, the
// first and last GOP, the starting state of playback and, last, the media types made from what the
// probes stored.
HRESULT PSDemultiplexor::Load(const char* path, int32_t* reason)
{
    // Callers may pass null; the local stands in, so the writes further down need no test.
    int32_t dummy;
    if (!reason)
        reason = &dummy;
    m_video.header.clear();
    // The pins are made on the first load only. Later loads keep the same objects and just give
    // them new types in MakeMediaTypes.
    if (!Pin(VideoPin)) {
        CAutoLock lock(&m_filterLock);
        HRESULT hr = S_OK;
        SetPins(new PSDemuxOutputPin(this, &m_filterLock, &hr, "Video"),
                new PSDemuxOutputPin(this, &m_filterLock, &hr, "Audio"),
                new PSDemuxOutputPin(this, &m_filterLock, &hr, "Meta"));
    }
    // The common way out after a failure: no file stays open and no block stays filled. Clearing a
    // vector keeps its capacity, so shrink_to_fit is what asks for the memory back.
    auto fail = [&](int32_t code) {
        CloseFile();
        m_loadBuffer.clear();
        m_loadBuffer.shrink_to_fit();
        m_workerBuffer.clear();
        m_workerBuffer.shrink_to_fit();
        *reason = code;
        return S_OK;
    };
    CloseFile();
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(PsLoadCannotOpen);
    // Stored before any further check, so that the CloseFile in fail reaches the new handle.
    m_file = file;
    LARGE_INTEGER size{};
    // One whole block is the least accepted; a file of exactly that size passes.
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < kPsBlockSize)
        return fail(PsLoadTooSmall);
    m_fileSize = size.QuadPart;
    // The duration is counted in bytes of the file, not in time.
    m_duration = m_fileSize;
    if (SeekFile(m_file, FILE_BEGIN, 0, 0) != 0)
        return fail(PsLoadCannotSeek);
    if (!AllocateBlock(m_loadBuffer))
        return fail(PsLoadNoLoadBuffer);
    if (!AllocateBlock(m_workerBuffer))
        return fail(PsLoadNoWorkerBuffer);

    // Has to run before ProbeStreams, which reads m_untimedPictures to decide whether a sequence
    // header without a time stamp may start the video. Both work in m_loadBuffer.
    ProbeUntimedPictures();
    bool audioFound = false;
    // Sound without video gives PsLoadNoVideo; anything else, including neither being found, gives
    // PsLoadNoAudio.
    if (!ProbeStreams(&audioFound))
        return fail(audioFound ? PsLoadNoVideo : PsLoadNoAudio);
    ScanGop(m_firstVideoPosition, &m_firstGop);
    m_firstGopPresentation = m_presentation;
    // The first frame is the first shown: a closed first GOP's leading picture.
    m_firstVideoPts = std::min(m_firstVideoPts, m_firstGop.iPts);
    m_meta = MetaSample307{};
    if (!ScanLastGop())
        return fail(PsLoadNoLastGop);

    m_startPosition = m_firstVideoPosition;
    m_frameIndex = 0;
    m_frameCount = std::max(1, m_firstGop.frameCount);
    m_gopIPts = m_firstGop.iPts;
    m_nextGopPosition = m_firstGop.nextPosition;
    m_stopPosition = m_fileSize;
    m_audioStopPosition = m_fileSize;
    // The largest value stands for no stop time, since no picture's time goes beyond it.
    m_stopTime = std::numeric_limits<int64_t>::max();
    m_blockPosition = m_startPosition;
    // Needs m_video and m_audio as ProbeStreams left them.
    if (!MakeMediaTypes())
        return fail(PsLoadAudioKind);
    *reason = PsLoaded;
    return S_OK;
}

// Takes the camera's texts from either of two packet forms. The MVI_DATA form holds up to two
// texts, each ended by a 0 byte, and overwrites what is stored; the private stream 2 form holds
// one and only fills an empty first text, so the MVI_DATA form wins in whichever order they come.
void PSDemultiplexor::ReadCameraNamePacket(const BYTE* pack, const PsPesPacket& pes)
{
    const BYTE* payload = pack + pes.payload;
    if (pes.streamId == kPsPrivateStream1 && pes.payloadLength >= 13 && payload[0] == 0xFF &&
        std::memcmp(payload + 1, "MVI_DATA", 8) == 0) {
        std::string first;
        const int32_t available = pes.payloadLength - 13;
        if (!ShortText(payload + 13, available, false, &first))
            return;
        m_cameraText[0] = first;
        // The second text follows the first one's 0 byte: after a first text of 3 characters it
        // starts at 13 + 3 + 1 = 17.
        const int32_t next = 13 + int32_t(first.size()) + 1;
        std::string second;
        if (next < pes.payloadLength && ShortText(payload + next, pes.payloadLength - next, false, &second))
            m_cameraText[1] = second;
        return;
    }
    const BYTE* packet = pack + pes.start;
    const int32_t length = pes.end - pes.start;
    // Offsets here count from the packet's start code, not its payload. The length test makes byte
    // 34 readable, and a leading 0 or space is refused because it would give an empty text.
    if (pes.streamId == kPsPrivateStream2 && length > 34 && packet[6] == 'P' && m_cameraText[0].empty() &&
        packet[34] != 0 && packet[34] != ' ') {
        std::string text;
        if (ShortText(packet + 34, length - 34, true, &text))
            m_cameraText[0] = text;
    }
}

// Decides from the first pictures whether the stream has any without a time stamp: one such
// picture settles it as true, three timed ones as false. On the way it also notes camera records
// and camera texts, so only those lying before the deciding picture are seen.
void PSDemultiplexor::ProbeUntimedPictures()
{
    m_untimedPictures = false;
    int timedPictures = 0;
    for (int64_t block = 0;; block += kPsBlockSize) {
        const int32_t got = ReadAt(block, m_loadBuffer.data(), kPsBlockSize);
        // Only whole blocks are examined; a shorter tail or a failed read ends the probe with the
        // flag still false.
        if (got < kPsBlockSize)
            return;
        for (int32_t at = 0; at + kPsPackSize <= got; at += kPsPackSize) {
            const BYTE* pack = m_loadBuffer.data() + at;
            PsPesPacket pes;
            if (!FindPesPacket(pack, kPsPackSize, &pes))
                continue;
            // Once the flag is set, further record packs go on to ReadCameraNamePacket, which
            // passes over them because they carry ARI_DATA and not MVI_DATA.
            if (!m_cameraRecords && IsAriDataPack(pack, kPsPackSize)) {
                m_cameraRecords = true;
                continue;
            }
            if (pes.streamId == kPsPrivateStream1 || pes.streamId == kPsPrivateStream2) {
                ReadCameraNamePacket(pack, pes);
                continue;
            }
            if (pes.streamId != kPsVideoStream)
                continue;
            // Packets that merely continue a picture say nothing about time stamps and are
            // skipped. The 4 taken off the end keeps the whole start code inside the packet.
            if (FindPictureStartCode(pack, pes.payload, pes.end - 4) < 0)
                continue;
            if (pes.ptsDtsFlags == 0) {
                m_untimedPictures = true;
                return;
            }
            if (++timedPictures == 3)
                return;
        }
    }
}

// Walks the packs until one usable video start and one sound header are found, in either order.
// Success leaves the file at the pack of the first video, failure at its beginning. audioFound
// tells Load which of the two was missing.
bool PSDemultiplexor::ProbeStreams(bool* audioFound)
{
    bool video = false, audio = false;
    *audioFound = false;
    m_audio = PsAudioParams{};
    for (int64_t block = 0; block < m_fileSize && !(video && audio); block += kPsBlockSize) {
        bool failed = false;
        // Unlike the probe above, a short last block is searched too, its last pack with fewer
        // bytes available. After a read error the bytes that did arrive are still searched before
        // the loop ends.
        const int32_t got = ReadAt(block, m_loadBuffer.data(), kPsBlockSize, &failed);
        if (got <= 0)
            break;
        for (int32_t at = 0; at < got && !(video && audio); at += kPsPackSize) {
            BYTE* pack = m_loadBuffer.data() + at;
            const int32_t available = std::min(kPsPackSize, got - at);
            PsPesPacket pes;
            if (!FindPesPacket(pack, available, &pes))
                continue;
            const BYTE* payload = pack + pes.payload;
            if (pes.streamId == kPsVideoStream && !video) {
                // Without untimed pictures the sequence header's packet carries a PTS.
                if (!IsSequenceHeaderPack(pack, available) || (!m_untimedPictures && !pes.HasPts()))
                    continue;
                // The sequence header must begin within 119 bytes of the payload's start, and its
                // start code must fit in the packet.
                const int32_t start =
                    FindStartCode(pack, pes.payload, std::min(pes.payload + 119, pes.end - 4), 0xB3);
                if (start < 0 || !ParseSequenceHeader(pack + start, available - start, &m_video))
                    continue;
                video = true;
                bool closed = true;
                // A pack without a GOP header counts as closed; an open GOP is recorded only when
                // its header says so.
                m_firstGopClosed = !FindClosedGop(pack, pes, &closed) || closed;
                m_firstVideoPosition = block + at;
                // A missing time stamp gets here only when ProbeUntimedPictures found untimed
                // pictures; the time then starts at 0.
                m_firstVideoPts = pes.HasPts() ? ReadPesTimestamp(pack + pes.start + kPesPtsOffset) : 0;
            } else if (pes.streamId == kPsPrivateStream1 && !audio && pes.payloadLength > 0) {
                if (payload[0] == kPsAc3SubStream)
                    audio = ParseAc3Header(payload, pes.payloadLength, &m_audio);
                else if (payload[0] == kPsLpcmSubStream)
                    audio = ParseLpcmHeader(payload, pes.payloadLength, &m_audio);
            } else if (pes.streamId == kPsMpegAudioStream && !audio) {
                bool mpeg1 = false;
                if (!ParseMpegAudioHeader(payload, pes.payloadLength, &m_audio, &mpeg1))
                    continue;
                // MPEG audio other than MPEG-1 ends the probe at once, without looking for another
                // sound. audioFound is still false here, so Load reports PsLoadNoAudio.
                if (!mpeg1) {
                    m_audio = PsAudioParams{};
                    SeekFile(m_file, FILE_BEGIN, 0, 0);
                    return false;
                }
                audio = true;
            }
        }
        if (failed)
            break;
    }
    *audioFound = audio;
    if (!(video && audio)) {
        SeekFile(m_file, FILE_BEGIN, 0, 0);
        return false;
    }
    const int64_t first = m_firstVideoPosition / kPsPackSize * kPsPackSize;
    // The position goes over as its low and high 32 bits: 5 GiB is 0x40000000 and 1.
    SeekFile(m_file, FILE_BEGIN, LONG(uint32_t(first)), LONG(first >> 32));
    return true;
}

// Builds the three pins' types from m_video and m_audio. The video type is already set when a
// sound of unknown kind returns false.
bool PSDemultiplexor::MakeMediaTypes()
{
    // Video: MPEG2VIDEOINFO with the sequence header behind it.
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    video.SetFormatType(&FORMAT_MPEG2Video);
    video.SetSampleSize(1);
    video.SetTemporalCompression(FALSE);
    const ULONG headerBytes = ULONG(m_video.header.size());
    // The header's bytes start in place of the structure's one-element dwSequenceHeader, hence the
    // offset and not sizeof. At least 4 bytes are kept for that field when there is no header;
    // cbSequenceHeader still says 0 then.
    BYTE* format = video.AllocFormatBuffer(ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) + std::max(headerBytes, 4u));
    if (!format)
        return false;
    std::memset(format, 0, video.FormatLength());
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(format);
    DisplayAspect(m_video, &info->hdr.dwPictAspectRatioX, &info->hdr.dwPictAspectRatioY);
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = m_video.width;
    info->hdr.bmiHeader.biHeight = m_video.height;
    info->dwProfile = DWORD(m_video.profile);
    info->dwLevel = DWORD(m_video.level);
    info->cbSequenceHeader = headerBytes;
    if (headerBytes)
        std::memcpy(format + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), m_video.header.data(), headerBytes);
    Pin(VideoPin)->SetOutputType(video, 8192, 200);

    // Audio: by the kind the probe found.
    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    audio.SetSampleSize(1);
    WAVEFORMATEX wfx{};
    wfx.nChannels = WORD(m_audio.channels);
    wfx.nSamplesPerSec = DWORD(m_audio.sampleRate);
    ULONG size = sizeof(WAVEFORMATEX);
    switch (m_audio.kind) {
    case PsAudioAc3:
        audio.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
        audio.SetTemporalCompression(TRUE);
        wfx.wFormatTag = 0x2000;
        // The bit rate is in thousands of bits per second: 384 gives 384 * 1000 / 8 = 48,000
        // bytes.
        wfx.nAvgBytesPerSec = DWORD(m_audio.bitRate) * 1000 / 8;
        wfx.nBlockAlign = 1;
        break;
    case PsAudioMpeg:
        audio.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
        wfx.wFormatTag = 0x50;
        size = 40;   // MPEG1WAVEFORMAT, its MPEG fields 0
        break;
    case PsAudioLpcm:
        audio.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
        wfx.wFormatTag = 0;
        wfx.wBitsPerSample = WORD(m_audio.bitsPerSample);
        // 16 bits in 2 channels make 4 bytes a frame, at 48,000 Hz 192,000 bytes a second.
        wfx.nBlockAlign = WORD(m_audio.bitsPerSample * m_audio.channels / 8);
        wfx.nAvgBytesPerSec = DWORD(wfx.nBlockAlign) * wfx.nSamplesPerSec;
        break;
    default:
        return false;
    }
    BYTE* af = audio.AllocFormatBuffer(size);
    if (!af)
        return false;
    // wfx covers only the first 18 bytes; for MPEG audio the rest of the 40 must read as 0.
    std::memset(af, 0, size);
    std::memcpy(af, &wfx, sizeof wfx);
    Pin(AudioPin)->SetOutputType(audio, 8192, 100);

    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    meta.SetFormatType(&FORMAT_None);
    meta.SetSampleSize(1);
    Pin(MetaPin)->SetOutputType(meta, MetaField::Size, 50);
    return true;
}
