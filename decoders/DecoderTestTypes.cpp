// The media types of the decoder test sources: an HD stream of each kind, with the configuration
// bytes (parameter sets, sequence headers, AudioSpecificConfig) a decoder reads from the type.

#include "decoders/DecoderTestSource.h"

#include "codecs/CodecIds.h"

#include <cstring>

namespace {

// H.264 High profile level 4.0, 1920 x 1080, field/frame adaptive, scaling matrices and VUI: the
// sequence and picture parameter sets in start-code form.
constexpr BYTE kAvcSequenceHeader[] = {
    0x00, 0x00, 0x00, 0x01, 0x27, 0x64, 0x00, 0x28, 0xAD, 0x88, 0x11, 0x21, 0x48, 0x30, 0x41, 0x46,
    0x85, 0x31, 0x90, 0x89, 0x10, 0x22, 0x4C, 0x9C, 0x99, 0x22, 0x48, 0x82, 0x48, 0xD2, 0x74, 0x91,
    0xC4, 0x14, 0xC4, 0x6D, 0x1D, 0x08, 0x23, 0x31, 0xD8, 0xE1, 0x24, 0xB9, 0xCA, 0x31, 0x26, 0x98,
    0xA1, 0x03, 0x79, 0x0C, 0x53, 0x98, 0x71, 0x83, 0xB0, 0x90, 0x90, 0x98, 0x68, 0x58, 0x90, 0x94,
    0x41, 0x24, 0xD7, 0x5E, 0xBE, 0xBF, 0x18, 0x2F, 0xE4, 0x45, 0xF1, 0x48, 0x5F, 0x22, 0x2B, 0x43,
    0x10, 0x4E, 0x30, 0xE2, 0xC2, 0x47, 0x38, 0xED, 0x30, 0x1E, 0x01, 0x13, 0xF7, 0x80, 0x88, 0x00,
    0x00, 0x7D, 0x20, 0x00, 0x1D, 0x4C, 0x07, 0x43, 0x00, 0x07, 0xA1, 0x20, 0x00, 0x08, 0x95, 0x45,
    0x77, 0x97, 0x1A, 0x18, 0x00, 0x3D, 0x09, 0x00, 0x00, 0x44, 0xAA, 0x2B, 0xBC, 0xB8, 0x7C, 0x22,
    0x11, 0x45, 0x80, 0x00, 0x00, 0x00, 0x01, 0x28, 0xEA, 0x43, 0xCB,
};
static_assert(sizeof kAvcSequenceHeader == 139);

// An HEVC decoder configuration record ('hvcC' layout): Main profile, 1920 x 1080, 4-byte NAL
// lengths, one video, sequence and picture parameter set.
constexpr BYTE kHevcSequenceHeader[] = {
    0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0xFC,
    0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x03, 0x03, 0x20, 0x00, 0x01, 0x00, 0x19, 0x40, 0x01, 0x0C, 0x01,
    0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x94, 0x90, 0x24, 0x21, 0x00, 0x01, 0x00, 0x31, 0x42, 0x01, 0x01, 0x01, 0x60, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0xA0, 0x03, 0xC0,
    0x80, 0x10, 0xE7, 0xF9, 0x65, 0x26, 0x49, 0x1B, 0x61, 0xA5, 0x88, 0xAA, 0x93, 0x13, 0x0C, 0xBE,
    0xCF, 0xAF, 0x37, 0xE5, 0x9F, 0x5E, 0x14, 0x46, 0x27, 0x2E, 0xC9, 0x22, 0x00, 0x01, 0x00, 0x0B,
    0x44, 0x01, 0xE1, 0xA5, 0x42, 0x04, 0x05, 0x20, 0x84, 0x26, 0x24,
};
static_assert(sizeof kHevcSequenceHeader == 123);

// MPEG-4 Part 2 simple profile, 1280 x 720 progressive at 30000/1001: visual object sequence,
// visual object, video object and video object layer headers.
constexpr BYTE kMpeg4Configuration[] = {
    0x00, 0x00, 0x01, 0xB0, 0xF3, 0x00, 0x00, 0x01, 0xB5, 0x0B, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
    0x01, 0x20, 0x00, 0xC4, 0x88, 0xBA, 0x98, 0x60, 0xFA, 0x65, 0x00, 0x8B, 0x42, 0x8C, 0x1F,
};
static_assert(sizeof kMpeg4Configuration == 31);

// MPEG-2 Main profile at High-1440, 1440 x 1080 16:9 at 25 frames per second and 25 Mbit/s with
// both quantiser matrices, followed by its sequence extension.
constexpr BYTE kMpeg2SequenceHeader[] = {
    0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x38, 0x33, 0x3D, 0x09, 0x2E, 0x02, 0x10, 0x20, 0x20, 0x26,
    0x20, 0x26, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x34, 0x30, 0x34, 0x36, 0x36, 0x36, 0x34, 0x34,
    0x34, 0x34, 0x36, 0x36, 0x36, 0x3A, 0x3A, 0x3A, 0x44, 0x44, 0x44, 0x3A, 0x3A, 0x3A, 0x36, 0x36,
    0x3A, 0x3A, 0x40, 0x40, 0x44, 0x44, 0x4A, 0x4C, 0x4A, 0x46, 0x46, 0x44, 0x46, 0x4C, 0x4C, 0x50,
    0x50, 0x50, 0x60, 0x60, 0x5C, 0x5C, 0x70, 0x70, 0x74, 0x8A, 0x8A, 0xA7, 0x10, 0x11, 0x11, 0x12,
    0x12, 0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
    0x15, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
    0x18, 0x18, 0x18, 0x19, 0x18, 0x18, 0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B,
    0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5,
    0x14, 0x62, 0x00, 0x01, 0x00, 0x00,
};
static_assert(sizeof kMpeg2SequenceHeader == 150);

constexpr size_t kMpeg2VideoInfoHead = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);

