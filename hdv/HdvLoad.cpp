// Loading an HDV file: the packet layout, the first GOP and its sequence header, the last GOP (the
// variant's end scan), and the media types of the pins.

#include "hdv/HdvDemultiplexor.h"

#include "core/base/FileHelpers.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "core/ts/TsPacket.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The offset of the four bytes 00 00 01 code in [from, to) of the packet (each byte of the code
// inside it); -1 when absent.
int32_t FindStartCode(const BYTE* p, int32_t from, int32_t to, BYTE code)
{
    to = std::min(to, kTsPacketBytes);
    // The bound i + 4 keeps the whole code inside the range, so a code split across two packets is
    // not found.
    for (int32_t i = std::max(from, 0); i + 4 <= to; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == code)
            return i;
    return -1;
}

} // namespace

std::string HdvLoadFailureText(const char* kind, int32_t reason)
{
    static constexpr ReasonWords kWords[] = {
        {HdvCannotOpen, kReasonCannotOpen},
        {HdvTooShort, "The file is shorter than 48,128 bytes, too short to hold an HDV recording: it may have been "
                      "cut off."},
        {HdvNoPacketSize, "No transport-stream packets were found at the start of the file."},
        {HdvSeekFailed, "The file could not be read from its first packet."},
        {HdvNoReadBuffer, kReasonNoMemory},
        {HdvNoGopStart, "The file has no MPEG-2 picture that starts a group of pictures, so there is nothing to play "
                        "from."},
        {HdvNoLastGop, kReasonNoLastGop},
        {HdvNoIndexBuffer, kReasonNoMemory},
    };
    return TextWithReason(Printf("Could not load %s file (reason %d)", kind, reason), reason, kWords);
}

HdvDemultiplexor::HdvDemultiplexor(LPCTSTR name, const HdvStreamPids& pids)
    : TsDemultiplexor(name, CLSID_M2TDemultiplexor), m_pids(pids)
{
}

// The reader is stopped here, while the object is still whole, because it works on the members
// about to be destroyed.
HdvDemultiplexor::~HdvDemultiplexor() { StopReader(); }

// Closes the file and frees both buffers. It can be called repeatedly, since the handle is reset
// to the invalid value; Load uses it before opening and after each failure. The reader must be
// stopped first.
void HdvDemultiplexor::CloseClip()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    ForgetFilePosition();
    m_readBuffer.reset();
    m_indexBuffer.reset();
}

// The duration is also kept as a fraction with denominator 1, so the three fields must change
// together. At 90 kHz, 3003 ticks are one frame at 29.97 frames per second.
void HdvDemultiplexor::SetFrameDuration(int32_t ticks)
{
    m_frameDuration = ticks;
    m_frameTicksNum = ticks;
    m_frameTicksDen = 1;
}

