#pragma once
// What the program-stream reader's tests share: streams written into the test's own folder, the
// reader in the demultiplexers' test graph, and the Meta samples read back as records.

#include "core/testsupport/DemuxTestGraph.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PSDemultiplexor.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pstest {

using testsupport::Captured;
using testsupport::FfprobeFramePts;
using testsupport::SampleSink;

// The reader in a graph with a recorder on each pin it was asked for.
class DemuxGraph : public testsupport::DemuxTestGraph {
public:
    explicit DemuxGraph(bool video = true, bool audio = true, bool meta = true, const CLSID& videoClsid = GUID_NULL)
        : DemuxGraph(new PSDemultiplexor(), video, audio, meta, videoClsid)
    {
    }

    // Loads the file and connects the recorders; the load reason.
    int32_t Load(const std::filesystem::path& path);

    PSDemultiplexor* demux;

private:
    DemuxGraph(PSDemultiplexor* d, bool video, bool audio, bool meta, const CLSID& videoClsid)
        : DemuxTestGraph(d, video, audio, meta, videoClsid), demux(d)
    {
    }
};

// The bytes saved as name in a fresh folder of the test.
std::filesystem::path SaveStream(const std::string& test, const std::string& name, const fixtures::PsBytes& bytes);

struct MetaRecord {
    REFERENCE_TIME time = 0;
    int64_t streamPts = 0;
    int64_t position = 0;
    int64_t recordPosition = 0;
    int32_t sinceI = 0;
    int32_t pictureType = 0;
    int32_t frameRateCode = 0;
    int32_t recordLength = 0;
    std::vector<BYTE> record;
};
std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples);

// The stream with every LPCM packet header saying 20 or 24 bits.
fixtures::PsBytes WithLpcmBits(fixtures::PsBytes stream, int bits);

// Concatenated payload bytes of samples.
std::vector<BYTE> Joined(const std::vector<Captured>& samples);

} // namespace pstest