// The parts every type shares: fixed-size samples of one byte unless the kind says otherwise.
void SetCommon(CMediaType* type, const GUID& major, const GUID& subtype, const GUID& format, bool temporal)
{
    type->SetType(&major);
    type->SetSubtype(&subtype);
    type->SetFormatType(&format);
    type->bFixedSizeSamples = !temporal;
    type->bTemporalCompression = temporal;
    type->lSampleSize = 1;
}

BYTE* ZeroedFormat(CMediaType* type, size_t length)
{
    BYTE* block = type->AllocFormatBuffer(ULONG(length));
    if (block)
        std::memset(block, 0, length);
    return block;
}

bool FillAudio(CMediaType* type, const GUID& subtype, const WAVEFORMATEX& header, const BYTE* extra, size_t extraSize)
{
    SetCommon(type, MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, false);
    BYTE* block = ZeroedFormat(type, sizeof(WAVEFORMATEX) + extraSize);
    if (!block)
        return false;
    std::memcpy(block, &header, sizeof header);
    if (extraSize)
        std::memcpy(block + sizeof(WAVEFORMATEX), extra, extraSize);
    return true;
}

// An MPEG2VIDEOINFO of the given length whose sequence header holds the bytes.
MPEG2VIDEOINFO* FillMpeg2Info(CMediaType* type, const GUID& subtype, bool temporal, size_t length, const BYTE* header,
                              size_t headerSize)
{
    SetCommon(type, MEDIATYPE_Video, subtype, FORMAT_MPEG2Video, temporal);
    BYTE* block = ZeroedFormat(type, length);
    if (!block)
        return nullptr;
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->cbSequenceHeader = DWORD(headerSize);
    std::memcpy(block + kMpeg2VideoInfoHead, header, headerSize);
    return info;
}

} // namespace

