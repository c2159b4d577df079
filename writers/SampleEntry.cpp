/*
 * Builds the shared parts of sample entries as big-endian byte blocks and appends them to an open
 * Atom. The caller writes the fixed fields first, then child boxes such as 'esds' or 'pasp', and
 * ends with CloseEntry. Child boxes are closed here even after a failed write, and the first
 * failure is the one returned.
 */
#include "writers/SampleEntry.h"

#include "core/mp4/Mp4Atom.h"
#include "writers/DescriptorBuilder.h"

#include <algorithm>
#include <cstring>

namespace Mpeg4MuxNamespace {

HRESULT WriteVisualEntryFields(Atom& entry, const VisualEntryFields& fields)
{
    BYTE b[78] = {};
    PutBE16(b + 6, uint32_t(fields.dataReferenceIndex));
    PutBE32(b + 20, fields.spatialQuality);
    PutBE16(b + 24, uint32_t(fields.width));
    PutBE16(b + 26, uint32_t(fields.height));
    // Horizontal and vertical resolution, 72 dpi as 16.16.
    PutBE32(b + 28, 0x00480000);
    PutBE32(b + 32, 0x00480000);
    PutBE16(b + 40, 1);
    if (fields.compressorName) {
        // At most 31 characters: with the length byte at 42 the name then ends by byte 73, just
        // before the depth. The rest stays zero.
        const size_t n = std::min<size_t>(std::strlen(fields.compressorName), 31);
        b[42] = BYTE(n);
        std::memcpy(b + 43, fields.compressorName, n);
    }
    PutBE16(b + 74, uint32_t(fields.depth));
    PutBE16(b + 76, 0xFFFF);
    return entry.WriteEnd(b, sizeof(b));
}

HRESULT WriteSoundEntryFields(Atom& entry, int dataReferenceIndex, int channels, int sampleSize, uint32_t rate)
{
    BYTE b[28] = {};
    PutBE16(b + 6, uint32_t(dataReferenceIndex));
    PutBE16(b + 16, uint32_t(channels));
    PutBE16(b + 18, uint32_t(sampleSize));
    PutBE32(b + 24, rate << 16);
    return entry.WriteEnd(b, sizeof(b));
}

// Builds the descriptors from the inside out: the specific info goes into the decoder
// configuration (0x04), and that with the SL descriptor (0x06) into the ES descriptor (0x03),
// which is written after the box's version and flags.
HRESULT WriteEsds(Atom& entry, const EsdsFields& f)
{
    DescriptorBuilder config(0x04);
    config.AppendByte(f.objectType);
    config.AppendByte(f.streamType);
    config.AppendBE24(f.bufferSize);
    config.AppendBE32(f.maxBitRate);
    config.AppendBE32(f.averageBitRate);
    if (f.withSpecificInfo) {
        DescriptorBuilder info(0x05);
        if (f.specificInfo && f.specificInfoLength)
            info.Append(f.specificInfo, f.specificInfoLength);
        config.AddChild(info);
    }
    DescriptorBuilder sl(0x06);
    const BYTE slData[2] = {0x02, 0x7F};
    sl.Append(slData, 2);

    DescriptorBuilder es(0x03);
    es.AppendBE16(uint32_t(f.trackId));
    es.AppendByte(0);
    es.AddChild(config);
    es.AddChild(sl);

    Atom box(&entry, FourCC("esds"));
    HRESULT result = box.WriteBE32(0);
    HRESULT hr = es.WriteTo(box);
    if (SUCCEEDED(result))
        result = hr;
    hr = box.Close();
    return SUCCEEDED(result) ? hr : result;
}

HRESULT WritePixelAspect(Atom& entry, uint64_t aspectX, uint64_t aspectY, int32_t width, int32_t height)
{
    // Pixel aspect is picture aspect times height over width. For 16:9 at 720 x 576: 16 * 576 =
    // 9216 and 9 * 720 = 6480, divided by 144 give 64:45.
    uint64_t h = aspectX * uint64_t(height > 0 ? height : 0);
    uint64_t v = aspectY * uint64_t(width > 0 ? width : 0);
    const uint64_t g = Gcd64(h, v);
    h /= g;
    v /= g;
    Atom box(&entry, FourCC("pasp"));
    BYTE b[8];
    PutBE32(b, uint32_t(h));
    PutBE32(b + 4, uint32_t(v));
    HRESULT result = box.WriteEnd(b, 8);
    HRESULT hr = box.Close();
    return SUCCEEDED(result) ? hr : result;
}

HRESULT CloseEntry(Atom& entry, HRESULT result)
{
    HRESULT hr = entry.Close();
    return SUCCEEDED(result) ? hr : result;
}

} // namespace Mpeg4MuxNamespace
