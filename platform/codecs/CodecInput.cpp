/*
 * Turns a DirectShow media type into the KobuCodecInput a decoder is opened with. The video and
 * audio entry points look the subtype up in the caller's table, check that the format block is
 * long enough for its structure, fill a local description and move it to *input only at the end,
 * so a refused type leaves *input at its defaults. H.264 and HEVC configuration is rewritten from
 * its several packings to start-code form, and the length size found on the way goes to
 * nalLengthSize. KobuLengthPrefixedToAnnexB makes the same change to sample data, given such a
 * length size.
 */
#include "codecs/CodecInput.h"

#include "codecs/CodecIds.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// The first entry with the subtype wins; null means the subtype is not in the table.
const KobuCodecFormat* FindFormat(const GUID& subtype, const KobuCodecFormat* formats, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (*formats[i].subtype == subtype)
            return &formats[i];
    return nullptr;
}

// Accepts both the four-byte and the three-byte start code. Configuration records begin with a
// version byte of 1, so they cannot be mistaken for this form.
bool IsStartCodeForm(const uint8_t* p, size_t n)
{
    return (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) || (n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1);
}

void AppendUnit(std::vector<uint8_t>* out, const uint8_t* unit, size_t size)
{
    out->insert(out->end(), kStartCode, kStartCode + 4);
    out->insert(out->end(), unit, unit + size);
}

// Parameter sets behind 2-byte lengths, as MPEG2VIDEOINFO carries them for 'AVC1'.
void ShortLengthUnitsToAnnexB(const uint8_t* p, size_t n, std::vector<uint8_t>* out)
{
    size_t i = 0;
    while (i + 2 <= n) {
        // The length is big-endian: 00 04 67 64 00 1F is one unit of four bytes.
        const size_t len = (size_t(p[i]) << 8) | p[i + 1];
        i += 2;
        // A zero length or one past the end stops the reading; the units found before it are kept.
        if (len == 0 || i + len > n)
            break;
        AppendUnit(out, p + i, len);
        i += len;
    }
}

// A run of units behind 2-byte lengths from *i on; false when one runs past the end.
bool AppendShortLengthUnits(const uint8_t* p, size_t n, size_t* i, int units, std::vector<uint8_t>* out)
{
    // On success *i stands just past the last unit, where the caller reads on.
    for (int u = 0; u < units; ++u) {
        if (*i + 2 > n)
            return false;
        const size_t len = (size_t(p[*i]) << 8) | p[*i + 1];
        *i += 2;
        if (*i + len > n)
            return false;
        AppendUnit(out, p + *i, len);
        *i += len;
    }
    return true;
}

// The parameter sets of an 'avcC' record; its length size goes to *lengthSize.
bool AvcConfigToAnnexB(const uint8_t* p, size_t n, std::vector<uint8_t>* out, int* lengthSize)
{
    // Six header bytes and the second list's count make 7 the least size, and the version must be
    // 1. The low two bits of byte 4 hold the length size less one, so 0xFF there means four-byte
    // lengths.
    if (n < 7 || p[0] != 1)
        return false;
    *lengthSize = (p[4] & 3) + 1;
    size_t i = 5;
    for (int list = 0; list < 2; ++list) {
        if (i >= n)
            return false;
        // The sequence sets are counted in the low five bits, so 0xE1 means one; the picture sets
        // that follow are counted in a full byte.
        const int units = list == 0 ? (p[i] & 0x1F) : p[i];
        ++i;
        if (!AppendShortLengthUnits(p, n, &i, units, out))
            return false;
    }
    return true;
}

// The NAL units of an 'hvcC' record; its length size goes to *lengthSize.
bool HevcConfigToAnnexB(const uint8_t* p, size_t n, std::vector<uint8_t>* out, int* lengthSize)
{
    // The fixed part is 23 bytes, the last of them being the number of arrays.
    if (n < 23 || p[0] != 1)
        return false;
    *lengthSize = (p[21] & 3) + 1;
    const int arrays = p[22];
    size_t i = 23;
    for (int a = 0; a < arrays; ++a) {
        if (i + 3 > n)
            return false;
        // An array starts with a type byte and a two-byte unit count. The type is skipped because
        // the header of each NAL unit states it too.
        const int units = (p[i + 1] << 8) | p[i + 2];
        i += 3;
        if (!AppendShortLengthUnits(p, n, &i, units, out))
            return false;
    }
    return true;
}