// Opens the file and prepares playback from its first GOP. The steps build on each other: the
// packet layout gives the chunk size, the chunk buffer serves the GOP search, and the scans supply
// what the start state and media types need. A failed load also returns S_OK, so callers must look
// at the reason.
HRESULT HdvDemultiplexor::Load(const char* path, int32_t* reason)
{
    int32_t ignored = 0;
    if (!reason)
        reason = &ignored;
    // A reader of an earlier load must not see the buffers change under it.
    StopReader();
    // The pins are made on the first load only; later loads give the same pins new media types.
    if (!Pin(VideoPin))
        CreatePins();
    auto fail = [&](int32_t why) {
        CloseClip();
        *reason = why;
        return S_OK;
    };
    CloseClip();
    m_path = path ? path : "";
    m_sequenceHeader.clear();
    m_sequenceHeaderPts = 0;
    // Rate code 4 and 3003 ticks stand in when the first GOP packet yields no readable sequence
    // header.
    m_frameRateCode = 4;
    SetFrameDuration(3003);
    m_scanType = 0;
    m_frameSet.clear();
    m_file = CreateFile(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
        return fail(HdvCannotOpen);
    LARGE_INTEGER size{};
    // The packet probe reads exactly kHdvSmallestFile bytes and fails on a short read, so smaller
    // files are turned away before it.
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < kHdvSmallestFile)
        return fail(HdvTooShort);
    m_layout = TsPacketLayout{};
    if (ProbePacketSize() == 0)
        return fail(HdvNoPacketSize);
    // Despite its name this is a length in bytes, counted from the first packet; it serves below
    // as the stop position.
    m_duration = size.QuadPart - m_layout.leadingOffset;
    if (SeekFile(m_file, FILE_BEGIN, LONG(uint32_t(m_layout.leadingOffset)), LONG(m_layout.leadingOffset >> 32)) !=
        m_layout.leadingOffset)
        return fail(HdvSeekFailed);
    // The remembered position has to match the seek just made, which includes the leading offset.
    m_filePosition = m_layout.leadingOffset;
    const size_t chunk = size_t(m_layout.ChunkSize());
    m_indexBuffer.reset(new (std::nothrow) BYTE[chunk]);
    if (!m_indexBuffer)
        return fail(HdvNoReadBuffer);
    m_readBuffer.reset(new (std::nothrow) BYTE[chunk]);
    if (!m_readBuffer)
        return fail(HdvNoIndexBuffer);
    if (!FindFirstGop())
        return fail(HdvNoGopStart);

    m_firstGop = HdvGopScan{};
    const int32_t frames = ScanGop(0, &m_firstGop);
    // A GOP whose count comes out as nothing still shows its first frame.
    m_firstGop.frameCount = std::max(1, frames);
    // The frame list is copied straight after the first GOP's scan, before the end scan runs.
    m_firstGopFrames = m_frameSet;
    m_clipFirstPts = m_firstGop.firstPts;
    if (!ScanLastGop())
        return fail(HdvNoLastGop);
    m_lastGop.frameCount = std::max(1, m_lastGop.frameCount);

    // Playback state starts at the first GOP and runs to the end of the file. The largest 64-bit
    // value as stop time means that no timestamp lies beyond it.
    m_startPosition = m_firstGopPosition;
    m_gopFirstPts = m_firstGop.firstPts;
    m_frameCount = m_firstGop.frameCount;
    m_leadingCount = m_firstGop.leadingCount;
    m_nextGopPosition = m_firstGop.nextGop;
    m_frameIndex = 0;
    m_stopPosition = m_duration;
    m_stopGopPosition = m_duration;
    m_stopPts = std::numeric_limits<int64_t>::max();
    m_stopFrameIndex = 0;
    m_correction = 0;
    // This comes last because it needs the sequence header, the packet size and the longest audio
    // run of the first GOP.
    BuildMediaTypes();
    *reason = HdvLoaded;
    return S_OK;
}

int32_t HdvDemultiplexor::ProbePacketSize()
{
    std::vector<BYTE> head(static_cast<size_t>(kHdvSmallestFile));
    const bool read = SeekFile(m_file, FILE_BEGIN, 0, 0) == 0 &&
                      ReadFileBytes(m_file, head.data(), DWORD(head.size())) == DWORD(head.size());
    // The probe moved the file pointer by itself, so the remembered position is dropped whether or
    // not the read succeeded.
    ForgetFilePosition();
    TsPacketLayout layout;
    if (!read || !ProbeTsPacketLayout(head.data(), head.size(), &layout))
        return 0;
    m_layout = layout;
    return layout.ChunkSize();
}

bool HdvDemultiplexor::FindFirstGop()
{
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    for (int64_t base = 0;; base += chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            return false;
        // Only whole packets are examined; a partial one at the end of a short read is left out.
        for (int32_t at = 0; at + size <= got; at += size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (IsGopStartPacket(p)) {
                // The position kept is that of the packet's full record, before headerSkip. With
                // 192-byte packets and a skip of 4, the third packet is parsed from 388 but stored
                // as base + 384.
                m_firstGopPosition = base + at;
                ParseSequenceHeader(p);
                return true;
            }
        }
    }
}

