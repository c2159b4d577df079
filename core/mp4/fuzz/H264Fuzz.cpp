// Fuzz target: the H.264 bit reader, SPS parsers, MDPM finder and decoder, parameter-set records
// and the AVCHD stream probe.

#include "core/camera/H264Parser.h"
#include "core/mp4/Mp4FormatHandler.h"
#include "core/mp4/Mp4SampleDescription.h"
#include "core/testsupport/Mp4TestReaders.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Mpeg4DemuxNamespace;

namespace {

// The read kinds take turns and their sizes come from the step number: ReadBits gets widths from 0
// to 32 (step 66 gives 0, step 98 gives 32) and SkipBits gets 0 to 18.
void BitReads(const uint8_t* data, size_t size, bool skip)
{
    CNalBitReader r;
    r.Init(data, size, skip);
    // Some steps ask for zero bits, so the step bound ends the loop even when the reader does not
    // reach its end.
    for (size_t i = 0; i < size * 8 + 64 && !r.overrun; ++i) {
        switch (i % 4) {
        case 0: r.ReadUE(); break;
        case 1: r.ReadSE(); break;
        case 2: r.ReadBits(int(i % 33)); break;
        default: r.SkipBits(int64_t(i % 19)); break;
        }
    }
}

void Records(const uint8_t* data, size_t size)
{
    std::vector<ByteRange> units;
    int32_t sps = 0;
    AvcConfigNalUnits(data, int32_t(size), &units, &sps);
    HevcConfigNalUnits(data, int32_t(size), &units);

    SharedByteArray record;
    record.Assign(data, size);
    mp4test::MemoryAtomReader source(data, size);
    AtomReader* reader = &source;
    H264ByteStreamHandler avc(record, int32_t(size));
    H265ByteStreamHandler hevc(record, int32_t(size));
    // The casts give the list one element type, so both handlers run through the same body.
    for (H264ByteStreamHandler* h : {static_cast<H264ByteStreamHandler*>(&avc), static_cast<H264ByteStreamHandler*>(&hevc)}) {
        const int32_t capacity = std::min(h->MaxOutputSize(int32_t(size)), 1 << 20);
        // A capacity of zero or less still gives a one-byte buffer; the size_t conversion must not
        // see a negative number.
        std::vector<BYTE> out(size_t(std::max(capacity, 1)));
        h->StartStream();
        h->WriteData(out.data(), capacity, &reader, 0, int32_t(size));
        // The second write asks for the same sample with half the room and no new StartStream, so
        // it meets the state the first write left.
        h->WriteData(out.data(), capacity / 2, &reader, 0, int32_t(size));
    }
}

void Mdpm(const uint8_t* data, size_t size)
{
    const BYTE* p = data;
    const BYTE* end = data + size;
    // The step limit bounds the walk however far each search moves p.
    for (int steps = 0; p < end && steps < 64; ++steps) {
        BYTE* copy = nullptr;
        int32_t offset = 0, length = 0;
        if (FindMdpmSeiPayload(&p, int32_t(end - p), &copy, &offset, &length)) {
            int y, mo, d, h, mi, s, z;
            DecodeMdpmDateTime(copy + offset, length, &y, &mo, &d, &h, &mi, &s, &z);
            // The finder hands over a malloc-style copy, which the caller frees; the text to
            // decode starts at offset inside it.
            std::free(copy);
        }
    }
    int y, mo, d, h, mi, s, z;
    // The whole input is decoded once more directly, so the decoder is reached without a payload
    // being found first.
    DecodeMdpmDateTime(data, int32_t(size), &y, &mo, &d, &h, &mi, &s, &z);
}

void Probe(const uint8_t* data, size_t size)
{
    // Repeat the input up to the smallest stream the probe accepts.
    std::vector<BYTE> stream(376000 + size % 4096);
    // Needs a size above zero, or i would never advance. An input of 5000 bytes gives a stream of
    // 376904: 75 full copies, then 1904 bytes.
    for (size_t i = 0; i < stream.size(); i += size)
        std::memcpy(stream.data() + i, data, std::min(size, stream.size() - i));
    // Serves the end of the stream and lowers length to what exists, so the copy cannot start
    // before the first byte.
    auto tail = [&](BYTE* buffer, size_t& length, int, size_t) {
        length = std::min(length, stream.size());
        std::memcpy(buffer, stream.data() + stream.size() - length, length);
        return true;
    };
    AvcStreamProbe out;
    ProbeAvcStreamData(stream.data(), stream.size(), tail, out);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    BitReads(data, size, true);
    BitReads(data, size, false);
    AvcSpsInfo info;
    ParseAvcSpsInfo(data, size, true, info);
    ParseAvcSpsInfo(data, size, false, info);
    int profile, level;
    int32_t w, h, sw, sh;
    ParseAvcSps(data, size, &profile, &level, &w, &h, &sw, &sh);
    ParseAvcSpsForAspect(data, size, &w, &h, &sw, &sh);
    AvcProfileLevelText(data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
    Mdpm(data, size);
    Records(data, size);
    // A transport stream packet starts with 0x47, at byte 0 for 188-byte packets or at byte 4
    // behind a 192-byte packet's prefix. Other inputs skip the large repeated buffer.
    if (size >= 188 && (data[0] == 0x47 || (size > 4 && data[4] == 0x47)))
        Probe(data, size);
    return 0;
}
