/*
 * Prepares input files for the program-stream reader's tests and turns what the recorders captured
 * into values that can be compared. A test saves its bytes with SaveStream, after WithLpcmBits if
 * it needs other sample sizes, and loads the path through DemuxGraph. The captured samples then go
 * to MetaRecords, one record each, or to Joined for the bare bytes.
 */
#include "PsTestSupport.h"

#include "fixtures/Tools.h"
#include "mpegps/PsPack.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pstest {

int32_t DemuxGraph::Load(const std::filesystem::path& path)
{
    int32_t reason = -1;
    EXPECT_EQ(S_OK, demux->Load(path.c_str(), &reason));
    // Any other reason leaves the pins unconnected and is only returned.
    if (reason == PsLoaded)
        Connect("PS Reader");
    return reason;
}

std::filesystem::path SaveStream(const std::string& test, const std::string& name, const fixtures::PsBytes& bytes)
{
    const std::filesystem::path dir = fixtures::ScratchDir(test);
    const std::filesystem::path path = dir / name;
    EXPECT_TRUE(fixtures::SaveBytes(path, bytes));
    return path;
}

fixtures::PsBytes WithLpcmBits(fixtures::PsBytes stream, int bits)
{
    // The quantisation word: 1 for 20 bits, 2 for 24.
    const BYTE quantisation = BYTE(bits == 20 ? 0x40 : 0x80);
    // Steps pack by pack; a tail shorter than a pack stays unchanged.
    for (size_t at = 0; at + kPsPackSize <= stream.size(); at += kPsPackSize) {
        PsPesPacket pes;
        BYTE* pack = stream.data() + at;
        // Only the top two bits of this byte are replaced: 0x01 becomes 0x41 for 20 bits and 0x81
        // for 24.
        if (FindPesPacket(pack, kPsPackSize, &pes) && pes.streamId == kPsPrivateStream1 &&
            pack[pes.payload] == kPsLpcmSubStream)
            pack[pes.payload + 5] = BYTE((pack[pes.payload + 5] & 0x3F) | quantisation);
    }
    return stream;
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> out;
    for (const Captured& c : samples) {
        // Samples shorter than the header are skipped, so record i need not belong to sample i.
        if (c.data.size() < size_t(MetaField::Header))
            continue;
        MetaSample307 m;
        // The copy is capped at the fixed buffer; the full record is taken from the sample itself
        // below.
        std::memcpy(m.bytes, c.data.data(), std::min(c.data.size(), sizeof m.bytes));
        MetaRecord r;
        r.time = c.start;
        r.streamPts = m.Get<int64_t>(MetaField::StreamPts);
        r.position = m.Get<int64_t>(MetaField::Position);
        r.recordPosition = m.Get<int64_t>(MetaField::RecordPosition);
        r.sinceI = m.Get<int32_t>(MetaField::SinceI);
        r.pictureType = m.Get<int32_t>(MetaField::PictureType);
        r.frameRateCode = m.Get<int32_t>(MetaField::FrameRateCode);
        r.recordLength = m.RecordLength();
        if (c.data.size() > size_t(MetaField::Header))
            r.record.assign(c.data.begin() + MetaField::Header, c.data.end());
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<BYTE> Joined(const std::vector<Captured>& samples)
{
    std::vector<BYTE> out;
    for (const Captured& c : samples)
        out.insert(out.end(), c.data.begin(), c.data.end());
    return out;
}

} // namespace pstest