// Reads the timestamp, frame rate, closed-GOP flag and scan type from one packet. Each early
// return leaves the remaining values at their defaults, and m_sequenceHeader is filled only when
// the extension is found as well.
void HdvDemultiplexor::ParseSequenceHeader(const BYTE* p)
{
    m_sequenceHeaderPts = 0;
    m_firstGopClosed = false;
    TsPesHeader pes;
    if (!ParseTsPesHeader(p, TsPayloadOffset(p), &pes))
        return;
    if (pes.hasPts)
        m_sequenceHeaderPts = pes.pts;
    const int32_t header = FindStartCode(p, pes.esOffset, 48, 0xB3);
    if (header < 0 || header + 8 > kTsPacketBytes)
        return;
    // The low four bits of this byte hold the frame rate code and the high four the aspect ratio:
    // 0x34 gives rate code 4.
    m_frameRateCode = p[header + 7] & 0x0F;
    SetFrameDuration(FrameDurationOf(m_frameRateCode));
    // The fixed part of a sequence header is 12 bytes, so the search starts behind it. The upper
    // limit keeps byte gop + 7, read next, inside the packet.
    const int32_t gop = FindStartCode(p, header + 12, kTsPacketBytes - 8, 0xB8);
    m_firstGopClosed = gop >= 0 && (p[gop + 7] & 0x40) != 0;
    const int32_t extension = FindStartCode(p, header + 12, 178, 0xB5);
    if (extension < 0)
        return;
    // Bit 0x08 is the progressive-sequence flag: 2 means progressive, 1 interlaced. A scan type
    // that is already known is kept.
    if (m_scanType == 0)
        m_scanType = (p[extension + 5] & 0x08) ? 2 : 1;
    // The sequence extension is 10 bytes long with its start code, so the copy runs from the
    // sequence header to the extension's end, including anything between them.
    const int32_t end = std::min(extension + 10, kTsPacketBytes);
    m_sequenceHeader.assign(p + header, p + end);
}

void HdvDemultiplexor::BuildMediaTypes()
{
    CMediaType video;
    video.SetType(&MEDIATYPE_Video);
    video.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    video.SetFormatType(&FORMAT_MPEG2Video);
    const ULONG formatBytes = ULONG(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + m_sequenceHeader.size());
    // The block is never smaller than the structure, because the fields are written through it.
    // Without a sequence header the format needs 132 bytes but 136 are allocated, and cbFormat
    // then states the smaller size.
    const ULONG allocated = std::max<ULONG>(formatBytes, sizeof(MPEG2VIDEOINFO));
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(video.AllocFormatBuffer(allocated));
    if (info) {
        std::memset(info, 0, allocated);
        video.cbFormat = formatBytes;
        info->hdr.dwPictAspectRatioX = 16;
        info->hdr.dwPictAspectRatioY = 9;
        info->hdr.bmiHeader.biSize = 40;
        info->dwProfile = 4;   // Main profile
        info->dwLevel = 6;     // High-1440 level
        VideoFormat(info, &video);
        // The stream repeats its sequence header; the copy here is for the decoder's first look.
        info->cbSequenceHeader = 0;
        if (!m_sequenceHeader.empty())
            std::memcpy(info->dwSequenceHeader, m_sequenceHeader.data(), m_sequenceHeader.size());
    }
    Pin(VideoPin)->SetOutputType(video, kHdvVideoBufferBytes, VideoBufferCount());

    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    audio.SetSubtype(&MEDIASUBTYPE_MPEG1Packet);
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    BYTE wave[40] = {};
    WAVEFORMATEX format{};
    format.wFormatTag = 0x50;
    format.nChannels = 2;
    format.nSamplesPerSec = 48000;
    // The plain wave format fills the front of the 40-byte block, and the bytes behind it stay
    // zero.
    std::memcpy(wave, &format, sizeof format);
    audio.SetFormat(wave, sizeof wave);
    // The buffer holds twice the longest audio run seen in the first GOP: 10 packets of 188 bytes
    // give 3760 bytes. The minimum of 1 keeps the size above zero when no audio was found.
    const LONG audioBytes = LONG(m_layout.packetSize) * std::max(1, m_firstGop.longestAudioRun) * 2;
    Pin(AudioPin)->SetOutputType(audio, audioBytes, AudioBufferCount());

    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    meta.SetFormatType(&FORMAT_None);
    Pin(MetaPin)->SetOutputType(meta, kM2TMetaBufferBytes, MetaBufferCount());
}
