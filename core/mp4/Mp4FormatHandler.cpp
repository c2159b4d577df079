/*
 * Copies stored samples into a consumer's buffer, rewriting them where another form is needed:
 * configuration bytes in front, start codes for length prefixes, or swapped byte pairs.
 * SetOutputMediaType and CreateHandler pick the handler from the track kind and, for PCM, the
 * fourcc. A handler then expects StartStream before each run, a buffer sized by MaxOutputSize, and
 * one WriteData call per sample. StartStream only sets a flag; the next WriteData consumes it and
 * puts the configuration in front.
 */
#include "core/mp4/Mp4FormatHandler.h"

#include "core/mp4/Mp4SampleDescription.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace Mpeg4DemuxNamespace {

namespace {

constexpr BYTE kStartCode[4] = {0, 0, 0, 1};

// Callers add up sizes in 64 bits; pinning the sum to the int32_t range keeps a huge input from
// wrapping to a negative buffer size.
int32_t ClampSize(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, 0, std::numeric_limits<int32_t>::max()));
}

bool ReadFrom(AtomReader** reader, int64_t position, int32_t length, BYTE* destination)
{
    return reader && *reader && SUCCEEDED((*reader)->Read(position, length, destination));
}

} // namespace

int32_t NoChangeHandler::PlainRead(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                                   int32_t length)
{
    // A sample larger than the buffer is a failure, not a cue to truncate: the consumer gets the
    // whole sample or 0.
    if (!destination || length <= 0 || length > capacity)
        return 0;
    return ReadFrom(reader, position, length, destination) ? length : 0;
}

int32_t NoChangeHandler::WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                                   int32_t length)
{
    return PlainRead(destination, capacity, reader, position, length);
}

// An empty configuration forces the length to 0 whatever the caller passed, so WriteData has
// nothing to copy and MaxOutputSize adds nothing.
DivxHandler::DivxHandler(const SharedByteArray& configuration, int32_t length)
    : m_configuration(configuration), m_length(configuration.Empty() ? 0 : length)
{
}

int32_t DivxHandler::MaxOutputSize(int32_t inputSize)
{
    return ClampSize(int64_t(inputSize) + m_length);
}

int32_t DivxHandler::WriteData(BYTE* destination, int32_t capacity, AtomReader** reader, int64_t position,
                               int32_t length)
{
    if (!m_prepend)
        return PlainRead(destination, capacity, reader, position, length);
    // Cleared before the checks, so one StartStream call gives one attempt at prepending, whether
    // or not it succeeds.
    m_prepend = false;
    // Unlike PlainRead, this path accepts a length of 0 and then delivers the configuration alone.
    if (!destination || length < 0 || int64_t(capacity) < int64_t(m_length) + length)
        return 0;
    if (m_length)
        std::memcpy(destination, m_configuration.Data(), size_t(m_length));
    if (length && !ReadFrom(reader, position, length, destination + m_length))
        return 0;
    return m_length + length;
}

H264ByteStreamHandler::H264ByteStreamHandler(const SharedByteArray& record, int32_t length)
    : H264ByteStreamHandler(record, length, false)
{
}

H264ByteStreamHandler::H264ByteStreamHandler(const SharedByteArray& record, int32_t length, bool hevc)
    : m_record(record), m_recordLength(record.Empty() ? 0 : length), m_lengthSize(0), m_hevc(hevc)
{
    const BYTE* r = m_record.Data();
    // The low two bits of this byte hold the NAL length size minus one: 0xFF gives 3 + 1 = 4. A
    // record too short to contain it leaves m_lengthSize at 0, and WriteData then returns 0 for
    // each sample.
    if (!hevc && m_recordLength > 4)
        m_lengthSize = (r[4] & 3) + 1;
    else if (hevc && m_recordLength >= 22)
        m_lengthSize = (r[21] & 3) + 1;
}

H265ByteStreamHandler::H265ByteStreamHandler(const SharedByteArray& record, int32_t length)
    : H264ByteStreamHandler(record, length, true)
{
}