bool FillDecoderTestType(DecoderStreamKind kind, CMediaType* type)
{
    switch (kind) {
    case DecoderStreamKind::Aac: {
        // AudioSpecificConfig: AAC LC, 48 kHz, two channels.
        constexpr BYTE config[] = {0x11, 0x90};
        const WAVEFORMATEX wfx{0x00FF, 2, 48000, 0, 1, 16, sizeof config};
        return FillAudio(type, MEDIASUBTYPE_RAW_AAC1, wfx, config, sizeof config);
    }
    case DecoderStreamKind::Ac3: {
        const WAVEFORMATEX wfx{0x2000, 6, 48000, 48000, 1536, 0, 0};
        return FillAudio(type, MEDIASUBTYPE_DOLBY_AC3, wfx, nullptr, 0);
    }
    case DecoderStreamKind::Avc: {
        MPEG2VIDEOINFO* info = FillMpeg2Info(type, MEDIASUBTYPE_H264, false,
                                             kMpeg2VideoInfoHead + sizeof kAvcSequenceHeader, kAvcSequenceHeader,
                                             sizeof kAvcSequenceHeader);
        if (!info)
            return false;
        info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, 1920, 1080};
        info->hdr.bmiHeader.biWidth = 1920;
        info->hdr.bmiHeader.biHeight = 1080;
        return true;
    }
    case DecoderStreamKind::Hevc: {
        MPEG2VIDEOINFO* info = FillMpeg2Info(type, MEDIASUBTYPE_HVC1, true,
                                             kMpeg2VideoInfoHead + sizeof kHevcSequenceHeader, kHevcSequenceHeader,
                                             sizeof kHevcSequenceHeader);
        if (!info)
            return false;
        info->hdr.bmiHeader.biWidth = 1920;
        info->hdr.bmiHeader.biHeight = 1080;
        info->dwProfile = 1;
        info->dwFlags = 4;   // NAL units behind 4-byte lengths
        return true;
    }
    case DecoderStreamKind::Mpeg4: {
        SetCommon(type, MEDIATYPE_Video, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo, false);
        BYTE* block = ZeroedFormat(type, sizeof(VIDEOINFOHEADER) + sizeof kMpeg4Configuration);
        if (!block)
            return false;
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
        vih->AvgTimePerFrame = 333666;
        BITMAPINFOHEADER& bih = vih->bmiHeader;
        bih.biSize = sizeof(BITMAPINFOHEADER);
        bih.biWidth = 1280;
        bih.biHeight = 720;
        bih.biPlanes = 1;
        bih.biBitCount = 24;
        bih.biCompression = MEDIASUBTYPE_MP4V.Data1;
        bih.biSizeImage = 1280 * 720 * 3;
        std::memcpy(block + sizeof(VIDEOINFOHEADER), kMpeg4Configuration, sizeof kMpeg4Configuration);
        return true;
    }
    case DecoderStreamKind::Mpeg2: {
        // The structure with its one-element header array, then the header: 4 zero bytes end the
        // block that the header length does not count.
        MPEG2VIDEOINFO* info = FillMpeg2Info(type, MEDIASUBTYPE_MPEG2_VIDEO, false,
                                             sizeof(MPEG2VIDEOINFO) + sizeof kMpeg2SequenceHeader,
                                             kMpeg2SequenceHeader, sizeof kMpeg2SequenceHeader);
        if (!info)
            return false;
        info->hdr.rcSource = info->hdr.rcTarget = RECT{0, 0, 1440, 1080};
        info->hdr.dwPictAspectRatioX = 16;
        info->hdr.dwPictAspectRatioY = 9;
        info->hdr.bmiHeader.biWidth = 1440;
        info->hdr.bmiHeader.biHeight = 1080;
        info->dwProfile = 4;   // Main
        info->dwLevel = 6;     // High-1440
        return true;
    }
    }
    return false;
}