// Picture size of an MPEG-1/2 sequence header.
bool MpegSequenceSize(const uint8_t* p, size_t n, int* width, int* height)
{
    // Width and height are 12 bits each, packed into three bytes after the start code: 2D 02 40
    // gives 0x2D0 = 720 by 0x240 = 576. The first sequence header found decides, even when its
    // size is zero.
    for (size_t i = 0; i + 7 <= n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3) {
            *width = (p[i + 4] << 4) | (p[i + 5] >> 4);
            *height = ((p[i + 5] & 0x0F) << 8) | p[i + 6];
            return *width > 0 && *height > 0;
        }
    }
    return false;
}

void SetBytes(std::vector<uint8_t>* v, const uint8_t* p, size_t n)
{
    v->assign(p, p + n);
}

// The caller must have checked that the block holds at least header bytes. A block that ends there
// gives size 0, and the pointer is then not to be read.
const uint8_t* FormatTail(const AM_MEDIA_TYPE& mt, size_t header, size_t* size)
{
    *size = mt.cbFormat > header ? mt.cbFormat - header : 0;
    return mt.pbFormat + header;
}

bool IsAvc(int codecId) { return codecId == AV_CODEC_ID_H264; }
bool IsHevc(int codecId) { return codecId == AV_CODEC_ID_HEVC; }

// The configuration bytes of the format block in start-code form (H.264, HEVC) or as they are.
void VideoConfiguration(const uint8_t* p, size_t n, DWORD lengthFlag, KobuCodecInput* in)
{
    // With no bytes the length flag is not looked at either, so nalLengthSize keeps its default.
    if (n == 0)
        return;
    if (IsAvc(in->codecId) || IsHevc(in->codecId)) {
        int lengthSize = 0;
        std::vector<uint8_t> annexB;
        // Start codes are tested first, then the record of the codec at hand. What fits neither is
        // read as a list of units behind two-byte lengths.
        if (IsStartCodeForm(p, n)) {
            SetBytes(&in->extradata, p, n);
        } else if (IsAvc(in->codecId) && AvcConfigToAnnexB(p, n, &annexB, &lengthSize)) {
            in->extradata = std::move(annexB);
            in->nalLengthSize = lengthSize;
        } else if (IsHevc(in->codecId) && HevcConfigToAnnexB(p, n, &annexB, &lengthSize)) {
            in->extradata = std::move(annexB);
            in->nalLengthSize = lengthSize;
        } else {
            ShortLengthUnitsToAnnexB(p, n, &annexB);
            in->extradata = std::move(annexB);
        }
        // A length size stated in the format block overrides the one from the record. Callers
        // without such a field pass 0, which changes nothing.
        if (lengthFlag >= 1 && lengthFlag <= 4)
            in->nalLengthSize = int(lengthFlag);
        return;
    }
    SetBytes(&in->extradata, p, n);
}

} // namespace