// Example: 10 input bytes, a 40-byte record and 2-byte prefixes. The base is 10 + 80 + 8 = 98; the
// division rounds up to (10 + 2) / 3 = 4 units, each growing by 2 bytes, so the result is 106.
int32_t H264ByteStreamHandler::MaxOutputSize(int32_t inputSize)
{
    // Parameter sets: each 2-byte length becomes a 4-byte start code, so at most twice the record.
    int64_t size = int64_t(inputSize) + 2 * int64_t(m_recordLength) + 8;
    // Each NAL unit of at least one byte grows by 4 - length size bytes.
    if (m_lengthSize >= 1 && m_lengthSize < 4)
        size += int64_t(4 - m_lengthSize) * ((int64_t(inputSize) + m_lengthSize) / (m_lengthSize + 1));
    return ClampSize(size);
}

bool H264ByteStreamHandler::WriteParameterSets(BYTE* destination, int32_t capacity, int32_t& written) const
{
    std::vector<ByteRange> units;
    int32_t spsCount = 0;
    const bool ok = m_hevc ? HevcConfigNalUnits(m_record.Data(), m_recordLength, &units)
                           : AvcConfigNalUnits(m_record.Data(), m_recordLength, &units, &spsCount);
    if (!ok)
        return false;
    for (const auto& u : units) {
        // Start code and unit must fit together: with 10 bytes left, a 6-byte unit passes and a
        // 7-byte unit fails. Units already copied stay in the buffer, but WriteData then reports
        // 0.
        if (int64_t(capacity) - written < 4 + u.Size())
            return false;
        std::memcpy(destination + written, kStartCode, 4);
        if (u.Size())
            std::memcpy(destination + written + 4, u.Data(), size_t(u.Size()));
        written += 4 + int32_t(u.Size());
    }
    return true;
}

int32_t H264ByteStreamHandler::WriteData(BYTE* destination, int32_t capacity, AtomReader** reader,
                                         int64_t position, int32_t length)
{
    const int32_t ls = m_lengthSize;
    const bool prepend = m_prepend;
    m_prepend = false;
    if (ls < 1 || ls > 4 || !destination || length < 0 || capacity < 0)
        return 0;
    int32_t written = 0;
    if (prepend && !WriteParameterSets(destination, capacity, written))
        return 0;

    // One read fetches the whole sample, and each length is then overwritten by a start code.
    // Units of 3, 0 and 2 bytes take 17 bytes as stored; the empty one is squeezed out, so out
    // ends at 13.
    if (ls == 4) {
        // Prefixes and start codes have one size: convert in place.
        if (length > capacity - written || !ReadFrom(reader, position, length, destination + written))
            return 0;
        BYTE* base = destination + written;
        int32_t in = 0, out = 0;
        // A tail no longer than a prefix cannot hold a non-empty unit, so it is dropped without an
        // error.
        while (length - in > ls) {
            const uint32_t n = ReadBE32(base + in);
            // The unsigned comparison also rejects lengths above the int32_t range, which keeps
            // the narrowing casts below exact.
            if (n > uint32_t(length - in - ls))
                return 0;
            if (n != 0) {
                // out lags behind in only after an empty unit. Source and target overlap when the
                // unit is longer than that gap, hence memmove.
                if (out != in)
                    std::memmove(base + out + 4, base + in + 4, n);
                std::memcpy(base + out, kStartCode, 4);
                out += 4 + int32_t(n);
            }
            in += 4 + int32_t(n);
        }
        return written + out;
    }

    // Shorter prefixes grow to 4 bytes, so units cannot be converted in place and each is read
    // separately. A 2-byte prefix 00 05 gives n = 5: 7 bytes are consumed and 9 written.
    int64_t pos = position;
    int32_t remaining = length;
    while (remaining > ls) {
        BYTE prefix[4];
        if (!ReadFrom(reader, pos, ls, prefix))
            return 0;
        uint32_t n = 0;
        for (int32_t i = 0; i < ls; ++i)
            n = (n << 8) | prefix[i];
        if (n > uint32_t(remaining - ls))
            return 0;
        // An empty unit carries nothing; dropping it keeps the output within MaxOutputSize.
        if (n != 0) {
            if (uint64_t(n) + 4 > uint64_t(capacity - written))
                return 0;
            std::memcpy(destination + written, kStartCode, 4);
            if (!ReadFrom(reader, pos + ls, int32_t(n), destination + written + 4))
                return 0;
            written += 4 + int32_t(n);
        }
        pos += ls + int64_t(n);
        remaining -= ls + int32_t(n);
    }
    return written;
}

