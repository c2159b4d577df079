/*
 * Holds the behaviour that handlers share unless they override it, and the reader that turns a
 * video format block into duration, size and aspect ratio. ReadPictureFormat picks a layout by
 * format type and checked length, then fills in defaults for whatever the block did not give.
 */
#include "writers/TypeHandler.h"

#include "core/mp4/Mp4Atom.h"
#include "writers/Atom.h"
#include "writers/MuxMediaTypes.h"

#include <cstdlib>
#include <cstring>

namespace Mpeg4MuxNamespace {

namespace {

uint16_t Le16(const BYTE* p) { return uint16_t(p[0] | (p[1] << 8)); }

} // namespace

DWORD TypeHandler::ComponentTypeCode() const { return FourCC("mhlr"); }

// A nominal rate of 30 gives 333,333; a rate of 0 gives 0 instead of a division by zero.
int64_t TypeHandler::DefaultSampleDuration() const
{
    const uint32_t nominal = NominalUnitsPerSecond();
    return nominal ? 10000000 / int64_t(nominal) : 0;
}

// Copies the bytes unchanged. The count is set before the write, so it equals length even when the
// write fails.
HRESULT TypeHandler::AppendSampleData(Atom& box, const BYTE* data, LONG length, LONG* appended)
{
    *appended = length;
    return box.WriteEnd(data, length);
}

uint32_t SoundTimeScale(DWORD samplesPerSecond) { return samplesPerSecond > 65535 ? 45000 : samplesPerSecond; }

PictureFormat ReadPictureFormat(const AM_MEDIA_TYPE& mt, bool allowUvc, bool withDuration)
{
    PictureFormat f;
    const BYTE* block = mt.pbFormat;
    const ULONG size = block ? mt.cbFormat : 0;
    if ((mt.formattype == FORMAT_MPEG2Video || mt.formattype == FORMAT_VideoInfo2) &&
        size >= sizeof(VIDEOINFOHEADER2)) {
        VIDEOINFOHEADER2 vih;
        // Copied out because the block is raw bytes with no promise of alignment.
        std::memcpy(&vih, block, sizeof(vih));
        f.averageTimePerFrame = vih.AvgTimePerFrame;
        f.width = vih.bmiHeader.biWidth;
        // The height is negative for top-down pictures, so its sign is dropped.
        f.height = std::abs(vih.bmiHeader.biHeight);
        f.aspectX = vih.dwPictAspectRatioX;
        f.aspectY = vih.dwPictAspectRatioY;
    } else if (mt.formattype == FORMAT_VideoInfo && size >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER vih;
        std::memcpy(&vih, block, sizeof(vih));
        f.averageTimePerFrame = vih.AvgTimePerFrame;
        f.width = vih.bmiHeader.biWidth;
        f.height = std::abs(vih.bmiHeader.biHeight);
        // This header has no aspect fields, so the picture's own size is used, which amounts to
        // square pixels.
        f.aspectX = uint64_t(f.width > 0 ? f.width : 0);
        f.aspectY = uint64_t(f.height);
    } else if (allowUvc && mt.formattype == FORMAT_UVCH264Video && size >= 36) {
        f.width = Le16(block);
        f.height = Le16(block + 2);
        const uint64_t sarWidth = Le16(block + 4), sarHeight = Le16(block + 6);
        uint32_t interval;
        std::memcpy(&interval, block + 32, 4);
        f.averageTimePerFrame = interval;
        // Pixel shape times picture size gives the picture's aspect: 1440x1080 with 4:3 pixels is
        // 5760:3240, which the divisor 360 reduces to 16:9.
        f.aspectX = sarWidth * uint64_t(f.width);
        f.aspectY = sarHeight * uint64_t(f.height);
        const uint64_t g = Gcd64(f.aspectX, f.aspectY);
        f.aspectX /= g;
        f.aspectY /= g;
    }
    if (!withDuration)
        f.averageTimePerFrame = 0;
    if (f.aspectX == 0 || f.aspectY == 0) {
        f.aspectX = 16;
        f.aspectY = 9;
    }
    return f;
}

} // namespace Mpeg4MuxNamespace