bool KobuDescribeVideoInput(const AM_MEDIA_TYPE& mt, const KobuCodecFormat* formats, size_t count,
                            KobuCodecInput* input)
{
    *input = KobuCodecInput{};
    if (mt.majortype != MEDIATYPE_Video)
        return false;
    const KobuCodecFormat* format = FindFormat(mt.subtype, formats, count);
    if (!format || !mt.pbFormat)
        return false;
    KobuCodecInput in;
    in.codecId = format->codecId;
    const BITMAPINFOHEADER* bih = nullptr;
    const RECT* source = nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        bih = &vih->bmiHeader;
        source = &vih->rcSource;
        in.frameTime = vih->AvgTimePerFrame;
        size_t n = 0;
        const uint8_t* tail = FormatTail(mt, sizeof(VIDEOINFOHEADER), &n);
        VideoConfiguration(tail, n, 0, &in);
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        bih = &vih->bmiHeader;
        source = &vih->rcSource;
        in.frameTime = vih->AvgTimePerFrame;
        in.interlaceFlags = vih->dwInterlaceFlags;
        in.aspectX = int(vih->dwPictAspectRatioX);
        in.aspectY = int(vih->dwPictAspectRatioY);
        size_t n = 0;
        const uint8_t* tail = FormatTail(mt, sizeof(VIDEOINFOHEADER2), &n);
        VideoConfiguration(tail, n, 0, &in);
    } else if (mt.formattype == FORMAT_MPEG2Video && mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
        // The size check reaches only to the start of the sequence header, so a block without any
        // header bytes is accepted and leaves extradata empty.
        const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
        bih = &info->hdr.bmiHeader;
        source = &info->hdr.rcSource;
        in.frameTime = info->hdr.AvgTimePerFrame;
        in.interlaceFlags = info->hdr.dwInterlaceFlags;
        in.aspectX = int(info->hdr.dwPictAspectRatioX);
        in.aspectY = int(info->hdr.dwPictAspectRatioY);
        size_t n = 0;
        const uint8_t* tail = FormatTail(mt, offsetof(MPEG2VIDEOINFO, dwSequenceHeader), &n);
        // The stated header length is limited to the bytes really present in the block.
        n = std::min<size_t>(n, info->cbSequenceHeader);
        VideoConfiguration(tail, n, info->dwFlags, &in);
    } else if (mt.formattype == FORMAT_MPEGVideo && mt.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
        const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.pbFormat);
        bih = &info->hdr.bmiHeader;
        source = &info->hdr.rcSource;
        in.frameTime = info->hdr.AvgTimePerFrame;
        size_t n = 0;
        const uint8_t* tail = FormatTail(mt, offsetof(MPEG1VIDEOINFO, bSequenceHeader), &n);
        n = std::min<size_t>(n, info->cbSequenceHeader);
        VideoConfiguration(tail, n, 0, &in);
    } else {
        return false;
    }
    // A negative height marks a top-down picture, so only the magnitude counts.
    in.width = std::abs(int(bih->biWidth));
    in.height = std::abs(int(bih->biHeight));
    // The source rectangle replaces the coded size only when it is not empty and its right and
    // bottom edges lie within the picture: 1920x1088 with a source of 0, 0, 1920, 1080 becomes
    // 1920x1080.
    if (source->right > source->left && source->bottom > source->top && source->right <= in.width &&
        source->bottom <= in.height) {
        in.width = source->right - source->left;
        in.height = source->bottom - source->top;
    }
    // For MPEG-1/2 a size missing from the bitmap header is taken from the sequence header
    // instead.
    if ((in.width <= 0 || in.height <= 0) && !in.extradata.empty() &&
        (in.codecId == AV_CODEC_ID_MPEG2VIDEO || in.codecId == AV_CODEC_ID_MPEG1VIDEO))
        MpegSequenceSize(in.extradata.data(), in.extradata.size(), &in.width, &in.height);
    if (in.width <= 0 || in.height <= 0 || in.width > 16384 || in.height > 16384)
        return false;
    // Byte streams arrive in pieces; MP4 and AVI samples are whole pictures.
    const bool wholeFrames = in.nalLengthSize > 0 || in.codecId == AV_CODEC_ID_MPEG4;
    in.needsParser = !wholeFrames;
    *input = std::move(in);
    return true;
}