int32_t BigEndianAudioHandler::WriteData(BYTE* destination, int32_t capacity, AtomReader** reader,
                                         int64_t position, int32_t length)
{
    if (length <= 0)
        return length;
    if (PlainRead(destination, capacity, reader, position, length) == 0)
        return 0;
    // Pairs are swapped in place. An odd last byte has no partner and is left out of the count: 5
    // bytes read are reported as 4.
    for (int32_t i = 0; i + 1 < length; i += 2)
        std::swap(destination[i], destination[i + 1]);
    return length & ~1;
}

} // namespace Mpeg4DemuxNamespace

using namespace Mpeg4DemuxNamespace;

bool Mp4TrackFormat::SetOutputMediaType(const AM_MEDIA_TYPE& mt)
{
    // Setting the same type again keeps the handler along with its state, such as a pending
    // prepend.
    if (formatHandler && SameMediaType(mt, outputMediaType))
        return true;
    formatHandler.reset();
    FreeMediaType(outputMediaType);
    outputMediaType = AM_MEDIA_TYPE{};
    if (FAILED(CopyMediaType(&outputMediaType, &mt)))
        return false;
    outputMediaType.pUnk = nullptr;

    // The type must match one that GetOutputMediaType offers. The index counts too, since MPEG-4
    // video gets its configuration prepended only for offer 0. When the offers run out, the old
    // handler is already gone and none replaces it.
    for (int32_t index = 0;; ++index) {
        AM_MEDIA_TYPE offered{};
        if (!GetOutputMediaType(&offered, index))
            return false;
        // Both results are taken before FreeMediaType releases what they are read from.
        const bool same = SameMediaType(offered, mt);
        const bool mpeg2Video = offered.formattype == FORMAT_MPEG2Video;
        FreeMediaType(offered);
        if (!same)
            continue;
        FormatHandler* h = nullptr;
        if (kind == Mp4KindAac)
            h = new (std::nothrow) CoreAACHandler;
        else if (kind == Mp4KindAc3)
            h = new (std::nothrow) AC3Handler;
        else if (kind == Mp4KindMpeg4Video && index == 0)
            h = new (std::nothrow) DivxHandler(configuration, configurationLength);
        else if (kind == Mp4KindH264 && !mpeg2Video)
            h = new (std::nothrow) H264ByteStreamHandler(configuration, configurationLength);
        else if (kind == Mp4KindHevc && !mpeg2Video)
            h = new (std::nothrow) H265ByteStreamHandler(configuration, configurationLength);
        else if (kind == Mp4KindDv)
            h = new (std::nothrow) DV25Handler;
        else if (kind == Mp4KindPcm && fourcc == Mp4FourCC("twos"))
            h = new (std::nothrow) BigEndianAudioHandler;
        else
            h = new (std::nothrow) NoChangeHandler;
        formatHandler.reset(h);
        return h != nullptr;
    }
}

// Chooses without looking at outputMediaType, so H.264 and HEVC get the start-code form here. The
// caller owns the returned handler; null means the allocation failed.
FormatHandler* Mp4TrackFormat::CreateHandler() const
{
    switch (kind) {
    case Mp4KindMpeg4Video:
        return new (std::nothrow) DivxHandler(configuration, configurationLength);
    case Mp4KindHevc:
        return new (std::nothrow) H265ByteStreamHandler(configuration, configurationLength);
    case Mp4KindH264:
        return new (std::nothrow) H264ByteStreamHandler(configuration, configurationLength);
    case Mp4KindDv:
        return new (std::nothrow) DV25Handler;
    case Mp4KindAac:
        return new (std::nothrow) CoreAACHandler;
    case Mp4KindAc3:
        return new (std::nothrow) AC3Handler;
    case Mp4KindPcm:
        if (fourcc == Mp4FourCC("twos"))
            return new (std::nothrow) BigEndianAudioHandler;
        [[fallthrough]];
    default:
        return new (std::nothrow) NoChangeHandler;
    }
}
