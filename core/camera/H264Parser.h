#pragma once
// H.264 bitstream parsing: the bit reader, sequence parameter sets, the camera metadata ("MDPM")
// that camcorders store in SEI messages, and the probe of an AVCHD transport stream.

#include "win32/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>

// Reads bits of a NAL unit, passing over emulation-prevention bytes when asked. Every read is
// bounded by end: a read past it gives 0 bits and sets overrun, as does an Exp-Golomb code with
// more than 31 leading zero bits.
struct CNalBitReader {
    const BYTE* current = nullptr;
    int32_t bitPosition = 7;  // 7 = most significant bit of the current byte
    bool skipEmulationBytes = true;
    int32_t zeroCount = 0;
    const BYTE* end = nullptr;
    bool overrun = false;

    void Init(const BYTE* data, size_t size, bool skipEmulation);
    int ReadBit();
    uint32_t ReadBits(int count);  // up to 32 bits, most significant first
    uint32_t ReadUE();
    int32_t ReadSE();
    void SkipBits(int64_t count);
    // Bits left before end (ignoring emulation bytes still ahead).
    int64_t BitsLeft() const;

private:
    void Advance();
};

// Fields of a sequence parameter set, as far as the system reads them.
struct AvcSpsInfo {
    int profile = 0;
    int constraintFlags = 0;  // constraint_set0..5 flags, set0 in bit 7
    int level = 0;
    uint32_t spsId = 0;
    uint32_t chromaFormat = 1;
    bool separateColourPlane = false;
    uint32_t bitDepthLuma = 8, bitDepthChroma = 8;
    uint32_t frameNumBits = 4;  // log2_max_frame_num_minus4 + 4
    bool frameMbsOnly = true;
    bool mbAdaptiveFrameField = false;
    int32_t width = 0, height = 0;  // coded size (macroblocks × 16)
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    // The picture the frame cropping leaves for display (1920 x 1080 of a 1088-high coding).
    int32_t shownWidth = 0, shownHeight = 0;
    bool vuiPresent = false;
    int aspectRatioIdc = 0;
    int32_t sarWidth = 1, sarHeight = 1;  // 1:1 unless the VUI says otherwise
    bool timingInfoPresent = false;
    uint32_t numUnitsInTick = 0, timeScale = 0;
    bool fixedFrameRate = false;
    bool nalHrd = false, vclHrd = false;
    int cpbRemovalDelayLength = 24, dpbOutputDelayLength = 24, timeOffsetLength = 24;
    bool picStructPresent = false;
};

// Parses an SPS from its first byte after the NAL header (profile_idc). false when the data ends
// inside a field the parse needs or a value is out of range.
bool ParseAvcSpsInfo(const BYTE* data, size_t size, bool skipEmulation, AvcSpsInfo& info);

// The sample aspect ratio of H.264 Table E-1 for aspect_ratio_idc 1–16; false for other values.
bool AvcTableSampleAspect(int idc, int32_t& width, int32_t& height);

// The AVCHD demultiplexer's SPS parser: data starts with 00 00 00 01 and an SPS NAL header.
bool ParseAvcSps(const BYTE* data, size_t size, int* profile, int* level, int32_t* width, int32_t* height,
                 int32_t* sarWidth, int32_t* sarHeight);

// The SPS NAL unit of an "avcC" record (header byte first): coded size and sample aspect ratio.
bool ParseAvcSpsForAspect(const BYTE* nal, size_t size, int32_t* width, int32_t* height, int32_t* sarWidth,
                          int32_t* sarHeight);

// The NAL unit type of the first slice (types 1 to 5) among an access unit's first bytes (Annex B
// start codes); 0 when no slice starts within them. Type 5 is an IDR picture: nothing after it in
// decoding order refers to a picture before it.
int AvcFirstSliceType(const BYTE* data, size_t size);

// Finds the MDPM camera metadata in the SEI NAL unit at *data (count bytes, optionally behind a
// start code). *data is moved to the next start code. On success *copy holds the SEI payload without
// emulation-prevention bytes (free it with free()), *offset the place of the entry count byte and
// *length the bytes from there that belong to the message.
bool FindMdpmSeiPayload(const BYTE** data, int32_t count, BYTE** copy, int32_t* offset, int32_t* length);

// Decodes recording date and time from MDPM entries (entry count byte first). Outputs start as
// year -1, hour -1, time zone 0x7FFFFFFF (minutes east of UTC).
void DecodeMdpmDateTime(const BYTE* entries, int32_t length, int* year, int* month, int* day, int* hour,
                        int* minute, int* second, int* timeZone);

// What ProbeAvcStream finds in an AVCHD transport stream.
struct AvcStreamProbe {
    std::string profileText;
    int64_t durationMs = 0;
    int32_t width = 0, height = 0;
    int32_t shownWidth = 0, shownHeight = 0;   // after the SPS's frame cropping
    int32_t sarWidth = 1, sarHeight = 1;
    uint32_t frameRateNum = 0, frameRateDen = 1;
    int frameRateFactor = 1;
    int interlace = 2;  // 0 progressive, 1 interlaced, 2 not known
    bool dateFound = false;
    int year = -1, month = 0, day = 0, hour = -1, minute = 0, second = 0;
    int timeZone = 0x7FFFFFFF;
};

// The block size ProbeAvcStream reads from the head and the tail of a file, and the shorter head
// and tail it reads first; the whole blocks are read when the shorter ones do not answer.
constexpr int32_t kAvcProbeBlock = 5242380;
constexpr int32_t kAvcProbeFirstHead = 1 << 20;
constexpr int32_t kAvcProbeFirstLook = 1 << 16;

// Probes a stream whose head block is given. readTail fills the buffer (of the size in its second
// argument, which it sets to the bytes read) with the last block of the file that starts at a packet
// boundary (packets of packetSize bytes, the first at firstPacket); false when that fails.
bool ProbeAvcStreamData(const BYTE* head, size_t headSize,
                        const std::function<bool(BYTE*, size_t&, int packetSize, size_t firstPacket)>& readTail,
                        AvcStreamProbe& out);

// The profile text and level ("High@L4.1") of an SPS's profile_idc, constraint flags and level_idc.
std::string AvcProfileLevelText(int profile, int constraintFlags, int level);

// Probes an AVCHD .mts/.m2ts file: profile, size, aspect, frame rate, interlacing, duration from the
// program clock, and the first MDPM recording date. Reads one block from the head and one from the
// tail; false when the file cannot be read, holds no packet rhythm or no SPS, or a read is short.
bool ProbeAvcStream(HANDLE file, AvcStreamProbe* out);