bool KobuDescribeAudioInput(const AM_MEDIA_TYPE& mt, const KobuCodecFormat* formats, size_t count,
                            KobuCodecInput* input)
{
    *input = KobuCodecInput{};
    if (mt.majortype != MEDIATYPE_Audio)
        return false;
    const KobuCodecFormat* format = FindFormat(mt.subtype, formats, count);
    if (!format)
        return false;
    KobuCodecInput in;
    in.codecId = format->codecId;
    in.needsParser = true;
    const WAVEFORMATEX* wfx = nullptr;
    if (mt.pbFormat && mt.cbFormat >= sizeof(WAVEFORMATEX) && mt.formattype == FORMAT_WaveFormatEx)
        wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (!wfx)
        return false;
    in.sampleRate = int(wfx->nSamplesPerSec);
    in.channels = wfx->nChannels;
    in.bitsPerSample = wfx->wBitsPerSample;
    // cbSize is limited to what the block holds: a 20-byte block has 2 bytes behind the 18 of
    // WAVEFORMATEX, whatever cbSize says.
    const size_t extra = std::min<size_t>(wfx->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
    const uint8_t* tail = mt.pbFormat + sizeof(WAVEFORMATEX);
    if (mt.subtype == MEDIASUBTYPE_DVD_LPCM_AUDIO) {
        in.lpcm = true;
        in.needsParser = false;
        // DeliverLpcm moves whole bytes per sample, and these are the two widths it is given.
        if (in.bitsPerSample != 16 && in.bitsPerSample != 24)
            return false;
    } else if (mt.subtype == MEDIASUBTYPE_RAW_AAC1) {
        // Raw AAC frames have no header for a parser to find, so each sample goes in as it is and
        // the bytes behind the structure are the decoder's configuration.
        in.needsParser = false;
        SetBytes(&in.extradata, tail, extra);
    } else if (mt.subtype == MEDIASUBTYPE_MPEG_HEAAC) {
        // HEAACWAVEINFO: payload type, profile and level, structure type, reserved (12 bytes).
        if (extra >= 12) {
            // Payload 0 is raw AAC and needs no parser; 3 is the LATM form and changes the codec.
            // With fewer than 12 extra bytes the table's codec and the parser stay.
            const int payload = tail[0] | (tail[1] << 8);
            in.needsParser = payload != 0;
            if (payload == 3)
                in.codecId = AV_CODEC_ID_AAC_LATM;
            SetBytes(&in.extradata, tail + 12, extra - 12);
        }
    } else if (mt.subtype == MEDIASUBTYPE_MPEG1AudioPayload && extra >= 2) {
        // MPEG1WAVEFORMAT: the layer as a bit field (1, 2, 4).
        const int layer = tail[0] | (tail[1] << 8);
        in.codecId = layer == 4 ? AV_CODEC_ID_MP3 : layer == 1 ? AV_CODEC_ID_MP1 : AV_CODEC_ID_MP2;
    }
    // Raw AAC cannot be decoded without a configuration, so this applies only when there is no
    // parser and the format block brought none.
    if (in.codecId == AV_CODEC_ID_AAC && !in.needsParser && in.extradata.empty()) {
        // No AudioSpecificConfig: one for AAC-LC at the stated rate and layout.
        static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
        int index = -1;
        for (int i = 0; i < 13; ++i)
            if (kRates[i] == in.sampleRate)
                index = i;
        // A rate outside the table has no index to write, so the type is refused.
        if (index < 0 || in.channels <= 0 || in.channels > 7)
            return false;
        // Five bits of object type (2 is AAC-LC), four of rate index, four of channels and three
        // zero bits. 48000 Hz stereo has index 3: 0x1000 | 0x180 | 0x10 = 0x1190, stored as 11 90.
        const int config = (2 << 11) | (index << 7) | (in.channels << 3);
        in.extradata = {uint8_t(config >> 8), uint8_t(config)};
    }
    // Checked for all formats; eight channels is also the most that the audio decoder's OutputOf
    // accepts.
    if (in.sampleRate <= 0 || in.sampleRate > 384000 || in.channels <= 0 || in.channels > 8)
        return false;
    *input = std::move(in);
    return true;
}

// Replaces the big-endian length before each unit with a start code: with lengthSize 4, 00 00 00
// 02 09 10 becomes 00 00 00 01 09 10. lengthSize must be at least 1, or the loop would not move
// on. Empty input succeeds with empty output.
bool KobuLengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize, std::vector<uint8_t>* out)
{
    out->clear();
    size_t i = 0;
    while (i + size_t(lengthSize) <= size) {
        size_t len = 0;
        for (int k = 0; k < lengthSize; ++k)
            len = (len << 8) | data[i + size_t(k)];
        i += size_t(lengthSize);
        // Compared with the bytes left, not added to i, so a huge length cannot overflow. On
        // failure *out still holds the units before it.
        if (len > size - i)
            return false;
        // Zero-length units are dropped, as they would leave a start code with nothing behind it.
        if (len)
            AppendUnit(out, data + i, len);
        i += len;
    }
    // Trailing bytes too few for another length field make the result false.
    return i == size;
}
